#include "common/replace_file.h"

#include "common/common_print.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <stdexcept>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <cstdio>
#include <unistd.h>
#endif

namespace novarel {

namespace {

[[noreturn]] void fail(const QString &path, const QString &why) {
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + why.toStdString());
}

} // namespace

void replaceFileContent(const QString &path, const QByteArray &bytes) {
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) fail(path, QStringLiteral("the folder cannot be created"));
    const bool link = info.isSymLink();

    QString written;
    {
        QTemporaryFile temporary(QDir(folder).filePath(info.fileName() + QStringLiteral(".XXXXXX")));
        if (!temporary.open()) fail(path, temporary.errorString());
        if (temporary.write(bytes) != bytes.size() || !temporary.flush()) fail(path, temporary.errorString());
#ifdef _WIN32
        if (const int fd = temporary.handle(); fd >= 0)
            FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
#else
        if (::fsync(temporary.handle()) != 0) fail(path, QStringLiteral("it cannot be flushed to disk"));
#endif
        written = temporary.fileName();
        // QTemporaryFile::close() keeps the file open, and Windows renames no open file: only
        // its end closes it, so the rename comes after this block.
        temporary.setAutoRemove(false);
    }
    // The rename replaces the name itself: a link there is swapped for the new file and its
    // target is left alone.
#ifdef _WIN32
    const bool renamed = MoveFileExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(written).utf16()),
                                     reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(info.absoluteFilePath()).utf16()),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    const bool renamed = std::rename(QFile::encodeName(written).constData(),
                                     QFile::encodeName(info.absoluteFilePath()).constData()) == 0;
#endif
    if (!renamed) {
        QFile::remove(written);
        fail(path, QStringLiteral("the new content cannot take the file's place"));
    }
    if (link) {
        commonPrint().log(QStringLiteral("A symbolic link stood in place of ") + path +
                              QStringLiteral("; it was replaced by the file and its target left unchanged"),
                          LogOptions{LogLevel::warning});
    }
}

} // namespace novarel
