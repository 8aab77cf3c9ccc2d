#pragma once
// A throw-away certificate authority for the mirror stand-ins, made when a test or
// `make run` starts: a CA, a server certificate signed by it for the loopback addresses the
// mirrors listen on, and a self-signed server certificate that nobody trusts. Keys are
// P-256, generated fresh each time; nothing is kept between runs but what is written to
// the given folder.
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace novarel::mirrors {

class PkiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct KeyDeleter {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509 *cert) const { X509_free(cert); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using CertPtr = std::unique_ptr<X509, CertDeleter>;

// A server identity: certificate and private key.
struct Identity {
    CertPtr cert;
    KeyPtr key;
};

class TestPki {
public:
    // The server certificates name "localhost" and 127.0.0.1 to 127.0.0.<addressCount>.
    explicit TestPki(int addressCount = 16);

    const Identity &trusted() const { return trusted_; }
    const Identity &untrusted() const { return untrusted_; }

    // The CA certificate in PEM form: what a client adds to its trusted roots.
    std::string caPem() const;
    // Writes the CA certificate to <folder>/mirrors-ca.pem (creating the folder) and
    // answers its path.
    std::filesystem::path writeCa(const std::filesystem::path &folder) const;

private:
    Identity ca_;
    Identity trusted_;
    Identity untrusted_;
};

} // namespace novarel::mirrors
