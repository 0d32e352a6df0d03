// A certificate authority made when a test runs, and the certificates it
// issues, for the local TLS services of the tests; nothing of it is kept.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

struct Issued {
  std::string certPem;  // the leaf, then the authority
  std::string keyPem;
};

class TestAuthority {
 public:
  explicit TestAuthority(const std::string& name);  // a fresh key and self-signed certificate
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  const std::string& certPem() const { return certPem_; }
  // The name the TLS library's hashed folder lookup opens for this
  // authority first: the hash of its subject, ".0".
  std::string hashedName() const;

  // A certificate for these names (DNS names, or IPv4 addresses), valid
  // from now + from to now + to.
  Issued issue(const std::vector<std::string>& names,
               std::chrono::seconds from = std::chrono::hours(-1),
               std::chrono::seconds to = std::chrono::hours(24)) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certPem_;
};

}  // namespace testsupport
