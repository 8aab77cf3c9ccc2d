#include "platform/single_instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace novarel {

SingleInstanceLock::~SingleInstanceLock() {
    if (held()) ::close(static_cast<int>(handle_));
}

bool SingleInstanceLock::acquire(const std::string &utf8Path) {
    if (held()) return true;
    const int fd = ::open(utf8Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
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
