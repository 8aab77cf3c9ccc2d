/*
 * Turns text into its enciphered Base64 form and replaces or deletes files on disk. A stored write
 * passes through chained coroutines: the native library enciphers the bytes, the ciphertext is
 * encoded, and the file is touched only after both succeeded, so a failure leaves the old content.
 * The plain write helper enciphers nothing itself.
 */
#include "controller/profile_storage_codec.h"

#include "bridge/native_requests.h"
#include "common/utils.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include "common/replace_file.h"

#include <QSaveFile>

#include <stdexcept>

namespace novarel {

QCoro::Task<ByteString> ProfileStorageCodec::prepareStoredContent(std::string text) {
    ByteString plain(text.begin(), text.end());
    auto asking = nativeCrypto(Utils::id(), "encrypt", keyId, std::move(plain));
    auto sealed = co_await asking;
    co_return sealed;
}

QCoro::Task<std::string> ProfileStorageCodec::prepareStoredBase64(std::string text) {
    auto enciphering = prepareStoredContent(std::move(text));
    const ByteString sealed = co_await enciphering;
    const QByteArray bytes(reinterpret_cast<const char *>(sealed.data()), static_cast<qsizetype>(sealed.size()));
    co_return bytes.toBase64().toStdString();
}

QCoro::Task<void> ProfileStorageCodec::writeStored(QString path, std::string text, QString dataFolder) {
    auto enciphering = prepareStoredBase64(std::move(text));
    const std::string stored = co_await enciphering;
    safeWriteAsString(path, stored, dataFolder);
}

void safeWriteAsString(const QString &path, const std::string &text, const QString &dataFolder) {
    if (dataFolder.isEmpty()) replaceFileContent(path, QByteArray::fromStdString(text));
    else replaceFileContent(dataFolder, path, QByteArray::fromStdString(text));
}

void safeDelete(const QString &path) {
    // exists() follows links and is false for a dangling one, so isSymLink() is asked too;
    // otherwise such a link would stay behind.
    QFileInfo info(path);
    if (info.exists() || info.isSymLink()) QFile::remove(path);
}

} // namespace novarel
