#include "service/trust.h"

#include <algorithm>
#include <set>

#include "util/hex.h"

namespace service {
namespace {

// The system's bundle files and certificate folders, in the order they are
// looked for: Debian and its family, Fedora and its family, openSUSE,
// OpenELEC, CentOS and RHEL, Alpine.
constexpr const char* kBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/ssl/ca-bundle.pem",
    "/etc/pki/tls/cacert.pem",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
constexpr const char* kFolders[] = {"/etc/ssl/certs", "/etc/pki/tls/certs"};

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

bool isHashedName(std::string_view name) {
  if (name.size() < 10 || name[8] != '.') return false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (util::hexDigit(name[i]) < 0) return false;
  }
  return std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The certificates of the files, each block once.
class PemSet {
 public:
  void addText(std::string_view text) {
    for (std::string_view block : certificateBlocks(text)) {
      if (!seen_.insert(std::string(block)).second) continue;
      pem_.append(block);
      if (pem_.back() != '\n') pem_ += '\n';
    }
  }
  void addFile(const TrustFiles& files, const std::string& path) {
    const util::Result<std::string> text = files.read(path);
    if (text) addText(*text);  // folders and unreadable files hold no certificates
  }
  std::string take() { return std::move(pem_); }

 private:
  std::set<std::string> seen_;
  std::string pem_;
};

}  // namespace

std::vector<std::string_view> certificateBlocks(std::string_view text) {
  std::vector<std::string_view> blocks;
  for (std::size_t at = 0;;) {
    const std::size_t begin = text.find(kBegin, at);
    if (begin == std::string_view::npos) break;
    const std::size_t end = text.find(kEnd, begin + kBegin.size());
    if (end == std::string_view::npos) break;
    // A block cut short by another one is not a certificate; the other may be.
    const std::size_t next = text.find("-----BEGIN", begin + kBegin.size());
    if (next < end) {
      at = next;
      continue;
    }
    std::size_t stop = end + kEnd.size();
    if (stop < text.size() && text[stop] == '\r') ++stop;
    if (stop < text.size() && text[stop] == '\n') ++stop;
    blocks.push_back(text.substr(begin, stop - begin));
    at = stop;
  }
  return blocks;
}

bool hasHashedNames(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(), [](const std::string& n) { return isHashedName(n); });
}

TrustSources chooseTrust(const EnvLookup& env, const TrustFiles& files) {
  const std::string certFile = env("SSL_CERT_FILE");
  const std::string certDir = env("SSL_CERT_DIR");
  TrustSources t;

  std::string bundle;  // the system's, when SSL_CERT_FILE does not replace it
  if (certFile.empty()) {
    for (const char* b : kBundles) {
      if (files.exists(b)) {
        bundle = b;
        break;
      }
    }
  }
  // The system folders the hashed lookup can use; the bundle is not read
  // when one of them is the folder beside it, which holds the same
  // certificates.
  std::vector<std::string> hashed;
  if (certDir.empty() || !bundle.empty()) {
    for (const char* f : kFolders) {
      const auto names = files.list(f);
      if (names && hasHashedNames(*names)) hashed.emplace_back(f);
    }
  }
  const bool bundleBeside =
      !bundle.empty() && std::find(hashed.begin(), hashed.end(), folderOf(bundle)) != hashed.end();

  if (certDir.empty()) {
    // The system's folders stay: looked up by hash, as they are kept hashed.
    for (const std::string& f : hashed) t.caPath += (t.caPath.empty() ? "" : ":") + f;
    if (!certFile.empty()) {
      if (files.exists(certFile)) t.caFile = certFile;
    } else if (!bundleBeside) {
      t.caFile = bundle;
    }
  } else {
    // The user's folders: every file in them is read here, whatever its name.
    t.usePem = true;
    PemSet pem;
    std::string_view rest = certDir;
    while (!rest.empty()) {
      const std::size_t colon = rest.find(':');
      const std::string folder(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (folder.empty()) continue;
      const auto names = files.list(folder);
      if (!names) continue;
      std::vector<std::string> sorted = *names;
      std::sort(sorted.begin(), sorted.end());
      for (const std::string& name : sorted) pem.addFile(files, folder + "/" + name);
    }
    if (!certFile.empty()) {
      pem.addFile(files, certFile);
    } else if (bundleBeside) {
      t.caPath = folderOf(bundle);
    } else if (!bundle.empty()) {
      pem.addFile(files, bundle);
    }
    t.pem = pem.take();
  }
  if (t.caFile.empty() && t.caPath.empty() && t.pem.empty()) {
    t.empty = "no trusted certificates";
    if (!certFile.empty()) t.empty += " in SSL_CERT_FILE " + certFile;
    if (!certDir.empty()) t.empty += (certFile.empty() ? " in" : " or") + (" SSL_CERT_DIR " + certDir);
    if (certFile.empty() && certDir.empty()) t.empty += " on this system";
  }
  return t;
}

}  // namespace service
