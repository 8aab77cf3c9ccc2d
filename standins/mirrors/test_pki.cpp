/*
 * Makes a test CA and two P-256 server certificates in memory with OpenSSL, one signed by the CA
 * and one self-signed, and exports the CA certificate as PEM. The constructor creates the CA
 * first, because makeCert needs its name and key to issue the next certificate. makeCert fills in
 * a certificate step by step and signs it last, signing again while signatureHalvesFull refuses
 * the result. OpenSSL objects sit in unique_ptr owners, so a PkiError thrown half way releases
 * them.
 */
#include "test_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <fstream>

namespace novarel::mirrors {

namespace {

// P-256 gives the 32-byte signature halves that signatureHalvesFull expects; another curve would
// need another number there.
KeyPtr newKey() {
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) throw PkiError("cannot generate a P-256 key");
    return key;
}

void setSerial(X509 *cert) {
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    // The serial is 64 random bits, so certificates from separate runs under the same CA name do
    // not share one. X509_get_serialNumber answers the certificate's own field, and the conversion
    // writes straight into it.
    if (!serial || !BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) ||
        !BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert)))
        throw PkiError("cannot set a certificate serial number");
}

// The context hands both certificates to OpenSSL because some values are worked out from them:
// "hash" for the subject key identifier is computed from the public key in cert, so the key must
// be set before this is called.
void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    if (!ext) throw PkiError("cannot build certificate extension " + value);
    // X509_add_ext stores a copy, so ext stays ours and is freed before the result is looked at,
    // on failure as well as on success.
    const int added = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (!added) throw PkiError("cannot add certificate extension " + value);
}

// Whether both halves of the certificate's ECDSA signature fill the curve's 32 bytes. About
// one signature in 128 has a half that starts with a zero byte, which its encoding drops.
// Wine's certificate check failed the Windows tests now and then with "the signature of
// the certificate is invalid" on a certificate the stand-in made, most likely because the
// halves reach its verifier without the padding to the key's size. The stand-in signs
// again until neither half is short.
bool signatureHalvesFull(const X509 *cert) {
    const ASN1_BIT_STRING *signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    if (!signature) return false;
    // d2i_ECDSA_SIG moves the pointer it is given past what it read. A local copy takes that move
    // and leaves the certificate's own data pointer alone.
    const unsigned char *der = signature->data;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> halves(d2i_ECDSA_SIG(nullptr, &der, signature->length),
                                                                 ECDSA_SIG_free);
    return halves && BN_num_bytes(ECDSA_SIG_get0_r(halves.get())) == 32 &&
           BN_num_bytes(ECDSA_SIG_get0_s(halves.get())) == 32;
}

// issuer null: self-signed.
CertPtr makeCert(const std::string &commonName, EVP_PKEY *key, const Identity *issuer, bool isCa,
                 const std::string &subjectAltNames) {
    CertPtr cert(X509_new());
    if (!cert) throw PkiError("cannot allocate a certificate");
    // The field counts from zero, so 2 means X.509 version 3, the version that allows the
    // extensions added below.
    X509_set_version(cert.get(), 2);
    setSerial(cert.get());
    // Validity begins an hour in the past, so a client whose clock runs a little behind still
    // accepts the certificate. It ends seven days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME *name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Novarel test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(commonName.c_str()),
                               -1, -1, 0);
    // For a self-signed certificate the issuer is the certificate itself, so its subject name must
    // be complete before the next line copies it as the issuer name.
    X509 *issuerCert = issuer ? issuer->cert.get() : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuerCert));
    if (isCa) {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        addExtension(cert.get(), issuerCert, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuerCert, NID_key_usage, "critical,digitalSignature");
        addExtension(cert.get(), issuerCert, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), issuerCert, NID_subject_alt_name, subjectAltNames);
    }
    addExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash");
    // Each signature draws a fresh random nonce, so a short half does not come back.
    for (int attempt = 0;; ++attempt) {
        // The signature covers the names, dates, key and extensions, so nothing may change in them
        // after this line.
        if (!X509_sign(cert.get(), issuer ? issuer->key.get() : key, EVP_sha256()))
            throw PkiError("cannot sign certificate " + commonName);
        if (signatureHalvesFull(cert.get())) break;
        // Attempts count from 0, so the 65th short signature in a row ends the loop with an error
        // instead of spinning on.
        if (attempt == 64) throw PkiError("no signature of full-length halves for certificate " + commonName);
    }
    return cert;
}

std::string altNames(int addressCount) {
    std::string names = "DNS:localhost";
    for (int i = 1; i <= addressCount; ++i) names += ",IP:127.0.0." + std::to_string(i);
    return names;
}

} // namespace

// The CA's key and certificate must exist before trusted_ is made, since its signature and issuer
// name come from them. The untrusted certificate gets no issuer and so signs itself with its own
// key.
TestPki::TestPki(int addressCount) {
    ca_.key = newKey();
    ca_.cert = makeCert("Novarel test mirrors CA", ca_.key.get(), nullptr, true, {});
    trusted_.key = newKey();
    trusted_.cert = makeCert("Novarel test mirror", trusted_.key.get(), &ca_, false, altNames(addressCount));
    untrusted_.key = newKey();
    untrusted_.cert = makeCert("Novarel untrusted mirror", untrusted_.key.get(), nullptr, false, altNames(addressCount));
}

// The memory BIO owns the bytes that data points to, so they are copied into the string before the
// BIO is freed on return.
std::string TestPki::caPem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || !PEM_write_bio_X509(bio.get(), ca_.cert.get())) throw PkiError("cannot write the CA certificate");
    char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

std::filesystem::path TestPki::writeCa(const std::filesystem::path &folder) const {
    std::filesystem::create_directories(folder);
    const auto path = folder / "mirrors-ca.pem";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << caPem();
    // Flushing before the check brings out write errors still waiting in the stream's buffer, such
    // as a full disk.
    if (!out.flush()) throw PkiError("cannot write " + path.string());
    return path;
}

} // namespace novarel::mirrors
