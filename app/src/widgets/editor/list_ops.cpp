/*
 * Computes the contents of a list, or of an ordered list of key/value pairs, after an add, edit,
 * delete or move. The functions take the container by value, change that copy and return it, so a
 * caller has to store the result for the edit to count. Both move functions share one template.
 */
#include "widgets/editor/list_ops.h"

namespace novarel {

namespace {

template <typename T>
QList<T> reorder(QList<T> items, int oldIndex, int newIndex) {
    const int n = static_cast<int>(items.size());
    // newIndex names a gap, not an item, so n is allowed and means the end.
    if (oldIndex < 0 || oldIndex >= n || newIndex < 0 || newIndex > n) return items;
    // With [a, b, c], moving 0 to 3 turns the target into 2: taking a leaves [b, c], and inserting
    // at 2 gives [b, c, a]. Moving 0 to 1 becomes 0 to 0 and changes nothing.
    if (oldIndex < newIndex) newIndex -= 1;
    if (oldIndex == newIndex) return items;
    T item = items.takeAt(oldIndex);
    items.insert(newIndex, std::move(item));
    return items;
}

} // namespace

QStringList listAdd(QStringList items, const QString &value) {
    items.append(value);
    return items;
}

QStringList listEdit(QStringList items, const QString &old, const QString &value) {
    const qsizetype i = items.indexOf(old);
    if (i >= 0) items[i] = value;
    return items;
}

QStringList listDelete(QStringList items, const QStringList &values) {
    items.removeIf([&values](const QString &v) { return values.contains(v); });
    return items;
}

QStringList listReorder(QStringList items, int oldIndex, int newIndex) { return reorder(std::move(items), oldIndex, newIndex); }

MapEntries mapPut(MapEntries entries, const QString &key, const QString &value) {
    for (auto &e : entries)
        if (e.first == key) {
            e.second = value;
            return entries;
        }
    entries.append({key, value});
    return entries;
}

MapEntries mapEdit(MapEntries entries, const QString &oldKey, const QString &key, const QString &value) {
    qsizetype at = -1;
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries[i].first == oldKey) {
            at = i;
            break;
        }
    // An unknown oldKey turns the edit into a put, which overwrites or appends.
    if (at < 0) return mapPut(std::move(entries), key, value);
    entries[at] = {key, value};
    // Going backwards keeps removals from shifting entries still to be visited, and at stays right
    // for as long as it can still match. Changing a to c with value 9 in a=1, b=2, c=3 gives c=9,
    // b=2.
    for (qsizetype i = entries.size() - 1; i >= 0; --i)
        if (i != at && entries[i].first == key) entries.removeAt(i);
    return entries;
}

MapEntries mapDelete(MapEntries entries, const QStringList &keys) {
    entries.removeIf([&keys](const QPair<QString, QString> &e) { return keys.contains(e.first); });
    return entries;
}

MapEntries mapReorder(MapEntries entries, int oldIndex, int newIndex) { return reorder(std::move(entries), oldIndex, newIndex); }

} // namespace novarel
