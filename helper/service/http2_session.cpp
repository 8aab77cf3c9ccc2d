// Cleartext HTTP/2 for clients that open the connection with its preface.
#include "http_server.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <optional>

namespace novarel::hub {
namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

namespace {

// Serves one HTTP/2 connection by moving bytes between the socket and an nghttp2 session, which
// does the framing. Bytes that arrive go through consume(), whose callbacks collect a request per
// stream and hand it to HttpServer::dispatch when the client ends its side. respond() queues the
// reply and flush() writes out what nghttp2 has ready, with at most one write under way. The
// stream map, the flags and the nghttp2 session have no lock and rely on running on the
// connection's executor. Pending reads, writes and dispatched requests hold a shared pointer,
// which keeps the object alive.
class Http2Session : public std::enable_shared_from_this<Http2Session> {
public:
    Http2Session(tcp::socket socket, std::string received, HttpServer &server, std::shared_ptr<ConnectionTicket> ticket)
        : stream_(std::move(socket)), server_(server), ticket_(std::move(ticket)), received_(std::move(received)) {}

    ~Http2Session() {
        // The pointer is still null when run() gave up before the nghttp2 session was created.
        if (session_) nghttp2_session_del(session_);
    }

    void run() {
        // The session owns the ticket and the ticket keeps this function, so a strong pointer here
        // would be a cycle that never frees either. The close is posted because the ticket may be
        // closed from another thread, such as the one running the server's sweep.
        ticket_->setCloser([weak = weak_from_this(), executor = stream_.get_executor()] {
            asio::post(executor, [weak] {
                if (auto self = weak.lock()) self->close();
            });
        });
        nghttp2_session_callbacks *callbacks = nullptr;
        if (nghttp2_session_callbacks_new(&callbacks) != 0) return close();
        nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Http2Session::onBeginHeaders);
        nghttp2_session_callbacks_set_on_header_callback(callbacks, &Http2Session::onHeader);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Http2Session::onData);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Http2Session::onFrame);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Http2Session::onStreamClose);
        const int rc = nghttp2_session_server_new(&session_, callbacks, this);
        // nghttp2 copies the callback table into the session, so the table can go at once, whether
        // or not the creation succeeded.
        nghttp2_session_callbacks_del(callbacks);
        if (rc != 0) return close();
        const nghttp2_settings_entry settings[] = {
            {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, HttpLimits::http2Streams},
            {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, static_cast<std::uint32_t>(HttpLimits::headerBytes)},
        };
        // Queued before any input is handled, since a server's first HTTP/2 frame has to be
        // SETTINGS. Nothing is sent until flush().
        nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
        // These bytes begin with the client's preface, which nghttp2 expects to see itself, and
        // may already contain whole requests. They must go in before the first read from the
        // socket to keep the byte order.
        const std::string first = std::move(received_);
        if (!consume(first.data(), first.size())) return close();
        flush();
        read();
    }

private:
    // One request and its reply. The entry outlives the hand-over of the request, because
    // respond() and readBody() still need head, body and sent.
    struct Stream {
        Request request;
        std::string authority;
        std::size_t headerBytes = 0;
        bool head = false;
        std::string body;
        std::size_t sent = 0;
        // Bytes of this stream's request that are held: buffered, or handed on and not yet
        // answered.
        std::size_t held = 0;
    };

    // Summed afresh on demand, so erasing a stream gives back its share of the budget without a
    // separate total to keep in step.
    std::size_t heldBytes() const {
        std::size_t total = 0;
        for (const auto &entry : streams_) total += entry.second.held;
        return total;
    }

    // Ends a stream whose request would take the connection over its byte budget.
    void refuse(std::int32_t id) {
        // The entry goes at once, so later headers, data or an end for this id find nothing and
        // are ignored. Callers must return straight away, as their iterator and reference into the
        // map are now invalid.
        nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_ENHANCE_YOUR_CALM);
        streams_.erase(id);
    }

    // nghttp2 is C: no exception may cross it. An allocation failure inside a callback
    // ends this connection, never the service.
    template <class F>
    static int guarded(F &&f) {
        try {
            return f();
        } catch (const std::exception &) {
            // This code makes nghttp2_session_mem_recv return a negative value, so consume()
            // yields false and its caller closes the connection.
            return NGHTTP2_ERR_CALLBACK_FAILURE;
        }
    }

    static Http2Session &self(void *data) { return *static_cast<Http2Session *>(data); }

    static int onBeginHeaders(nghttp2_session *, const nghttp2_frame *frame, void *data) {
        return guarded([&] {
            // Trailers also arrive as HEADERS frames but with another category. Without this test
            // they would replace the request gathered so far with an empty one.
            if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
                self(data).streams_[frame->hd.stream_id] = Stream{};
                self(data).ticket_->setIdle(false);
            }
            return 0;
        });
    }

    static int onHeader(nghttp2_session *, const nghttp2_frame *frame, const std::uint8_t *name, std::size_t nameLen,
                        const std::uint8_t *value, std::size_t valueLen, std::uint8_t, void *data) {
        return guarded([&] { return self(data).addHeader(frame->hd.stream_id, name, nameLen, value, valueLen); });
    }

    int addHeader(std::int32_t id, const std::uint8_t *name, std::size_t nameLen, const std::uint8_t *value,
                  std::size_t valueLen) {
        auto it = streams_.find(id);
        if (it == streams_.end()) return 0;
        Stream &stream = it->second;
        // HTTP/2 counts a header field as name plus value plus 32 bytes of overhead, so ":method"
        // with "GET" costs 7 + 3 + 32 = 42. This matches the measure of the header list size
        // announced in the settings.
        const std::size_t bytes = nameLen + valueLen + 32;
        stream.headerBytes += bytes;
        // This code makes nghttp2 reset the one stream while the connection and its other streams
        // go on.
        if (stream.headerBytes > HttpLimits::headerBytes) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        if (heldBytes() + bytes > HttpLimits::connectionBytes) {
            refuse(id);
            return 0;
        }
        stream.held += bytes;
        const std::string key(reinterpret_cast<const char *>(name), nameLen);
        std::string text(reinterpret_cast<const char *>(value), valueLen);
        if (key == ":method") stream.request.method = std::move(text);
        else if (key == ":path") stream.request.target = std::move(text);
        else if (key == ":authority") stream.authority = std::move(text);
        else if (!key.empty() && key.front() != ':') stream.request.headers.emplace_back(key, std::move(text));
        return 0;
    }

    static int onData(nghttp2_session *, std::uint8_t, std::int32_t id, const std::uint8_t *data, std::size_t len,
                      void *user) {
        return guarded([&] { return self(user).addData(id, data, len); });
    }

    int addData(std::int32_t id, const std::uint8_t *data, std::size_t len) {
        auto it = streams_.find(id);
        if (it == streams_.end()) return 0;
        Stream &stream = it->second;
        Request &request = stream.request;
        // Once the body is over its limit, the remaining chunks are dropped, and the request still
        // reaches the routes with its error when the stream ends.
        if (request.bodyError) return 0;
        if (request.body.size() + len > HttpLimits::bodyBytes) {
            request.bodyError = "body limit exceeded";
            // Only the body's share is given back; the header bytes stay counted. The subtraction
            // must come before the body is emptied, and assigning a new string is meant to free
            // the storage, which clear() would keep.
            stream.held -= request.body.size();
            request.body = std::string();
            return 0;
        }
        if (heldBytes() + len > HttpLimits::connectionBytes) {
            refuse(id);
            return 0;
        }
        request.body.append(reinterpret_cast<const char *>(data), len);
        stream.held += len;
        return 0;
    }

    static int onFrame(nghttp2_session *, const nghttp2_frame *frame, void *data) {
        return guarded([&] {
            const bool ends = (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0;
            // The end flag sits on the HEADERS frame of a request without a body, on the last DATA
            // frame, or on the trailers. nghttp2 reports a HEADERS frame here after its fields
            // have gone through onHeader.
            if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) && ends) {
                self(data).dispatch(frame->hd.stream_id);
            }
            return 0;
        });
    }

    static int onStreamClose(nghttp2_session *, std::int32_t id, std::uint32_t, void *data) {
        Http2Session &session = self(data);
        // A reply that comes after this finds no entry in respond() and is dropped.
        session.streams_.erase(id);
        if (session.streams_.empty()) session.ticket_->setIdle(true);
        return 0;
    }

    // nghttp2 calls this while flush() collects output, as often as frame size and flow control
    // require. With a length of 16384, a body of 20000 bytes goes out as 16384 and then 3616 with
    // the end flag. An empty body yields 0 bytes and the end flag on the first call.
    static ssize_t readBody(nghttp2_session *, std::int32_t id, std::uint8_t *buf, std::size_t length,
                            std::uint32_t *flags, nghttp2_data_source *, void *data) {
        auto it = self(data).streams_.find(id);
        if (it == self(data).streams_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
        Stream &stream = it->second;
        const std::size_t n = std::min(length, stream.body.size() - stream.sent);
        std::copy_n(stream.body.data() + stream.sent, n, buf);
        stream.sent += n;
        if (stream.sent == stream.body.size()) *flags |= NGHTTP2_DATA_FLAG_EOF;
        return static_cast<ssize_t>(n);
    }

    void dispatch(std::int32_t id) {
        auto it = streams_.find(id);
        if (it == streams_.end()) return;
        Stream &stream = it->second;
        stream.head = stream.request.method == "HEAD";
        // HTTP/2 clients usually send :authority in place of Host. Copying it lets the routes look
        // up the host as they do for HTTP/1.x; a Host field that was sent wins.
        if (stream.request.header("host").empty() && !stream.authority.empty()) {
            stream.request.headers.emplace_back("host", stream.authority);
        }
        // The request leaves the map, but its held bytes stay counted until respond(), so requests
        // still being worked on weigh on the connection's budget.
        Request request = std::move(stream.request);
        // For anything but a process action the reply callback runs before this call returns,
        // still inside the nghttp2 receive callback. The lambda finds the stream again by id,
        // since it may have closed in the meantime.
        server_.dispatch(std::move(request), stream_.get_executor(),
                         [self = shared_from_this(), id](std::optional<Response> response) {
                             self->respond(id, std::move(response));
                         });
    }

    void respond(std::int32_t id, std::optional<Response> response) {
        auto it = streams_.find(id);
        if (it == streams_.end() || !session_) return;
        // No response means the handler threw: the stream is reset and the connection carries on.
        if (!response) {
            it->second.held = 0;
            nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_INTERNAL_ERROR);
        } else {
            Stream &stream = it->second;
            stream.held = 0;
            const std::string status = std::to_string(response->status);
            // Taken before the body is moved out, so a reply to HEAD still announces the full
            // length.
            const std::string length = std::to_string(response->body.size());
            stream.body = stream.head ? std::string() : std::move(response->body);
            // The entries only point at their strings. Without a no-copy flag nghttp2 copies name
            // and value during the submit call, so the local strings need to last no longer than
            // that.
            auto header = [](const char *name, const std::string &value) {
                return nghttp2_nv{reinterpret_cast<std::uint8_t *>(const_cast<char *>(name)),
                                  reinterpret_cast<std::uint8_t *>(const_cast<char *>(value.c_str())),
                                  std::strlen(name), value.size(), NGHTTP2_NV_FLAG_NONE};
            };
            const std::array<nghttp2_nv, 3> headers{header(":status", status),
                                                    header("content-type", response->contentType),
                                                    header("content-length", length)};
            nghttp2_data_provider provider{};
            provider.read_callback = &Http2Session::readBody;
            // Without a provider nghttp2 ends the stream with the header frame, which is what HEAD
            // needs.
            nghttp2_submit_response(session_, id, headers.data(), headers.size(),
                                    stream.head ? nullptr : &provider);
        }
        // nghttp2 forbids sending from inside its callbacks. A reply made during consume()
        // therefore stays queued, and consume()'s caller flushes it.
        if (!receiving_) flush();
    }

    bool consume(const char *data, std::size_t size) {
        receiving_ = true;
        const ssize_t rc =
            nghttp2_session_mem_recv(session_, reinterpret_cast<const std::uint8_t *>(data), size);
        receiving_ = false;
        return rc >= 0;
    }

    // Keeps one read outstanding, since input_ is a single buffer that the next read overwrites.
    // The deadline is set anew for each read.
    void read() {
        ticket_->setIdle(streams_.empty());
        ticket_->setDeadline(HttpLimits::idleTime);
        stream_.async_read_some(asio::buffer(input_),
                                [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec || !self->consume(self->input_.data(), n)) return self->close();
                                    self->flush();
                                    if (!nghttp2_session_want_read(self->session_) &&
                                        !nghttp2_session_want_write(self->session_)) {
                                        return self->close();
                                    }
                                    self->read();
                                });
    }

    void flush() {
        // output_ belongs to the write under way and must not change until it completes. Frames
        // queued meanwhile are picked up by the flush() in the completion handler.
        if (writing_ || closed_) return;
        output_.clear();
        while (true) {
            const std::uint8_t *chunk = nullptr;
            const ssize_t n = nghttp2_session_mem_send(session_, &chunk);
            if (n < 0) return close();
            if (n == 0) break;
            // The chunk is valid only until the next nghttp2_session_mem_send call, so it is
            // copied; this also joins many small frames into one write.
            output_.append(reinterpret_cast<const char *>(chunk), static_cast<std::size_t>(n));
        }
        if (output_.empty()) return;
        writing_ = true;
        asio::async_write(stream_, asio::buffer(output_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->writing_ = false;
            if (ec) return self->close();
            self->flush();
        });
    }

    void close() {
        // Closing the stream makes pending reads and writes complete with an error, and their
        // handlers call close() again; the flag turns those calls into no-ops.
        if (closed_) return;
        closed_ = true;
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream_.close();
    }

    beast::tcp_stream stream_;
    HttpServer &server_;
    std::shared_ptr<ConnectionTicket> ticket_;
    std::string received_;
    // Owned by this object and freed in the destructor rather than in close(), so handlers that
    // finish after the close still find it valid.
    nghttp2_session *session_ = nullptr;
    std::map<std::int32_t, Stream> streams_;
    std::array<char, 16 * 1024> input_{};
    std::string output_;
    bool writing_ = false;
    // True while nghttp2 processes input and may be running callbacks.
    bool receiving_ = false;
    bool closed_ = false;
};

} // namespace

void serveHttp2(tcp::socket socket, std::string received, HttpServer &server, std::shared_ptr<ConnectionTicket> ticket) {
    // The object must already be owned by a shared pointer when run() starts, because run() and
    // the calls below it take weak and shared pointers to it. After this returns, the pending
    // handlers are what keep it alive.
    std::make_shared<Http2Session>(std::move(socket), std::move(received), server, std::move(ticket))->run();
}

} // namespace novarel::hub
