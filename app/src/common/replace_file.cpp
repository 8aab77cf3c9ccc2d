#include "common/replace_file.h"

#include "common/common_print.h"
#include "common/unique_fd.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>
#include <utility>

#ifdef _WIN32
#include <QTemporaryFile>
#include <io.h>
#include <windows.h>
#else
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace novarel {

namespace {

[[noreturn]] void fail(const QString &path, const QString &why) {
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + why.toStdString());
}

void logReplacedLink(const QString &place, const QString &replacement) {
    commonPrint().log(QStringLiteral("A symbolic link stood in place of ") + place + QStringLiteral("; it was replaced by ") +
                          replacement + QStringLiteral(" and its target left unchanged"),
                      LogOptions{LogLevel::warning});
}

// Where the save goes: the folder taken as it is, the folders below it to walk, the file name.
struct Target {
    QString root;
    QStringList folders;
    QString fileName;
};

Target targetOf(const QString &dataFolder, const QString &path) {
    const QString root = QDir::cleanPath(QDir(dataFolder).absolutePath());
    const QString file = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (!file.startsWith(prefix) || file.size() == prefix.size())
        fail(path, QStringLiteral("it does not lie in ") + dataFolder);
    QStringList parts = file.mid(prefix.size()).split(QLatin1Char('/'));
    Target target{root, {}, parts.takeLast()};
    target.folders = parts;
    return target;
}

#ifdef _WIN32

// Checked by name before use: Windows offers no descriptor-relative open through Win32, so a
// link swapped in between the check and the rename is not caught here.
QString ownFolders(const Target &target, const QString &path) {
    QString current = target.root;
    if (!QDir().mkpath(current)) fail(path, QStringLiteral("the folder cannot be created"));
    for (const QString &name : target.folders) {
        current = QDir(current).filePath(name);
        const QFileInfo info(current);
        if (info.isSymLink() || info.isJunction()) {
            const auto native = QDir::toNativeSeparators(current);
            if (!RemoveDirectoryW(reinterpret_cast<const wchar_t *>(native.utf16())) && !QFile::remove(current))
                fail(path, QStringLiteral("the link at ") + current + QStringLiteral(" cannot be removed"));
            logReplacedLink(QStringLiteral("the folder ") + current, QStringLiteral("a new folder"));
        } else if (info.exists() && !info.isDir()) {
            fail(path, current + QStringLiteral(" is not a folder"));
        }
        if (!QFileInfo(current).isDir() && !QDir().mkdir(current))
            fail(path, QStringLiteral("the folder ") + current + QStringLiteral(" cannot be created"));
    }
    return current;
}

void replaceIn(const Target &target, const QString &path, const QByteArray &bytes) {
    const QString folder = ownFolders(target, path);
    const QString destination = QDir(folder).filePath(target.fileName);
    const bool link = QFileInfo(destination).isSymLink();
    QString written;
    {
        QTemporaryFile temporary(QDir(folder).filePath(target.fileName + QStringLiteral(".XXXXXX")));
        if (!temporary.open()) fail(path, temporary.errorString());
        if (temporary.write(bytes) != bytes.size() || !temporary.flush()) fail(path, temporary.errorString());
        if (const int fd = temporary.handle(); fd >= 0)
            FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
        written = temporary.fileName();
        // QTemporaryFile::close() keeps the file open, and Windows renames no open file: only
        // its end closes it, so the rename comes after this block.
        temporary.setAutoRemove(false);
    }
    // The rename replaces the name itself: a link there is swapped for the new file and its
    // target is left alone.
    const bool renamed = MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(written).utf16()),
                                     reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(destination).utf16()),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!renamed) {
        QFile::remove(written);
        fail(path, QStringLiteral("the new content cannot take the file's place"));
    }
    if (link) logReplacedLink(path, QStringLiteral("the file"));
}

#else

QString systemReason() { return QString::fromLocal8Bit(std::strerror(errno)); }

UniqueFd openRoot(const QString &root, const QString &path) {
    const QByteArray native = QFile::encodeName(root);
    UniqueFd folder(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 && errno == ENOENT && QDir().mkpath(root))
        folder = UniqueFd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) fail(path, QStringLiteral("the folder ") + root + QStringLiteral(" cannot be opened: ") + systemReason());
    return folder;
}

// The folder `name` inside `parent`, opened without following a link at any step, so that
// nothing swapped in between a check and the open is taken: a missing folder is made, a link
// is removed and a folder made in its place.
UniqueFd openOwnFolder(const UniqueFd &parent, const QString &name, const QString &shown, const QString &path) {
    const QByteArray native = QFile::encodeName(name);
    // Each round settles one change (made, or a link removed); a name that keeps changing
    // under us is somebody racing the save.
    for (int round = 0; round < 6; ++round) {
        UniqueFd folder(::openat(parent.get(), native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() >= 0) return folder;
        if (errno == ENOENT) {
            if (::mkdirat(parent.get(), native.constData(), 0777) != 0 && errno != EEXIST)
                fail(path, QStringLiteral("the folder ") + shown + QStringLiteral(" cannot be created: ") + systemReason());
            continue;
        }
        if (errno != ELOOP && errno != ENOTDIR)
            fail(path, QStringLiteral("the folder ") + shown + QStringLiteral(" cannot be opened: ") + systemReason());
        struct stat status {};
        if (::fstatat(parent.get(), native.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) continue;
            fail(path, shown + QStringLiteral(": ") + systemReason());
        }
        if (!S_ISLNK(status.st_mode)) fail(path, shown + QStringLiteral(" is not a folder"));
        if (::unlinkat(parent.get(), native.constData(), 0) != 0 && errno != ENOENT)
            fail(path, QStringLiteral("the link at ") + shown + QStringLiteral(" cannot be removed: ") + systemReason());
        logReplacedLink(QStringLiteral("the folder ") + shown, QStringLiteral("a new folder"));
    }
    fail(path, QStringLiteral("the folder ") + shown + QStringLiteral(" keeps changing"));
}

QByteArray temporaryName(const QString &fileName) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray name = QFile::encodeName(fileName) + '.';
    for (int i = 0; i < 8; ++i) name += letters[QRandomGenerator::global()->bounded(int(sizeof letters) - 1)];
    return name;
}

bool writeAll(int fd, const QByteArray &bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

// Every step is taken relative to the open folder, so the folder that receives the new file
// is the one the rename replaces the name in, whatever happens to the names above it.
void replaceIn(const Target &target, const QString &path, const QByteArray &bytes) {
    UniqueFd folder = openRoot(target.root, path);
    QString shown = target.root;
    for (const QString &name : target.folders) {
        shown = QDir(shown).filePath(name);
        folder = openOwnFolder(folder, name, shown, path);
    }

    QByteArray temporary;
    UniqueFd file;
    for (int attempt = 0; attempt < 16 && file.get() < 0; ++attempt) {
        temporary = temporaryName(target.fileName);
        file = UniqueFd(::openat(folder.get(), temporary.constData(),
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0 && errno != EEXIST) break;
    }
    if (file.get() < 0) fail(path, QStringLiteral("no new file can be made beside it: ") + systemReason());
    const auto discard = [&] { ::unlinkat(folder.get(), temporary.constData(), 0); };
    if (!writeAll(file.get(), bytes)) {
        const QString reason = systemReason();
        discard();
        fail(path, reason);
    }
    if (::fsync(file.get()) != 0) {
        discard();
        fail(path, QStringLiteral("it cannot be flushed to disk"));
    }
    file = UniqueFd();

    const QByteArray name = QFile::encodeName(target.fileName);
    struct stat status {};
    const bool link = ::fstatat(folder.get(), name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode);
    // The rename replaces the name itself: a link there is swapped for the new file and its
    // target is left alone.
    if (::renameat(folder.get(), temporary.constData(), folder.get(), name.constData()) != 0) {
        discard();
        fail(path, QStringLiteral("the new content cannot take the file's place"));
    }
    if (link) logReplacedLink(path, QStringLiteral("the file"));
}

#endif

} // namespace

void replaceFileContent(const QString &path, const QByteArray &bytes) {
    const QFileInfo info(path);
    replaceIn(Target{QDir::cleanPath(info.absolutePath()), {}, info.fileName()}, path, bytes);
}

void replaceFileContent(const QString &dataFolder, const QString &path, const QByteArray &bytes) {
    replaceIn(targetOf(dataFolder, path), path, bytes);
}

} // namespace novarel
