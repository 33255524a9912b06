// Files on the host: the program's own path, and (added by the file utilities) opening files
// with DOS-style access and sharing modes between processes.
#pragma once

#include <string>

namespace zando::platform {

// The absolute path of the running program: /proc/self/exe, else argv0 resolved against the
// working directory with "." and ".." removed.
std::string own_program_path(const std::string& argv0);

// Makes a path absolute against the working directory and resolves "." and ".." by name
// (symbolic links are left alone).
std::string absolute_path(const std::string& path);

}  // namespace zando::platform
