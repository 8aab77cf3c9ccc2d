#pragma once
// The storage mirrors: several HTTPS servers on loopback, each serving one document at
// "/novarel_v1.json", each told separately how to misbehave.
//
// Mirror i (from 1) listens on 127.0.0.i, on a port the system chooses, so every mirror has
// a host name of its own. What a mirror does is its script, a comma-separated list; each
// request takes the next item and the last item repeats:
//
//   ok              200 with the document
//   <code>          that HTTP status (e.g. 404), a short text body
//   stall_headers   read the request, never answer
//   stall_body      send the headers and half the document, then nothing more
//   slow_body:<ms>  send the whole document, spread evenly over <ms> milliseconds
//   drop_body       send the headers and half the document, then close the connection
//   bad_base64      200 with "%%%" instead of the document
//   empty_body      200 with an empty body
//   endless_body    200 with a chunked body of Base64 letters that goes on (up to 1 GiB)
//   huge_length     the same body announced with a length of 1 GiB
//
// Or one of these alone, which changes the listener itself:
//
//   reset           every connection is reset as soon as it is accepted
//   stall_tls       connections are accepted and never read: the TLS handshake never ends
//   untrusted       serve "ok" with a self-signed certificate that no client trusts
//
// Stalls end when the script changes or the set stops.
#include "test_pki.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace novarel::mirrors {

class MirrorError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Mirror;

class MirrorSet {
public:
    // Starts `count` mirrors (at most 16) serving `document`, all with the script "ok".
    MirrorSet(int count, std::string document);
    ~MirrorSet();
    MirrorSet(const MirrorSet &) = delete;
    MirrorSet &operator=(const MirrorSet &) = delete;

    int size() const { return static_cast<int>(mirrors_.size()); }
    // "https://127.0.0.<i>:<port>/novarel_v1.json"; i from 1.
    std::string url(int i) const;
    std::vector<std::string> urls() const;
    std::uint16_t port(int i) const;

    // Throws MirrorError on a script it does not understand; the mirror keeps its old one.
    void setScript(int i, const std::string &script);
    void setDocument(std::string document);
    // Requests (or, for reset and stall_tls, connections) the mirror has seen.
    int hits(int i) const;
    // Body bytes of endless_body and huge_length that reached the connection.
    std::int64_t sentBytes(int i) const;

    const TestPki &pki() const { return pki_; }

private:
    Mirror &at(int i) const;

    TestPki pki_;
    std::shared_ptr<std::string> document_;
    std::vector<std::unique_ptr<Mirror>> mirrors_;
};

// The cloud configuration document: the stored form (Base64 of the ciphertext) of the
// JSON text, wrapped every 76 characters as object stores often serve it.
std::string wrapBase64(const std::string &base64, std::size_t width = 76);

} // namespace novarel::mirrors
