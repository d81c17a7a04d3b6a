#include "support/TestCertificates.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>

#include "http/HttpTransport.h"

namespace ravo::test {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free_all>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;

// Reports the oldest entry of the thread's OpenSSL error queue and takes it off; later entries
// stay queued.
[[noreturn]] void Fail(const char* what) {
  char detail[256] = "";
  ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
  throw std::runtime_error(std::string("test certificate: ") + what + ": " + detail);
}

template <typename T>
T* Check(T* p, const char* what) {
  if (!p) Fail(what);
  return p;
}

// For calls that return exactly 1 on success, so zero and negative results both throw. Calls that
// return a pointer pick the template overload instead, where null is the failure.
void Check(int ok, const char* what) {
  if (ok != 1) Fail(what);
}

KeyPtr NewKey() {
  // P-256: a fraction of the time an RSA key takes to generate, and every TLS stack accepts it.
  return KeyPtr(Check(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), "key generation"));
}

void AddExtension(X509* cert, X509V3_CTX* ctx, int nid, const char* value) {
  X509_EXTENSION* ext = Check(X509V3_EXT_conf_nid(nullptr, ctx, nid, value), value);
  // X509_add_ext stores a copy, so the extension is freed here either way. The result is checked
  // only afterwards, because a throw before the free would leak it.
  int ok = X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  Check(ok, "adding an extension");
}

// issuer/issuerKey null: self-signed.
CertPtr NewCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey,
                       bool isCa, const char* altNames = "IP:127.0.0.1,DNS:localhost") {
  CertPtr cert(Check(X509_new(), "X509_new"));
  Check(X509_set_version(cert.get(), X509_VERSION_3), "version");

  // Random serials: two runs never hand a client the same issuer and serial for different keys.
  BnPtr serial(Check(BN_new(), "BN_new"));
  // 63 bits with the top one set gives a value from 2^62 to 2^63 - 1: positive, never zero, and it
  // fits in 8 bytes.
  Check(BN_rand(serial.get(), 63, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY), "serial");
  Check(BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())), "serial");

  // Back-dated a day, so that a clock running a little behind does not find it not yet valid.
  Check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600), "notBefore");
  Check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600), "notAfter");

  X509_NAME* name = X509_get_subject_name(cert.get());
  Check(X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("Ravo Tests"), -1, -1, 0),
        "subject");
  Check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0),
        "subject");
  // For a self-signed certificate the issuer name is copied from its own subject, so the subject
  // entries have to be in place by now.
  X509* signer = issuer ? issuer : cert.get();
  Check(X509_set_issuer_name(cert.get(), X509_get_subject_name(signer)), "issuer");
  Check(X509_set_pubkey(cert.get(), key), "public key");

  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context tells the extension code whose key ids to use: "hash" reads the public key of the
  // new certificate, which must already be set, and "keyid" reads the signer's subject key id.
  X509V3_set_ctx(&ctx, signer, cert.get(), nullptr, nullptr, 0);
  if (isCa) {
    AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert.get(), &ctx, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    AddExtension(cert.get(), &ctx, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), &ctx, NID_key_usage, "critical,digitalSignature");
    AddExtension(cert.get(), &ctx, NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), &ctx, NID_subject_alt_name, altNames);
  }
  // The subject key id must exist before a self-signed certificate can name itself as authority.
  AddExtension(cert.get(), &ctx, NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), &ctx, NID_authority_key_identifier, "keyid:always");

  // Signing comes last because the signature covers every field set above. X509_sign returns the
  // signature's length, not 1, so it cannot go through Check.
  if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) <= 0) Fail("signing");
  return cert;
}

std::string BioText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, which has no terminating zero, so the text is
  // copied by size while the BIO is still alive.
  long size = BIO_get_mem_data(bio, &data);
  return std::string(data, static_cast<size_t>(size));
}

std::string CertificateText(X509* cert) {
  BioPtr bio(Check(BIO_new(BIO_s_mem()), "BIO_new"));
  Check(PEM_write_bio_X509(bio.get(), cert), "writing a certificate");
  return BioText(bio.get());
}

std::string KeyText(EVP_PKEY* key) {
  BioPtr bio(Check(BIO_new(BIO_s_mem()), "BIO_new"));
  // No cipher and no passphrase: the key is written unencrypted, so it loads without a prompt.
  Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        "writing a key");
  return BioText(bio.get());
}

struct Authority {
  std::string caPem;
  CertifiedKey server;
  CertifiedKey otherName;
};

Authority MakeAuthority(const char* caName) {
  KeyPtr caKey = NewKey();
  CertPtr ca = NewCertificate(caKey.get(), caName, nullptr, nullptr, true);
  KeyPtr serverKey = NewKey();
  CertPtr server = NewCertificate(serverKey.get(), "127.0.0.1", ca.get(), caKey.get(), false);
  // Shares the key and issuer of the first server certificate but names another host, so the chain
  // still verifies and only the host name check fails.
  CertPtr other = NewCertificate(serverKey.get(), "other.test", ca.get(), caKey.get(), false, "DNS:other.test");
  return {CertificateText(ca.get()),
          {CertificateText(server.get()), KeyText(serverKey.get())},
          {CertificateText(other.get()), KeyText(serverKey.get())}};
}

const Authority& Trusted() {
  static const Authority authority = MakeAuthority("Ravo Test CA");
  return authority;
}

// A static of its own, so a test that never asks for this authority does not spend time generating
// its keys.
const Authority& Untrusted() {
  static const Authority authority = MakeAuthority("Ravo Untrusted Test CA");
  return authority;
}

}  // namespace

const std::string& TestCa::CertificatePem() { return Trusted().caPem; }
const CertifiedKey& TestCa::ServerCertificate() { return Trusted().server; }
const CertifiedKey& TestCa::OtherNameServerCertificate() { return Trusted().otherName; }
const std::string& TestCa::UntrustedCertificatePem() { return Untrusted().caPem; }
const CertifiedKey& TestCa::UntrustedServerCertificate() { return Untrusted().server; }

TrustedTestCa::TrustedTestCa() { SetTrustedCertificates(TestCa::CertificatePem()); }
TrustedTestCa::~TrustedTestCa() { SetTrustedCertificates(""); }

}  // namespace ravo::test
