#include "child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace novarel::hub {
namespace {

class PosixErrorPipe final : public ErrorPipe {
public:
    explicit PosixErrorPipe(int fd) : fd_(fd) {}
    ~PosixErrorPipe() override { ::close(fd_); }
    long read(char *buffer, std::size_t size) override {
        while (true) {
            const ssize_t n = ::read(fd_, buffer, size);
            if (n >= 0) return static_cast<long>(n);
            if (errno == EINTR) continue;
            return -1;
        }
    }

private:
    int fd_;
};

class PosixChild final : public ChildProcess {
public:
    explicit PosixChild(pid_t pid) : pid_(pid) {}
    ~PosixChild() override {
        if (reaped_) return;
        // A child that outlived the bounded wait is collected in the background so that
        // it does not stay a zombie.
        const pid_t pid = pid_;
        try {
            std::thread([pid] {
                while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
                }
            }).detach();
        } catch (const std::system_error &) {
        }
    }
    void terminate() override {
        if (!reaped_) ::kill(pid_, SIGKILL);
    }
    bool waitFor(std::chrono::milliseconds bound) override {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!reaped_) {
            const pid_t r = ::waitpid(pid_, nullptr, WNOHANG);
            if (r == pid_ || (r < 0 && errno == ECHILD)) {
                reaped_ = true;
                break;
            }
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return reaped_;
    }
    long id() const override { return pid_; }

private:
    pid_t pid_;
    bool reaped_ = false;
};

class PosixLauncher final : public ProcessLauncher {
public:
    std::variant<SpawnedProcess, std::string> spawn(const std::filesystem::path &program,
                                                   const std::string &arg) override {
        if (program.empty()) return std::string("the program path is empty");
        // Both ends close on exec, so no other child ever holds the pipe; the child gets the
        // write end as its descriptor 2 through dup2, which clears that flag on the copy.
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return osErrorText(errno);
        if (fds[1] <= STDERR_FILENO) {
            // Only when the service runs without a standard error stream; dup2 onto the
            // same descriptor would leave the close-on-exec flag set.
            const int moved = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 3);
            const int err = errno;
            ::close(fds[1]);
            if (moved < 0) {
                ::close(fds[0]);
                return osErrorText(err);
            }
            fds[1] = moved;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        // The engine gets its three standard streams and nothing else: a listening or client
        // socket that reached it would keep the service's port after the service ended.
        // This also covers a descriptor opened by another thread just before the spawn,
        // before it could be marked close-on-exec.
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        std::string programText = program.string();
        std::string argText = arg;
        char *argv[] = {programText.data(), argText.data(), nullptr};
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, programText.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            ::close(fds[0]);
            return osErrorText(rc);
        }
        return SpawnedProcess{std::make_unique<PosixChild>(pid), std::make_unique<PosixErrorPipe>(fds[0])};
    }
};

} // namespace

std::unique_ptr<ProcessLauncher> makeSystemLauncher() { return std::make_unique<PosixLauncher>(); }

std::filesystem::path ownExecutablePath() { return std::filesystem::read_symlink("/proc/self/exe"); }

bool isSameFile(const std::filesystem::path &a, const std::filesystem::path &b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

void fillRandom(std::span<unsigned char> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::getrandom(out.data() + done, out.size() - done, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        done += static_cast<std::size_t>(n);
    }
}

std::optional<std::string> nonAdministratorWriter(const std::filesystem::path &) { return std::nullopt; }

std::optional<std::string> registeringUser() { return std::nullopt; }

bool createSharedReadOnlyFile(const std::filesystem::path &path, const std::string &content,
                              const std::optional<std::string> &) {
    std::string tempName = path.string() + ".new-";
    unsigned char salt[8];
    fillRandom(salt);
    static constexpr char hex[] = "0123456789abcdef";
    for (unsigned char c : salt) {
        tempName.push_back(hex[c >> 4]);
        tempName.push_back(hex[c & 15]);
    }
    // Owner-only: on a POSIX build the app reading it runs under the helper's own account,
    // and the token must not reach anyone else.
    const int fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "create " + tempName);
    std::size_t written = 0;
    int err = 0;
    while (written < content.size()) {
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    ::close(fd);
    if (err != 0) {
        ::unlink(tempName.c_str());
        throw std::system_error(err, std::generic_category(), "write " + tempName);
    }
    // link() never replaces an existing file, so a concurrent first start keeps one token.
    const int linked = ::link(tempName.c_str(), path.c_str());
    err = errno;
    ::unlink(tempName.c_str());
    if (linked == 0) return true;
    if (err == EEXIST) return false;
    throw std::system_error(err, std::generic_category(), "create " + path.string());
}

std::string osErrorText(long code) {
    return std::string(std::strerror(static_cast<int>(code))) + " (os error " + std::to_string(code) + ")";
}

} // namespace novarel::hub
