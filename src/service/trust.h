// Which certificates a TLS peer is checked against, decided from the
// environment as Go programs on Linux decide it: SSL_CERT_FILE replaces the
// system's bundle, SSL_CERT_DIR (':'-separated) replaces the system's
// certificate folders, and the trust set is the union of the two. Every
// certificate file in an SSL_CERT_DIR folder counts, whatever its name. The
// system's own certificates are taken from its hashed folder (where the TLS
// library looks up only the issuer it needs) when the bundle has one beside
// it, and from the bundle otherwise. Of the SSL_CERT_DIR folders, what their
// hash-named files reach is left to that lookup (a link's name is taken to be
// its certificate's hash; nothing is parsed), and only the other files' and
// the bundle's certificates that no hash name reaches, compared byte for
// byte, are read into pem. Where the system keeps its own store
// (platform::kSystemCertificateStore), none of this applies.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "service/proxy.h"
#include "util/result.h"

namespace service {

// Where the trusted certificates come from, as the TLS library is told.
struct TrustSources {
  std::string caFile;   // a bundle the library reads, or ""
  std::string caPath;   // hashed folders (':'-separated) the library looks issuers up in, or ""
  bool usePem = false;  // certificates were read here: pem replaces caFile
  std::string pem;      // those certificates, PEM blocks one after another
  std::string empty;    // when nothing at all is trusted: why, for the failure's message
};

// The file system as the choice sees it; tests pass tables.
struct TrustFiles {
  std::function<util::Result<std::vector<std::string>>(const std::string&)> list;
  std::function<util::Result<std::string>(const std::string&)> read;
  std::function<bool(const std::string&)> exists;
  std::function<util::Result<std::string>(const std::string&)> link;  // a symbolic link's target
};

TrustSources chooseTrust(const EnvLookup& env, const TrustFiles& files);

// The CERTIFICATE blocks of a PEM text, each with the line break after it
// when there is one; other blocks and the text around them are left out.
std::vector<std::string_view> certificateBlocks(std::string_view text);

// Whether a folder listing holds a name the TLS library's hashed lookup
// finds (eight hex digits, a dot, a number).
bool hasHashedNames(const std::vector<std::string>& names);

}  // namespace service
