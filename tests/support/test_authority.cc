/*
 * Creates an in-memory OpenSSL authority with a self-signed certificate and issues server leaf
 * certificates from it as PEM text. newCert fills serial, validity, subject and public key.
 * Callers then set the issuer, add extensions and sign last, since the signature covers everything
 * added before it. Keys holds the authority's key and certificate for every later issue call.
 */
#include "support/test_authority.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace testsupport {
namespace {

std::string pemOf(X509* cert) {
  // BIO_get_mem_data points into the BIO's own buffer, so the bytes are copied into out before the
  // BIO is freed.
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

std::string pemOf(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(n));
  BIO_free(bio);
  return out;
}

void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is needed for the authority key identifier value keyid, which reads the issuer's
  // subject key identifier.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) {
    std::fprintf(stderr, "test authority: bad extension %s\n", value.c_str());
    std::abort();
  }
  // X509_add_ext keeps its own copy, so the local extension is freed.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

X509* newCert(const std::string& commonName, EVP_PKEY* key, std::chrono::seconds from,
              std::chrono::seconds to) {
  // Shared by all authorities in the process and atomic, so every certificate gets a distinct
  // serial, even from different threads.
  static std::atomic<long> serial{1};
  X509* cert = X509_new();
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
  // Offsets are seconds from now, and a negative from backdates the start, as with the authority's
  // -24 hours.
  X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(from.count()));
  X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(to.count()));
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509_set_pubkey(cert, key);
  return cert;
}

bool isIpv4(const std::string& s) {
  return !s.empty() && s.find_first_not_of("0123456789.") == std::string::npos;
}

}  // namespace

struct TestAuthority::Keys {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  ~Keys() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

TestAuthority::TestAuthority(const std::string& name) : keys_(new Keys) {
  keys_->key = EVP_EC_gen("P-256");
  X509* cert = newCert(name, keys_->key, std::chrono::hours(-24), std::chrono::hours(24 * 30));
  X509_set_issuer_name(cert, X509_get_subject_name(cert));
  addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
  addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  // The hash identifier lets each issued leaf name this authority through its keyid extension.
  addExtension(cert, cert, NID_subject_key_identifier, "hash");
  X509_sign(cert, keys_->key, EVP_sha256());
  keys_->cert = cert;
  certPem_ = pemOf(cert);
}

// Defaulted here, where Keys is complete, so the unique_ptr can delete it.
TestAuthority::~TestAuthority() = default;

std::string TestAuthority::hashedName() const {
  char name[32];
  // For example, a hash of 0x1a2b3c4d gives "1a2b3c4d.0".
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(keys_->cert));
  return name;
}

Issued TestAuthority::issue(const std::vector<std::string>& names, std::chrono::seconds from,
                            std::chrono::seconds to) const {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = newCert(names.empty() ? "leaf" : names.front(), key, from, to);
  X509_set_issuer_name(cert, X509_get_subject_name(keys_->cert));
  std::string alt;
  for (const std::string& n : names) {
    if (!alt.empty()) alt += ",";
    alt += (isIpv4(n) ? "IP:" : "DNS:") + n;
  }
  if (!alt.empty()) addExtension(cert, keys_->cert, NID_subject_alt_name, alt);
  addExtension(cert, keys_->cert, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert, keys_->cert, NID_ext_key_usage, "serverAuth");
  addExtension(cert, keys_->cert, NID_authority_key_identifier, "keyid");
  X509_sign(cert, keys_->key, EVP_sha256());
  // The leaf PEM followed by the authority PEM forms the chain a TLS server presents; the local
  // key and certificate are freed once copied.
  Issued issued{pemOf(cert) + certPem_, pemOf(key)};
  X509_free(cert);
  EVP_PKEY_free(key);
  return issued;
}

}  // namespace testsupport
