#include "service/trust.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace service {
namespace {

std::string cert(const std::string& body) {
  return "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n";
}

TEST(CertificateBlocks, TakesCertificatesAlone) {
  const std::string a = cert("AAAA"), b = cert("BBBB");
  const struct {
    std::string name, text;
    std::vector<std::string> want;
  } cases[] = {
      {"none", "hello", {}},
      {"one", a, {a}},
      {"two with text around", "subject=x\n" + a + "note\n" + b + "tail", {a, b}},
      {"a key is not a certificate",
       "-----BEGIN PRIVATE KEY-----\nKKKK\n-----END PRIVATE KEY-----\n" + a, {a}},
      {"cut short, then a whole one", "-----BEGIN CERTIFICATE-----\nXX\n" + b, {b}},
      {"no end", "-----BEGIN CERTIFICATE-----\nXX\n", {}},
      {"no line break at the end", a.substr(0, a.size() - 1), {a.substr(0, a.size() - 1)}},
      {"CRLF", "-----BEGIN CERTIFICATE-----\r\nAA\r\n-----END CERTIFICATE-----\r\n",
       {"-----BEGIN CERTIFICATE-----\r\nAA\r\n-----END CERTIFICATE-----\r\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for (std::string_view block : certificateBlocks(c.text)) got.emplace_back(block);
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(HashedNames, AsTheLibraryLooksThemUp) {
  EXPECT_TRUE(hasHashedNames({"README", "5ad8a5d6.0"}));
  EXPECT_TRUE(hasHashedNames({"5AD8A5D6.12"}));
  for (const char* name : {"5ad8a5d6", "5ad8a5d6.", "5ad8a5d6.r0", "5ad8a5dx.0", "ca.pem", "5ad8a5d.0"}) {
    EXPECT_FALSE(hasHashedNames({name})) << name;
  }
}

// A file system of a few files, folders and links; a link reads as what it
// names. Records the paths read.
struct Disk {
  std::map<std::string, std::string> files;
  std::map<std::string, std::vector<std::string>> folders;
  std::map<std::string, std::string> links;  // path -> target, as the link says it
  mutable std::vector<std::string> reads;

  std::string resolve(std::string p) const {
    for (auto it = links.find(p); it != links.end(); it = links.find(p)) {
      p = it->second[0] == '/' ? it->second : p.substr(0, p.rfind('/') + 1) + it->second;
    }
    return p;
  }
  TrustFiles view() const {
    return TrustFiles{
        [this](const std::string& p) -> util::Result<std::vector<std::string>> {
          const auto it = folders.find(p);
          if (it == folders.end()) return util::fail("open " + p + ": No such file or directory");
          return it->second;
        },
        [this](const std::string& p) -> util::Result<std::string> {
          reads.push_back(p);
          const auto it = files.find(resolve(p));
          if (it == files.end()) return util::fail("open " + p + ": No such file or directory");
          return it->second;
        },
        [this](const std::string& p) {
          return files.count(resolve(p)) > 0 || folders.count(p) > 0;
        },
        [this](const std::string& p) -> util::Result<std::string> {
          const auto it = links.find(p);
          if (it == links.end()) return util::fail("readlink " + p + ": Invalid argument");
          return it->second;
        }};
  }
};

TEST(ChooseTrust, Table) {
  const std::string a = cert("AAAA"), b = cert("BBBB"), c = cert("CCCC"), sys = cert("SYS");
  const std::string debBundle = "/etc/ssl/certs/ca-certificates.crt";
  // Debian: a bundle beside its hashed folder.
  Disk debian;
  debian.files = {{debBundle, sys},  {"/etc/ssl/certs/5ad8a5d6.0", sys},
                  {"/my/ca.pem", a}, {"/my/dir/any name.txt", b},
                  {"/my/dir/copy", b}, {"/my/dir/key", "-----BEGIN PRIVATE KEY-----\n"},
                  {"/other/c.crt", c}};
  debian.folders = {{"/etc/ssl/certs", {"ca-certificates.crt", "5ad8a5d6.0"}},
                    {"/my/dir", {"any name.txt", "copy", "key", "sub"}},
                    {"/my/dir/sub", {}},
                    {"/other", {"c.crt"}},
                    {"/empty", {}}};
  // Fedora: a bundle with no hashed folder.
  Disk fedora;
  const std::string fedBundle = "/etc/pki/tls/certs/ca-bundle.crt";
  fedora.files = {{fedBundle, sys}, {"/my/dir/b.pem", b}};
  fedora.folders = {{"/etc/pki/tls/certs", {"ca-bundle.crt"}}, {"/my/dir", {"b.pem"}}};
  const Disk bare;
  // Debian's store as update-ca-certificates keeps it: every certificate
  // under its own name, linked to from its hash name, and the bundle of
  // them all in the same folder. Beside it a rehashed folder of the user's,
  // with names the lookup does not reach: a number after a gap, capitals.
  Disk store;
  const std::string s1 = cert("S1"), s2 = cert("S2"), d = cert("DDDD"), e = cert("EEEE");
  store.files = {{debBundle, s1 + s2},
                 {"/usr/share/ca/s1.crt", s1},
                 {"/usr/share/ca/s2.crt", s2},
                 {"/h/a.pem", a},
                 {"/h/b.pem", b},
                 {"/h/1111aaaa.1", c},
                 {"/h/2222BBBB.0", d},
                 {"/my/bundle.pem", a + e + s2}};
  store.folders = {{"/etc/ssl/certs", {"ca-certificates.crt", "s1.pem", "s2.pem", "0000aaaa.0",
                                       "0000bbbb.0", "0000bbbb.1"}},
                   {"/h", {"a.pem", "b.pem", "3333cccc.0", "1111aaaa.1", "2222BBBB.0"}}};
  store.links = {{"/etc/ssl/certs/s1.pem", "/usr/share/ca/s1.crt"},
                 {"/etc/ssl/certs/s2.pem", "/usr/share/ca/s2.crt"},
                 {"/etc/ssl/certs/0000aaaa.0", "s1.pem"},
                 {"/etc/ssl/certs/0000bbbb.0", "s2.pem"},
                 {"/etc/ssl/certs/0000bbbb.1", "s2.pem"},
                 {"/h/3333cccc.0", "a.pem"}};
  const std::vector<std::string> storeLinks = {"/etc/ssl/certs/0000aaaa.0", "/etc/ssl/certs/0000bbbb.0",
                                               "/etc/ssl/certs/0000bbbb.1"};
  // The same with a certificate added to the bundle by hand, and no link.
  Disk appended = store;
  appended.files[debBundle] = s1 + s2 + e;

  const struct {
    std::string name;
    const Disk* disk;
    std::map<std::string, std::string> env;
    std::string caFile, caPath;
    bool usePem;
    std::string pem, empty;
    std::vector<std::string> reads = {};  // what was read, in order, when checked
  } cases[] = {
      {"debian default: the hashed folder, not the bundle", &debian, {}, "", "/etc/ssl/certs",
       false, "", ""},
      {"fedora default: the bundle", &fedora, {}, fedBundle, "", false, "", ""},
      {"nothing on this system", &bare, {}, "", "", false, "", "no trusted certificates on this system"},
      {"SSL_CERT_FILE replaces the bundle, the system folder stays", &debian,
       {{"SSL_CERT_FILE", "/my/ca.pem"}}, "/my/ca.pem", "/etc/ssl/certs", false, "", ""},
      {"SSL_CERT_FILE missing counts for nothing", &debian, {{"SSL_CERT_FILE", "/none.pem"}}, "",
       "/etc/ssl/certs", false, "", ""},
      {"SSL_CERT_DIR: every file read, the bundle's hashed folder stays", &debian,
       {{"SSL_CERT_DIR", "/my/dir"}}, "", "/etc/ssl/certs", true, b, ""},
      {"SSL_CERT_DIR list, empty and missing parts skipped", &debian,
       {{"SSL_CERT_DIR", ":/none:/my/dir::/other"}}, "", "/etc/ssl/certs", true, b + c, ""},
      {"SSL_CERT_DIR with SSL_CERT_FILE: their union alone", &debian,
       {{"SSL_CERT_DIR", "/my/dir"}, {"SSL_CERT_FILE", "/my/ca.pem"}}, "", "", true, b + a, ""},
      {"SSL_CERT_DIR on fedora: the bundle read too", &fedora, {{"SSL_CERT_DIR", "/my/dir"}}, "",
       "", true, b + sys, ""},
      {"an empty SSL_CERT_DIR with a missing SSL_CERT_FILE trusts nothing", &debian,
       {{"SSL_CERT_DIR", "/empty"}, {"SSL_CERT_FILE", "/none.pem"}}, "", "", true, "",
       "no trusted certificates in SSL_CERT_FILE /none.pem or SSL_CERT_DIR /empty"},
      {"an empty SSL_CERT_DIR on a bare system", &bare, {{"SSL_CERT_DIR", "/empty"}}, "", "", true,
       "", "no trusted certificates in SSL_CERT_DIR /empty"},
      {"the system's store named twice: its hashed folder alone, no certificate read twice", &store,
       {{"SSL_CERT_FILE", debBundle}, {"SSL_CERT_DIR", "/etc/ssl/certs/"}}, "", "/etc/ssl/certs",
       false, "", "", {debBundle}},
      {"the system's folder alone: the same", &store, {{"SSL_CERT_DIR", "/etc/ssl/certs"}}, "",
       "/etc/ssl/certs", false, "", "", {debBundle}},
      {"the system's store named twice, its bundle holding one more: compared, the one trusted",
       &appended, {{"SSL_CERT_FILE", debBundle}, {"SSL_CERT_DIR", "/etc/ssl/certs"}}, "",
       "/etc/ssl/certs", true, e, "", [&] {
         std::vector<std::string> r = {debBundle};
         r.insert(r.end(), storeLinks.begin(), storeLinks.end());
         return r;
       }()},
      {"a certificate with no hash link, and names the lookup does not reach, still trusted", &store,
       {{"SSL_CERT_DIR", "/h"}}, "", "/h:/etc/ssl/certs", true, c + d + b, "",
       {"/h/1111aaaa.1", "/h/2222BBBB.0", "/h/b.pem", "/h/3333cccc.0"}},
      {"a bundle holding certificates the folders lack, still trusted", &store,
       {{"SSL_CERT_FILE", "/my/bundle.pem"}, {"SSL_CERT_DIR", "/etc/ssl/certs:/h"}}, "",
       "/etc/ssl/certs:/h", true, c + d + b + e, ""},
  };
  for (const auto& k : cases) {
    const EnvLookup env = [&](const char* name) {
      const auto it = k.env.find(name);
      return it == k.env.end() ? std::string() : it->second;
    };
    k.disk->reads.clear();
    const TrustSources got = chooseTrust(env, k.disk->view());
    EXPECT_EQ(got.caFile, k.caFile) << k.name;
    EXPECT_EQ(got.caPath, k.caPath) << k.name;
    EXPECT_EQ(got.usePem, k.usePem) << k.name;
    EXPECT_EQ(got.pem, k.pem) << k.name;
    EXPECT_EQ(got.empty, k.empty) << k.name;
    if (!k.reads.empty()) {
      EXPECT_EQ(k.disk->reads, k.reads) << k.name;
    }
  }
}

}  // namespace
}  // namespace service
