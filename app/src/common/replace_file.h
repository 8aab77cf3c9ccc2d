#pragma once
// Writes a file whole by replacing its directory entry: the bytes go to a new file in the
// same folder, which is flushed to disk and renamed over the old name. A kill at any moment
// leaves the old content or the new, never a torn file.
//
// Unlike QSaveFile, a symbolic link standing at the name is replaced, never written
// through: a link planted in the data folder cannot make a save rewrite the file it points
// to. Such a link is logged.
#include <QByteArray>
#include <QString>

namespace novarel {

// Throws std::runtime_error with the reason when the file cannot be written; the old
// content (or link) is then left as it was.
void replaceFileContent(const QString &path, const QByteArray &bytes);

} // namespace novarel
