#include "service/trust.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <utility>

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

// A certificate block without the line break after it, as blocks of the
// same certificate compare whichever file they come from.
std::string_view withoutBreak(std::string_view block) {
  while (!block.empty() && (block.back() == '\n' || block.back() == '\r')) block.remove_suffix(1);
  return block;
}

// The certificates of the files, each block once, in order.
class PemSet {
 public:
  void addText(std::string_view text) {
    for (std::string_view block : certificateBlocks(text)) {
      if (!seen_.emplace(withoutBreak(block)).second) continue;
      blocks_.emplace_back(block);
      if (blocks_.back().back() != '\n') blocks_.back() += '\n';
    }
  }
  void addFile(const TrustFiles& files, const std::string& path) {
    const util::Result<std::string> text = files.read(path);
    if (text) addText(*text);  // folders and unreadable files hold no certificates
  }
  // The blocks, but for those the files (the ones the hashed lookup
  // reaches) hold too; those are read only when there are blocks left.
  std::string takeBut(const TrustFiles& files, const std::vector<std::string>& reached) {
    std::set<std::string, std::less<>> found;
    if (!blocks_.empty()) {
      for (const std::string& path : reached) {
        const util::Result<std::string> text = files.read(path);
        if (!text) continue;
        for (std::string_view block : certificateBlocks(*text)) found.emplace(withoutBreak(block));
      }
    }
    std::string pem;
    for (const std::string& block : blocks_) {
      if (found.count(withoutBreak(block)) == 0) pem += block;
    }
    return pem;
  }
 private:
  std::set<std::string, std::less<>> seen_;
  std::vector<std::string> blocks_;
};

// The hash of a name the hashed lookup opens ("%08lx.%d": eight lowercase
// hex digits, a dot, a number as printed), with the number; nothing for
// other names.
std::optional<std::pair<std::string_view, unsigned long>> lookupName(std::string_view name) {
  if (name.size() < 10 || name.size() > 18 || name[8] != '.') return std::nullopt;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = name[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  }
  const std::string_view number = name.substr(9);
  if (number.size() > 1 && number[0] == '0') return std::nullopt;
  unsigned long n = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned long>(c - '0');
  }
  return std::pair{name.substr(0, 8), n};
}

// The SSL_CERT_DIR folders as the hashed lookup sees them. For a hash it
// opens <hash>.0, <hash>.1, ... up to the first missing number; the files it
// reaches are in `reached`, with the files their links name (a link named
// for a certificate is taken to hold that certificate, which is not read
// to check it). Every other file of the folders is in `others`, in order.
struct FolderScan {
  std::vector<std::string> hashed;   // folders with names the lookup reaches
  std::vector<std::string> reached;  // the files under those names
  std::set<std::string> linkedTo;    // the files their links name
  std::map<std::string, std::size_t> distinct;  // for each folder, how many files its names reach
  std::vector<std::string> others;

  void scan(const TrustFiles& fs, const std::string& folder) {
    const auto listed = fs.list(folder);
    if (!listed) return;
    std::vector<std::string> names = *listed;
    std::sort(names.begin(), names.end());
    std::map<std::string_view, std::set<unsigned long>> numbers;
    for (const std::string& name : names) {
      if (const auto hash = lookupName(name)) numbers[hash->first].insert(hash->second);
    }
    std::set<std::string> files;  // what the names reach, links followed
    for (const std::string& name : names) {
      const auto hash = lookupName(name);
      if (!hash || !reachable(numbers[hash->first], hash->second)) {
        others.push_back(folder + "/" + name);
        continue;
      }
      reached.push_back(folder + "/" + name);
      std::string file = reached.back();
      const util::Result<std::string> target = fs.link(file);
      if (target && !target->empty()) {
        file = (*target)[0] == '/' ? *target : folder + "/" + *target;
        linkedTo.insert(file);
      }
      files.insert(std::move(file));
    }
    if (!files.empty()) {
      hashed.push_back(folder);
      distinct[folder] += files.size();
    }
  }

  // The files the lookup does not reach, each once, without those named.
  std::vector<std::string> unreached() const {
    std::vector<std::string> left;
    std::set<std::string> seen;
    for (const std::string& path : others) {
      if (linkedTo.count(path) == 0 && seen.insert(path).second) left.push_back(path);
    }
    return left;
  }

 private:
  static bool reachable(const std::set<unsigned long>& present, unsigned long n) {
    if (n >= present.size()) return false;  // fewer names than numbers before it
    for (unsigned long i = 0; i < n; ++i) {
      if (present.count(i) == 0) return false;
    }
    return true;
  }
};

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

void appendPath(std::string& list, const std::string& folder) {
  std::string_view rest = list;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == folder) return;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  list += (list.empty() ? "" : ":") + folder;
}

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

namespace {

// Trust from SSL_CERT_DIR's folders and the file beside them: SSL_CERT_FILE,
// or else the system's bundle, `besideHashed` when its folder is hashed (its
// certificates are then that folder's, looked up there). The hashed lookup
// finds what the folders' hash names reach; every other file in them counts
// too, whatever its name, and is read here, as is the file, for the
// certificates the lookup does not find. The system's bundle in one of the
// folders is taken for the certificates that folder's names reach when it
// holds no more of them (update-ca-certificates keeps the two so), which
// spares reading each of them to compare.
void trustFolders(const TrustFiles& files, const std::string& certDir, const std::string& certFile,
                  const std::string& systemBundle, bool besideHashed, TrustSources& t) {
  t.usePem = true;
  FolderScan folders;
  std::string_view rest = certDir;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string folder = withoutTrailingSlashes(std::string(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (!folder.empty()) folders.scan(files, folder);
  }
  for (const std::string& f : folders.hashed) appendPath(t.caPath, f);
  std::vector<std::string> read = folders.unreached();
  const std::string file = !certFile.empty() ? certFile : besideHashed ? std::string() : systemBundle;
  if (!file.empty() && folders.linkedTo.count(file) == 0 &&
      std::find(read.begin(), read.end(), file) == read.end()) {
    read.push_back(file);
  }
  if (certFile.empty() && besideHashed) appendPath(t.caPath, folderOf(systemBundle));
  PemSet pem;
  for (const std::string& path : read) {
    const util::Result<std::string> text = files.read(path);
    if (!text) continue;  // folders and unreadable files hold no certificates
    const auto reached = folders.distinct.find(folderOf(path));
    if (path == systemBundle && reached != folders.distinct.end() &&
        certificateBlocks(*text).size() <= reached->second) {
      continue;
    }
    pem.addText(*text);
  }
  t.pem = pem.takeBut(files, folders.reached);
  if (t.pem.empty() && !t.caPath.empty()) t.usePem = false;
}

}  // namespace

TrustSources chooseTrust(const EnvLookup& env, const TrustFiles& files) {
  const std::string certFile = env("SSL_CERT_FILE");
  const std::string certDir = env("SSL_CERT_DIR");
  TrustSources t;

  std::string systemBundle;
  for (const char* b : kBundles) {
    if (files.exists(b)) {
      systemBundle = b;
      break;
    }
  }
  // The system's bundle, when SSL_CERT_FILE does not replace it.
  const std::string bundle = certFile.empty() ? systemBundle : std::string();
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

  if (!certDir.empty()) {
    trustFolders(files, certDir, certFile, systemBundle, bundleBeside, t);
  } else {
    // The system's folders stay: looked up by hash, as they are kept hashed.
    for (const std::string& f : hashed) t.caPath += (t.caPath.empty() ? "" : ":") + f;
    if (!certFile.empty()) {
      if (files.exists(certFile)) t.caFile = certFile;
    } else if (!bundleBeside) {
      t.caFile = bundle;
    }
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
