/*
 * Runs the real helper service as a child process and talks HTTP to it over loopback. The
 * constructor spawns the program and, when asked for port 0, learns the actual port from its first
 * output line; the destructor ends the child unless its exit was already collected. A client then
 * sends raw request text, mostly put together by the free functions, and parses the replies. Those
 * functions read the token from the file beside the test program, so that file has to exist before
 * a valid request is built.
 */
#include "service_process.h"

#include "routes.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace novarel::hub::test {
namespace asio = boost::asio;
namespace http = boost::beast::http;

std::string ServiceProcess::testbin() { return NOVAREL_HELPER_TESTBIN; }

std::string ServiceProcess::enginePath() { return testbin() + "/NovarelCore.exe"; }

// Read anew on each call, in binary so that line endings survive. A file that cannot be opened
// gives an empty string, not an error.
std::string ServiceProcess::token() {
    std::ifstream in(testbin() + "/NovarelHelperService.token", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

ServiceProcess::ServiceProcess(std::uint16_t port) : port_(port) {
    int out[2], err[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made on descriptors
    // 1 and 2 do not carry the flag and stay open.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::string program = testbin() + "/NovarelHelperService";
    std::string flag = "--test-port";
    std::string portText = std::to_string(port);
    char *argv[] = {program.data(), flag.data(), portText.data(), nullptr};
    // posix_spawn returns its error number directly and leaves errno out of it, hence the check of
    // rc.
    const int rc = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
    // The parent's write ends are closed next; while it held them, reading would not reach end of
    // file after the service exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    stderrFd_ = err[0];
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start the service");
    }
    // Only port 0 waits for the announcement. With a fixed port the constructor returns at once,
    // and the service may not be listening yet.
    if (port == 0) {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            // Short waits of 100 ms let the loop look at its ten-second deadline even when the
            // service stays silent.
            if (::poll(&p, 1, 100) <= 0) continue;
            char c[256];
            const ssize_t n = ::read(out[0], c, sizeof c);
            if (n <= 0) break;
            line.append(c, static_cast<std::size_t>(n));
        }
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) {
            ::close(out[0]);
            throw std::runtime_error("the service did not announce its port: " + line + errorOutput());
        }
        // stoi stops at the line feed, so "40123\n" gives 40123.
        port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    }
    ::close(out[0]);
}

ServiceProcess::~ServiceProcess() {
    // Once the exit has been collected, the system may give the process id to another process, so
    // it must not be signalled any more.
    if (!exited_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    ::close(stderrFd_);
}

// Returns the exit code, 128 plus the signal number if a signal ended it (137 for SIGKILL), or -1
// if it still runs when the bound is over. Success collects the child, so a later call has nothing
// left to wait for.
int ServiceProcess::waitForExit(std::chrono::milliseconds bound) {
    int status = 0;
    const bool ended = waitUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, bound);
    if (!ended) return -1;
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Gathers what has been written until 200 ms pass in silence or the pipe ends. It takes the text
// out of the pipe, so a second call returns only newer output.
std::string ServiceProcess::errorOutput() {
    std::string text;
    while (true) {
        pollfd p{stderrFd_, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0) break;
        char c[1024];
        const ssize_t n = ::read(stderrFd_, c, sizeof c);
        if (n <= 0) break;
        text.append(c, static_cast<std::size_t>(n));
    }
    return text;
}

Client::Client(std::uint16_t port) : socket_(io_) {
    socket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
    // Every read of the tests is bounded.
    timeval tv{10, 0};
    ::setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void Client::send(const std::string &raw) { asio::write(socket_, asio::buffer(raw)); }

Response Client::read() {
    Response response;
    // buffer_ outlives the call because a read may take in the start of the next response on the
    // same connection.
    http::read(socket_, buffer_, response);
    return response;
}

Response Client::readHead() {
    http::response_parser<http::string_body> parser;
    // A reply to HEAD may state a Content-Length without sending a body; without skip the parser
    // would wait for those bytes.
    parser.skip(true);
    http::read(socket_, buffer_, parser);
    return parser.release();
}

Response Client::exchange(const std::string &raw) {
    send(raw);
    return read();
}

bool Client::closedByPeer() {
    char c;
    boost::system::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(&c, 1), ec);
    // A received byte means the connection is open, and that byte is lost to later reads.
    return n == 0 && (ec == asio::error::eof || ec == asio::error::connection_reset);
}

// extraHeaders goes in as it stands, so each header in it must end with CR LF. The search for
// Authorization is case-sensitive: a lower-case one does not keep the valid header from being
// added. A POST without a body still states a length of 0.
std::string request(const std::string &method, const std::string &target, const std::string &body,
                    const std::string &extraHeaders) {
    std::string raw = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders;
    if (extraHeaders.find("Authorization:") == std::string::npos)
        raw += "Authorization: " + tokenAuthorization(ServiceProcess::token()) + "\r\n";
    if (!body.empty() || method == "POST") raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return raw + "\r\n" + body;
}

// Only the token is escaped; path and arg must already be valid inside a JSON string.
std::string startBody(const std::string &path, const std::string &arg, const std::string &token) {
    std::string escapedToken;
    for (char c : token) {
        if (c == '\n') escapedToken += "\\n";
        else if (c == '\r') escapedToken += "\\r";
        else if (c == '"' || c == '\\') escapedToken += std::string("\\") + c;
        else escapedToken += c;
    }
    return R"({"path":")" + path + R"(","arg":")" + arg + R"(","token":")" + escapedToken + "\"}";
}

bool processAlive(long pid) {
    if (::kill(static_cast<pid_t>(pid), 0) != 0) return false;
    // A zombie has ended too.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The state letter follows the program name in parentheses, and that name may itself hold a
    // ")", so the last one counts: in "7 (a) b) Z 1" the letter is two places after it. Text that
    // cannot be read counts as alive.
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || text[close + 2] != 'Z';
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        // Tested before the deadline, so even a bound of zero gives the condition one try.
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace novarel::hub::test
