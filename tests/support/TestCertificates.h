#pragma once
// Certificates for TLS tests, made when first asked for and kept for the rest of the process.
// Clients trust the test CA through their CA setting, so certificate checks stay on in every test.
#include <string>

namespace ravo::test {

// A certificate and its private key, both PEM encoded.
struct CertifiedKey {
  std::string certificatePem;
  std::string privateKeyPem;
};

class TestCa {
 public:
  // The CA that clients under test are told to trust.
  static const std::string& CertificatePem();
  // A server certificate for "127.0.0.1" (IP) and "localhost" (DNS) issued by that CA.
  static const CertifiedKey& ServerCertificate();
  // A server certificate from that CA for "other.test" only: valid, but not for the host asked for.
  static const CertifiedKey& OtherNameServerCertificate();

  // A second, unrelated CA that no client trusts, and the same kind of server certificate issued
  // by it: a client with certificate checks on must refuse such a server.
  static const std::string& UntrustedCertificatePem();
  static const CertifiedKey& UntrustedServerCertificate();
};

}  // namespace ravo::test
