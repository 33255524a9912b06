// What kind of file an inherited descriptor is. A BBS may name a descriptor that this process
// never received (or that is not the caller's connection); only an open socket is taken.
#pragma once

namespace zando::platform {

// True when fd is open in this process and is a socket.
bool is_socket(int fd);

}  // namespace zando::platform
