// Names of files on the host: the program's own path, absolute paths, a path's directory and last
// component, what is at a path, a name matched in any letter case, and where a symbolic link may
// be followed.
#pragma once

#include <string>

namespace zando::platform {

// The absolute path of the running program: /proc/self/exe, else argv0 resolved against the
// working directory with "." and ".." removed.
std::string own_program_path(const std::string& argv0);

// Makes a path absolute against the working directory and resolves "." and ".." by name
// (symbolic links are left alone).
std::string absolute_path(const std::string& path);

// The directory part of a path ("." when it has none) and its last component.
std::string dir_of(const std::string& path);
std::string base_of(const std::string& path);

// What is at `path`: nothing, a directory, or something else (a file, a device...).
enum class PathKind { kMissing, kDirectory, kOther };
PathKind path_kind(const std::string& path);

// The name as it exists on disk: the exact path when present, else the entry of its directory
// whose name matches in any (ASCII) letter case, the lowest in byte order when several do, else
// the path unchanged.
std::string find_any_case(const std::string& path);

// Whether a symbolic link at `path` may be followed: only when the directory holding it
// belongs to this user or root and no one else may write to it, and the link belongs to this
// user or root. Elsewhere the door's files are opened with O_NOFOLLOW and replaced as links.
bool links_followed(const std::string& path);
// The open(2) flag that applies that rule to `path`: O_NOFOLLOW, or 0 where links are followed.
int nofollow_flag(const std::string& path);

}  // namespace zando::platform
