#pragma once
// A location: a path with optional query parameters, as screens navigate by it.
#include <QString>
#include <QUrlQuery>

#include <cstdint>
#include <optional>

namespace novarel {

class Location {
public:
    Location() = default;
    // Parses "/path?a=1&b=x+y". "+" in a query decodes to a space, "%xx" as usual. A text
    // without a leading "/" gets one; "/" alone is kept as it is.
    static Location parse(const QString &text);

    const QString &path() const { return path_; }
    // The decoded value of a query parameter; none when absent.
    std::optional<QString> query(const QString &name) const;
    // The query parameter as a decimal integer; the fallback when absent or not an integer.
    std::int64_t queryInt(const QString &name, std::int64_t fallback) const;
    QString queryText(const QString &name) const { return query(name).value_or(QString()); }

    // Path and query as given (query re-encoded).
    QString toString() const;

private:
    QString path_;
    QList<std::pair<QString, QString>> items_;
};

} // namespace novarel
