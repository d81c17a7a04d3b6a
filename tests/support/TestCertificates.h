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

// Trusts the test CA, process-wide, for this object's life, then the system's store again. Held by
// a fixture or a test body, it also ends at a failed assertion or an exception, so a test that
// stops early does not leave the CA trusted for the tests after it.
class TrustedTestCa {
 public:
  TrustedTestCa();
  ~TrustedTestCa();
  TrustedTestCa(const TrustedTestCa&) = delete;
  TrustedTestCa& operator=(const TrustedTestCa&) = delete;
};

}  // namespace ravo::test
