#pragma once
// The edits the list and map editors make, as plain operations on the edited values.
#include <QList>
#include <QPair>
#include <QString>

namespace novarel {

using MapEntries = QList<QPair<QString, QString>>;

// Adds at the end.
QStringList listAdd(QStringList items, const QString &value);
// Replaces the first item equal to `old` (nothing when there is none).
QStringList listEdit(QStringList items, const QString &old, const QString &value);
// Removes every occurrence of each value.
QStringList listDelete(QStringList items, const QStringList &values);
// Moves the item at `oldIndex` so it stands where `newIndex` pointed before the move: moving
// down, the removal shifts the target up by one (old < new: new - 1). Out-of-range indexes
// leave the list as it is.
QStringList listReorder(QStringList items, int oldIndex, int newIndex);

// Sets the entry of `key` in place when the key exists, else appends it.
MapEntries mapPut(MapEntries entries, const QString &key, const QString &value);
// Changes the entry of `oldKey` to `key`/`value` keeping its position; an entry already
// holding `key` elsewhere is dropped so keys stay unique.
MapEntries mapEdit(MapEntries entries, const QString &oldKey, const QString &key, const QString &value);
MapEntries mapDelete(MapEntries entries, const QStringList &keys);
MapEntries mapReorder(MapEntries entries, int oldIndex, int newIndex);

} // namespace novarel
