/*
 * Splits a location text into a decoded path and an ordered list of decoded query parameters,
 * answers lookups on them and joins them into text again.
 */
#include "router/location.h"

#include <QUrl>

namespace novarel {

namespace {

QString decodeComponent(QString text) {
    // Plus signs go first, so an encoded plus survives: "a%2Bb+c" becomes "a+b c".
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

} // namespace

Location Location::parse(const QString &text) {
    Location location;
    QString rest = text.trimmed();
    // The fragment is cut before the query is looked for, so a "?" behind "#" starts no query.
    const qsizetype fragment = rest.indexOf(QLatin1Char('#'));
    if (fragment >= 0) rest.truncate(fragment);
    const qsizetype mark = rest.indexOf(QLatin1Char('?'));
    QString path = mark >= 0 ? rest.left(mark) : rest;
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    location.path_ = QUrl::fromPercentEncoding(path.toUtf8());
    if (mark < 0) return location;
    const QString query = rest.mid(mark + 1);
    // Splitting comes before decoding, so "%26" or "%3D" inside a value does not break it apart. A
    // part without "=" is kept as a name with an empty value.
    for (const QString &part : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = part.indexOf(QLatin1Char('='));
        const QString name = decodeComponent(eq >= 0 ? part.left(eq) : part);
        const QString value = eq >= 0 ? decodeComponent(part.mid(eq + 1)) : QString();
        location.items_.append({name, value});
    }
    return location;
}

std::optional<QString> Location::query(const QString &name) const {
    // The first occurrence decides, as a query map would keep it.
    for (const auto &[key, value] : items_)
        if (key == name) return value;
    return std::nullopt;
}

std::int64_t Location::queryInt(const QString &name, std::int64_t fallback) const {
    const auto text = query(name);
    if (!text) return fallback;
    bool ok = false;
    // Base 10 is fixed, so "010" reads as 10 and "0x10" gives the fallback, as does a number too
    // large for 64 bits.
    const qlonglong value = text->trimmed().toLongLong(&ok, 10);
    return ok ? static_cast<std::int64_t>(value) : fallback;
}

QString Location::toString() const {
    if (items_.isEmpty()) return path_;
    QUrlQuery query;
    for (const auto &[key, value] : items_) query.addQueryItem(key, value);
    return path_ + QLatin1Char('?') + query.toString(QUrl::FullyEncoded);
}

} // namespace novarel
