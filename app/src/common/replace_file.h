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
// content (or link) is then left as it was. The file's folder is made when missing.
void replaceFileContent(const QString &path, const QByteArray &bytes);

// The same for a file below `dataFolder`, which `path` must lie in. Every folder between the
// two is the data folder's own: one that is missing is made, and a symbolic link standing
// in place of one is replaced by a new folder (its target left alone) and logged, so that
// no link planted there takes the save outside the data folder. Anything else in the way
// fails the save. Links above `dataFolder` are the user's own and followed.
void replaceFileContent(const QString &dataFolder, const QString &path, const QByteArray &bytes);

} // namespace novarel
