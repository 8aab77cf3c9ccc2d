/*
 * Drives one cleartext HTTP/2 connection to the loopback address through nghttp2, which does the
 * framing while this code moves the bytes. Requests are only queued by submit(); nothing reaches
 * the socket until run() sends what the session has ready and feeds it what arrives. The session
 * calls back into the shared state, where headers and data are gathered per stream id and each
 * closed stream lowers the count that run() waits on. A stream that closes without an answer keeps
 * status 0.
 */
#include "http2_client.h"

#include <nghttp2/nghttp2.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace novarel::hub::test {

struct Http2Client::Impl {
    int fd = -1;
    nghttp2_session *session = nullptr;
    std::map<int, Reply> replies;
    std::map<int, std::string> bodies;
    std::map<int, std::size_t> sent;
    // Streams submitted and not yet closed; run() is done when it reaches zero.
    int open = 0;

    // nghttp2 takes plain function pointers, so the callbacks find their object through the
    // user-data pointer given to the session.
    static Impl &self(void *p) { return *static_cast<Impl *>(p); }

    // Runs once per header field, so a reply's status and type arrive in separate calls and meet
    // in the same map entry.
    static int onHeader(nghttp2_session *, const nghttp2_frame *frame, const std::uint8_t *name, std::size_t nameLen,
                        const std::uint8_t *value, std::size_t valueLen, std::uint8_t, void *p) {
        Reply &reply = self(p).replies[frame->hd.stream_id];
        const std::string key(reinterpret_cast<const char *>(name), nameLen);
        const std::string text(reinterpret_cast<const char *>(value), valueLen);
        if (key == ":status") reply.status = std::stoi(text);
        if (key == "content-type") reply.contentType = text;
        return 0;
    }
    static int onData(nghttp2_session *, std::uint8_t, std::int32_t id, const std::uint8_t *data, std::size_t len,
                      void *p) {
        self(p).replies[id].body.append(reinterpret_cast<const char *>(data), len);
        return 0;
    }
    // Also runs when the peer resets a stream, so a refused request does not keep run() waiting.
    static int onClose(nghttp2_session *, std::int32_t, std::uint32_t, void *p) {
        --self(p).open;
        return 0;
    }
    // Hands out the body piece by piece as frames and flow control allow. With `length` 16384, a
    // body of 40000 bytes goes as 16384, 16384 and 7232, and `sent` remembers the place between
    // calls.
    static ssize_t readBody(nghttp2_session *, std::int32_t id, std::uint8_t *buf, std::size_t length,
                            std::uint32_t *flags, nghttp2_data_source *, void *p) {
        const std::string &body = self(p).bodies[id];
        std::size_t &done = self(p).sent[id];
        const std::size_t n = std::min(length, body.size() - done);
        std::memcpy(buf, body.data() + done, n);
        done += n;
        // Set together with the last bytes. An empty body gives 0 bytes and the flag at once,
        // which ends the stream.
        if (done == body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }
};

Http2Client::Http2Client(std::uint16_t port) : impl_(new Impl) {
    impl_->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(impl_->fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        throw std::runtime_error("connect");
    }
    nghttp2_session_callbacks *callbacks = nullptr;
    nghttp2_session_callbacks_new(&callbacks);
    nghttp2_session_callbacks_set_on_header_callback(callbacks, &Impl::onHeader);
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Impl::onData);
    nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Impl::onClose);
    nghttp2_session_client_new(&impl_->session, callbacks, impl_);
    // The session has its own copy of the callbacks, so the table can go now.
    nghttp2_session_callbacks_del(callbacks);
    // HTTP/2 requires a SETTINGS frame first from the client, even an empty one; queued here, it
    // precedes every request.
    nghttp2_submit_settings(impl_->session, NGHTTP2_FLAG_NONE, nullptr, 0);
}

Http2Client::~Http2Client() {
    nghttp2_session_del(impl_->session);
    ::close(impl_->fd);
    delete impl_;
}

int Http2Client::submit(const std::string &method, const std::string &path, const std::string &body,
                        const std::string &contentType, const std::string &authority,
                        const std::string &authorization) {
    // Only points into the strings, so they must live until nghttp2_submit_request, which copies
    // names and values without the no-copy flags.
    auto nv = [](const std::string &name, const std::string &value) {
        return nghttp2_nv{reinterpret_cast<std::uint8_t *>(const_cast<char *>(name.c_str())),
                          reinterpret_cast<std::uint8_t *>(const_cast<char *>(value.c_str())), name.size(),
                          value.size(), NGHTTP2_NV_FLAG_NONE};
    };
    const std::string names[] = {":method", ":path", ":scheme", ":authority", "content-type", "authorization"};
    const std::string scheme = "http";
    std::vector<nghttp2_nv> headers{nv(names[0], method), nv(names[1], path), nv(names[2], scheme),
                                    nv(names[3], authority)};
    if (!contentType.empty()) headers.push_back(nv(names[4], contentType));
    if (!authorization.empty()) headers.push_back(nv(names[5], authorization));
    nghttp2_data_provider provider{};
    provider.read_callback = &Impl::readBody;
    // Without a provider the header frame itself ends the stream, so a body passed with another
    // method is not sent.
    const bool hasBody = method == "POST";
    const int id = nghttp2_submit_request(impl_->session, nullptr, headers.data(), headers.size(),
                                          hasBody ? &provider : nullptr, nullptr);
    if (id > 0) {
        // Storing the body after the submit is early enough, because readBody first runs when
        // run() sends.
        impl_->bodies[id] = body;
        // Creates the entry now, so a stream that gets no answer is still found in the result of
        // run().
        impl_->replies[id];
        ++impl_->open;
    }
    return id;
}

std::map<int, Http2Client::Reply> Http2Client::run() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (impl_->open > 0 && std::chrono::steady_clock::now() < deadline) {
        const std::uint8_t *chunk = nullptr;
        ssize_t n;
        // Sending comes before each read, since received frames can queue replies such as
        // acknowledgements, and a window update can release more of a body that flow control held
        // back.
        while ((n = nghttp2_session_mem_send(impl_->session, &chunk)) > 0) {
            if (::send(impl_->fd, chunk, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return impl_->replies;
        }
        pollfd p{impl_->fd, POLLIN, 0};
        // Waits at most 100 ms, so a silent peer cannot hold the loop far past the deadline.
        if (::poll(&p, 1, 100) <= 0) continue;
        std::uint8_t buffer[16384];
        const ssize_t got = ::recv(impl_->fd, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        if (nghttp2_session_mem_recv(impl_->session, buffer, static_cast<std::size_t>(got)) < 0) break;
    }
    return impl_->replies;
}

} // namespace novarel::hub::test
