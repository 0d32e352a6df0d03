// Folders: the names a folder holds, where a symbolic link in one points,
// and whether TLS trust is the system's own business on this system.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

// The names of the entries in the folder at path (without "." and ".."), in
// no set order; the error is a reason for people.
util::Result<std::vector<std::string>> listFolder(const std::string& path);

// Where the symbolic link at path points, as the link says it (a relative
// target is relative to the link's folder); an error when path is no link.
util::Result<std::string> linkTarget(const std::string& path);

// Whether TLS peers are checked against the system's own certificate store,
// which the program has no files to add to (Windows: the system's TLS
// library and store). Elsewhere the program names the certificate files.
#ifdef _WIN32
inline constexpr bool kSystemCertificateStore = true;
#else
inline constexpr bool kSystemCertificateStore = false;
#endif

}  // namespace platform
