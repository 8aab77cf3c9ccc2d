#include "platform/single_instance_lock.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace novarel {

SingleInstanceLock::~SingleInstanceLock() {
    if (held()) ::close(static_cast<int>(handle_));
}

namespace {

// Whether something that is not a regular file lies at the name itself (a link is not
// followed to tell).
bool otherThanRegularFileAt(const std::string &path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

} // namespace

bool SingleInstanceLock::acquire(const std::string &utf8Path) {
    if (held()) return true;
    auto refuse = [this](Refusal why, int fd) {
        if (fd >= 0) ::close(fd);
        refusal_ = why;
        return false;
    };
    // A link planted at the name is never followed (the truncation below would empty its
    // target), and only a regular file serves as the lock.
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return refuse(otherThanRegularFileAt(utf8Path) ? Refusal::notRegularFile : Refusal::failed, -1);
    struct stat info {};
    if (::fstat(fd, &info) != 0) return refuse(Refusal::failed, fd);
    if (!S_ISREG(info.st_mode)) return refuse(Refusal::notRegularFile, fd);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return refuse(errno == EWOULDBLOCK ? Refusal::heldElsewhere : Refusal::failed, fd);
    // Emptied only once held, so a second instance never touches the holder's file.
    if (::ftruncate(fd, 0) != 0) return refuse(Refusal::failed, fd);
    handle_ = fd;
    refusal_ = Refusal::none;
    return true;
}

} // namespace novarel
