#include "platform/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace novarel {

SingleInstanceLock::~SingleInstanceLock() {
    if (held()) ::close(static_cast<int>(handle_));
}

bool SingleInstanceLock::acquire(const std::string &utf8Path) {
    if (held()) return true;
    // A link planted at the name is never followed (the truncation below would empty its
    // target), and only a regular file serves as the lock.
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    // Emptied only once held, so a second instance never touches the holder's file.
    if (::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return false;
    }
    handle_ = fd;
    return true;
}

} // namespace novarel
