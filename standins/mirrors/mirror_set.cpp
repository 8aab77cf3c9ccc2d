/*
 * Runs local HTTPS servers, each on its own loopback address, that serve one shared document or
 * misbehave as a script tells them. A script is parsed into a listener kind, which decides what
 * accepts connections, and a list of behaviours that successive requests step through. Changing a
 * script stops the listener, swaps the script and starts again on the same port, so URLs already
 * handed out stay valid. Stopping first raises a generation counter that wakes stalled handlers,
 * because the server threads are joined next. The document sits behind one mutex and is copied for
 * each request.
 */
#include "mirror_set.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <sstream>
#include <thread>

namespace novarel::mirrors {

namespace {

using namespace std::chrono_literals;

constexpr const char *documentPath = "/novarel_v1.json";
constexpr auto stallCap = 10min; // a stall ends at the latest then, so no thread hangs forever
// The constructor's error message spells this number out, so the two have to change together.
constexpr int maxMirrors = 16;
constexpr std::size_t endlessCap = std::size_t(1) << 30; // what endless_body and huge_length send at most

// One scripted answer. Only status reads code and only slowBody reads ms; the other kinds leave
// both at their defaults.
struct Behaviour {
    enum Kind { ok, status, stallHeaders, stallBody, slowBody, dropBody, badBase64, emptyBody, endlessBody, hugeLength } kind = ok;
    int code = 200;
    int ms = 0;
};

// https and untrusted both run the HTTP server and differ only in the certificate shown. reset and
// stallTls use RawListener instead, so no request is ever parsed for them.
enum class ListenerKind { https, untrusted, reset, stallTls };

// items must never be empty, because nextBehaviour indexes with size() - 1. parseScript keeps
// this: it rejects empty scripts, and a script that only names a listener keeps the single default
// item.
struct Script {
    ListenerKind listener = ListenerKind::https;
    std::vector<Behaviour> items{Behaviour{}};
};

// The parameter is unsigned char because isspace is undefined for negative values. A string of
// spaces is emptied by the first erase, and the second then does nothing.
std::string trim(std::string s) {
    auto notSpace = [](unsigned char c) { return !std::isspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

Behaviour parseBehaviour(const std::string &item) {
    if (item == "ok") return {};
    if (item == "stall_headers") return {Behaviour::stallHeaders};
    if (item == "stall_body") return {Behaviour::stallBody};
    if (item == "drop_body") return {Behaviour::dropBody};
    if (item == "bad_base64") return {Behaviour::badBase64};
    if (item == "empty_body") return {Behaviour::emptyBody};
    if (item == "endless_body") return {Behaviour::endlessBody};
    if (item == "huge_length") return {Behaviour::hugeLength};
    // Index 9 is the place just after the word, so "slow_body:1000" has its colon there and its
    // number from index 10. A bare "slow_body" means 3000 ms, and "slow_bodyx" is refused.
    if (item.rfind("slow_body", 0) == 0) {
        int ms = 3000;
        if (item.size() > 9) {
            if (item[9] != ':') throw MirrorError("unknown mirror behaviour \"" + item + "\"");
            try {
                ms = std::stoi(item.substr(10));
            } catch (const std::exception &) {
                throw MirrorError("slow_body needs a number of milliseconds: \"" + item + "\"");
            }
            if (ms < 0 || ms > 600000) throw MirrorError("slow_body milliseconds out of range: \"" + item + "\"");
        }
        return {Behaviour::slowBody, 200, ms};
    }
    // Exactly three digits from 100 to 599 make a status answer. "099" or "600" falls through to
    // the error below.
    if (item.size() == 3 && std::all_of(item.begin(), item.end(), ::isdigit)) {
        const int code = std::stoi(item);
        if (code >= 100 && code <= 599) return {Behaviour::status, code};
    }
    throw MirrorError("unknown mirror behaviour \"" + item + "\"");
}

// Splits at commas and ignores blank items, so "ok, ,503" gives two behaviours. All errors are
// thrown before anything is returned, so a caller never sees half a script.
Script parseScript(const std::string &text) {
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        item = trim(item);
        if (!item.empty()) items.push_back(item);
    }
    if (items.empty()) throw MirrorError("an empty mirror script");
    Script script;
    if (items.size() == 1) {
        if (items[0] == "reset") script.listener = ListenerKind::reset;
        else if (items[0] == "stall_tls") script.listener = ListenerKind::stallTls;
        else if (items[0] == "untrusted") script.listener = ListenerKind::untrusted;
        if (script.listener != ListenerKind::https) return script;
    }
    // Removes the default ok, which would otherwise be answered ahead of the script's first item.
    script.items.clear();
    for (const auto &item : items) {
        // A listener word on its own has already returned above, so one found here stands beside
        // other items. It cannot be mixed with them, as the listener is chosen once per script and
        // not per request.
        if (item == "reset" || item == "stall_tls" || item == "untrusted")
            throw MirrorError("\"" + item + "\" must be a mirror's whole script");
        script.items.push_back(parseBehaviour(item));
    }
    return script;
}

// A plain listener for what an HTTP server cannot do on purpose: reset connections, or
// accept them and never read.
class RawListener {
public:
    // Binds in the caller's thread so that failures throw here. A destructor does not run for a
    // constructor that throws, so the socket is closed by hand on that path. hits is kept by
    // reference and must outlive this object.
    RawListener(const std::string &address, std::uint16_t port, bool reset, std::atomic<int> &hits) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw MirrorError("cannot create a socket");
        // As the HTTP server's sockets have them, so the port can change hands at once.
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        ::inet_pton(AF_INET, address.c_str(), &addr.sin_addr);
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0) {
            // Copied before close, which may overwrite errno.
            const std::string reason = std::strerror(errno);
            ::close(fd_);
            throw MirrorError("cannot listen on " + address + ":" + std::to_string(port) + ": " + reason);
        }
        thread_ = std::thread([this, reset, &hits] { run(reset, hits); });
    }
    // The join comes before any close because run still uses fd_ and held_ until it ends.
    ~RawListener() {
        stop_ = true;
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(fd_);
    }

private:
    void run(bool reset, std::atomic<int> &hits) {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 20 ms limit lets the loop look at stop_ regularly, so the destructor is not held
            // up when no client connects.
            if (::poll(&p, 1, 20) <= 0) continue;
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Counts connections, since nothing is read here; under the HTTPS server the same
            // counter counts requests for the document.
            ++hits;
            if (reset) {
                linger hard{1, 0}; // close with RST instead of FIN
                ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(client);
            } else {
                // Left open and unread, so the client's TLS handshake gets no answer until the
                // listener is destroyed. Closing it here would end the stall at once.
                held_.push_back(client);
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::vector<int> held_;
    std::thread thread_;
};

} // namespace

// One address with its current script and whichever listener that script needs; at most one of
// server_ and raw_ is set. The PKI and the document mutex are held by reference and must outlive
// the mirror.
class Mirror {
public:
    Mirror(int index, const TestPki &pki, std::shared_ptr<std::string> document, std::mutex &documentMutex)
        : address_("127.0.0." + std::to_string(index)), pki_(pki), document_(std::move(document)),
          documentMutex_(documentMutex) {
        startListener();
    }
    ~Mirror() { stopListener(); }

    std::uint16_t port() const { return port_; }
    const std::string &address() const { return address_; }
    int hits() const { return hits_; }
    std::int64_t sentBytes() const { return sent_; }

    void setScript(const std::string &text) {
        // Parsed first, so a bad script throws while the old one is still being served.
        Script parsed = parseScript(text);
        stopListener();
        {
            std::lock_guard lock(mutex_);
            script_ = std::move(parsed);
            // The new script starts from its first item. The hit and byte counters carry on across
            // script changes.
            next_ = 0;
        }
        startListener();
    }

private:
    // Each request takes the next item and the last one repeats: "ok,503" answers ok once and 503
    // from then on. The generation is read under the same lock, so a script change that comes
    // before the handler begins to wait still counts as a release.
    std::pair<Behaviour, std::uint64_t> nextBehaviour() {
        std::lock_guard lock(mutex_);
        ++hits_;
        const auto &items = script_.items;
        Behaviour b = items[std::min(next_, items.size() - 1)];
        ++next_;
        return {b, generation_};
    }

    // Waits until the script changes or the set stops, or `duration` passes; answers
    // whether it was released.
    bool waitReleased(std::uint64_t generation, std::chrono::milliseconds duration) {
        std::unique_lock lock(mutex_);
        return released_.wait_for(lock, duration, [&] { return generation_ != generation; });
    }

    // Returns a copy, so a response under way keeps its text and length when setDocument replaces
    // the document.
    std::string document() const {
        std::lock_guard lock(documentMutex_);
        return *document_;
    }

    // The content providers set here run after this function has returned, so they capture the
    // document copy by shared pointer and the rest by value. Capturing this is sound because
    // stopListener joins the server before the mirror goes away.
    void serve(httplib::Response &res) {
        auto [b, generation] = nextBehaviour();
        auto doc = std::make_shared<std::string>(document());
        switch (b.kind) {
        case Behaviour::ok:
            res.set_content(*doc, "application/json");
            return;
        case Behaviour::status:
            res.status = b.code;
            res.set_content("mirror answered " + std::to_string(b.code) + "\n", "text/plain");
            return;
        case Behaviour::badBase64:
            res.set_content("%%%", "application/json");
            return;
        case Behaviour::emptyBody:
            res.set_content("", "application/json");
            return;
        case Behaviour::stallHeaders:
            // Headers go out only once the handler returns, so waiting here holds them back. The
            // 503 is set after a release and after the cap alike.
            waitReleased(generation, stallCap);
            res.status = 503;
            return;
        case Behaviour::stallBody:
        case Behaviour::dropBody: {
            const bool drop = b.kind == Behaviour::dropBody;
            // The full size is announced but only half is sent. For 1000 bytes, the first call
            // writes 500; the next arrives with offset 500 and returns false, at once for
            // drop_body or after the stall for stall_body, and the connection ends short.
            res.set_content_provider(doc->size(), "application/json",
                                     [this, doc, generation, drop](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                         const std::size_t half = doc->size() / 2;
                                         if (offset < half) return sink.write(doc->data(), half);
                                         if (!drop) waitReleased(generation, stallCap);
                                         return false;
                                     });
            return;
        }
        case Behaviour::endlessBody:
        case Behaviour::hugeLength: {
            // Base64 letters, so only the size can be wrong; the writes end when the reader
            // closes (or at the cap, so no thread writes forever).
            auto piece = std::make_shared<std::string>(64 * 1024, 'Q');
            // offset is the number of bytes already sent, so 64 KiB pieces reach the cap after
            // 16384 writes. sent_ grows only after a write succeeds, and no other behaviour adds
            // to it.
            auto provide = [this, piece](std::size_t offset, httplib::DataSink &sink) {
                if (offset >= endlessCap) {
                    sink.done();
                    return true;
                }
                if (!sink.write(piece->data(), piece->size())) return false;
                sent_ += static_cast<std::int64_t>(piece->size());
                return true;
            };
            if (b.kind == Behaviour::endlessBody) {
                // Not a type the server compresses: the count is what went on the wire.
                res.set_chunked_content_provider("application/octet-stream", provide);
            } else {
                res.set_content_provider(endlessCap, "application/octet-stream",
                                         [provide](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                             return provide(offset, sink);
                                         });
            }
            return;
        }
        case Behaviour::slowBody: {
            constexpr std::size_t pieces = 20;
            // No pause precedes the first piece, so 3000 ms gives 19 pauses of 150 ms, 2850 ms in
            // all. Fewer than 20 bytes make fewer pieces and finish sooner.
            const auto pause = std::chrono::milliseconds(b.ms / static_cast<int>(pieces));
            res.set_content_provider(
                doc->size(), "application/json",
                [this, doc, generation, pause](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                    // Rounded up so that 20 pieces always suffice: 1001 bytes go as 19 pieces of
                    // 51 and a last one of 32. The minimum with length below keeps that last write
                    // inside the document.
                    const std::size_t piece = std::max<std::size_t>(1, (doc->size() + pieces - 1) / pieces);
                    if (offset > 0 && waitReleased(generation, pause)) return false;
                    return sink.write(doc->data() + offset, std::min(piece, length));
                });
            return;
        }
        }
    }

    // A raw listener always gets a real port, because the constructor starts with the default
    // script, whose HTTPS listener picks one. Binding is done before the thread starts, so its
    // failures reach the caller.
    void startListener() {
        ListenerKind kind;
        {
            std::lock_guard lock(mutex_);
            kind = script_.listener;
        }
        if (kind == ListenerKind::reset || kind == ListenerKind::stallTls) {
            raw_ = std::make_unique<RawListener>(address_, port_, kind == ListenerKind::reset, hits_);
            return;
        }
        const Identity &id = kind == ListenerKind::untrusted ? pki_.untrusted() : pki_.trusted();
        server_ = std::make_unique<httplib::SSLServer>(id.cert.get(), id.key.get());
        if (!server_->is_valid()) throw MirrorError("the mirror's TLS context cannot be made");
        // One request per connection, so no idle kept-alive connection delays a stop.
        server_->set_keep_alive_max_count(1);
        // A connection that sends nothing holds a worker only briefly, so a script change
        // (which waits for the workers) stays quick.
        server_->set_read_timeout(1, 0);
        server_->Get(documentPath, [this](const httplib::Request &, httplib::Response &res) { serve(res); });
        // Only the first start takes a free port; later ones must get the same port back, as it is
        // part of the published URL.
        if (port_ == 0) {
            const int port = server_->bind_to_any_port(address_);
            if (port <= 0) throw MirrorError("cannot listen on " + address_);
            port_ = static_cast<std::uint16_t>(port);
        } else if (!server_->bind_to_port(address_, port_)) {
            throw MirrorError("cannot listen again on " + address_ + ":" + std::to_string(port_));
        }
        thread_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
        // The library's stop() has an effect only once the server is running, so a stop right
        // after the start could be lost. The wait is limited to 1000 rounds of 2 ms, about two
        // seconds.
        for (int i = 0; i < 1000 && !server_->is_running(); ++i) std::this_thread::sleep_for(2ms);
    }

    // The generation must rise before the server is stopped: the join waits for the handlers, and
    // a stalled one would otherwise hold it for up to stallCap. Once this returns, no handler of
    // the old script is running.
    void stopListener() {
        {
            std::lock_guard lock(mutex_);
            ++generation_; // releases every stall of the old script
        }
        released_.notify_all();
        raw_.reset();
        if (server_) {
            server_->stop();
            // The thread is missing if an earlier start failed while binding. The server is
            // destroyed only after the join, as the thread uses it through a bare pointer.
            if (thread_.joinable()) thread_.join();
            server_.reset();
        }
    }

    std::string address_;
    const TestPki &pki_;
    std::shared_ptr<std::string> document_;
    std::mutex &documentMutex_;
    // 0 until the first bind, then fixed for the mirror's life.
    std::uint16_t port_ = 0;
    // Atomic because server threads raise it while hits() reads it without the mutex.
    std::atomic<int> hits_{0};
    std::atomic<std::int64_t> sent_{0};

    std::mutex mutex_; // guards script_, next_, generation_
    std::condition_variable released_;
    Script script_;
    std::size_t next_ = 0;
    std::uint64_t generation_ = 0;

    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::unique_ptr<RawListener> raw_;
};

namespace {
std::mutex &documentMutex() {
    static std::mutex m;
    return m;
}
} // namespace

// Identities are set up for maxMirrors whatever count is. All mirrors share one document pointer,
// so a single setDocument reaches every one of them.
MirrorSet::MirrorSet(int count, std::string document)
    : pki_(maxMirrors), document_(std::make_shared<std::string>(std::move(document))) {
    if (count < 1 || count > maxMirrors) throw MirrorError("between 1 and 16 mirrors");
    for (int i = 1; i <= count; ++i) mirrors_.push_back(std::make_unique<Mirror>(i, pki_, document_, documentMutex()));
}

// Defaulted here, after Mirror's definition, because destroying the owned mirrors needs the
// complete type.
MirrorSet::~MirrorSet() = default;

// Mirrors are numbered from 1, matching the last part of their address: mirror 2 is element 1 and
// listens on 127.0.0.2.
Mirror &MirrorSet::at(int i) const {
    if (i < 1 || i > size()) throw MirrorError("no mirror " + std::to_string(i));
    return *mirrors_[static_cast<std::size_t>(i - 1)];
}

std::string MirrorSet::url(int i) const {
    const Mirror &m = at(i);
    return "https://" + m.address() + ":" + std::to_string(m.port()) + documentPath;
}

std::vector<std::string> MirrorSet::urls() const {
    std::vector<std::string> all;
    for (int i = 1; i <= size(); ++i) all.push_back(url(i));
    return all;
}

std::uint16_t MirrorSet::port(int i) const { return at(i).port(); }

void MirrorSet::setScript(int i, const std::string &script) { at(i).setScript(script); }

// Replaces the text inside the shared string and not the pointer, since each mirror holds its own
// copy of that pointer.
void MirrorSet::setDocument(std::string document) {
    std::lock_guard lock(documentMutex());
    *document_ = std::move(document);
}

int MirrorSet::hits(int i) const { return at(i).hits(); }

std::int64_t MirrorSet::sentBytes(int i) const { return at(i).sentBytes(); }

// Ends every line with a newline, the last included: 10 characters at width 4 give lines of 4, 4
// and 2, 13 characters in all, as reserved. width must not be 0, as it is both divisor and step.
// Empty input gives empty output.
std::string wrapBase64(const std::string &base64, std::size_t width) {
    std::string out;
    out.reserve(base64.size() + base64.size() / width + 1);
    for (std::size_t i = 0; i < base64.size(); i += width) {
        out.append(base64, i, width);
        out.push_back('\n');
    }
    return out;
}

} // namespace novarel::mirrors
