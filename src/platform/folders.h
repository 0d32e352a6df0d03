// Folders: the names a folder holds, and whether TLS trust is the system's
// own business on this system.
#pragma once

#include <string>
#include <vector>

#include "util/result.h"

namespace platform {

// The names of the entries in the folder at path (without "." and ".."), in
// no set order; the error is a reason for people.
util::Result<std::vector<std::string>> listFolder(const std::string& path);

// Whether TLS peers are checked against the system's own certificate store,
// which the program has no files to add to (Windows: the system's TLS
// library and store). Elsewhere the program names the certificate files.
#ifdef _WIN32
inline constexpr bool kSystemCertificateStore = true;
#else
inline constexpr bool kSystemCertificateStore = false;
#endif

}  // namespace platform
