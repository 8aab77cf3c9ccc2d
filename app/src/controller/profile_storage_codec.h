#pragma once
// The stored form of the texts the engine reads ("config.yaml" and the profile files): the
// UTF-8 text enciphered by the native library under the engine's key selector, then standard
// Base64 without line breaks. The app holds no key; the engine deciphers the file itself.
#include "bridge/wire/binary_codec.h"

#include <QCoroTask>
#include <QString>

#include <string>

namespace novarel {

class ProfileStorageCodec {
public:
    static constexpr const char *keyId = "cf-hbtimsy-csc";

    // The ciphertext of `text`. Throws NativeCryptoError when the library fails and
    // TimeoutError when it does not answer within 5 s.
    static QCoro::Task<ByteString> prepareStoredContent(std::string text);
    // Base64 of prepareStoredContent, with the same failures.
    static QCoro::Task<std::string> prepareStoredBase64(std::string text);

    // The stored form of `text` as the whole content of the file at `path`. Nothing is
    // written when enciphering fails. With `dataFolder`, the folders between it and the file
    // are its own (see replaceFileContent).
    static QCoro::Task<void> writeStored(QString path, std::string text, QString dataFolder = {});
};

// safeWriteAsString: `text` becomes the whole content of the file at `path`; missing
// folders are created. A new file in the same folder is renamed over the old one, so a crash
// leaves the old or the new content. Throws std::runtime_error with the system's reason.
// With `dataFolder`, the folders between it and the file are its own (see replaceFileContent).
void safeWriteAsString(const QString &path, const std::string &text, const QString &dataFolder = {});

// safeDelete: removes the file when it is there.
void safeDelete(const QString &path);

} // namespace novarel
