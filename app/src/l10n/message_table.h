#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>
#include <vector>

namespace novarel {

// One argument of a message: a text, or an integer written in plain decimal digits.
using MessageArg = std::variant<QString, qint64>;
using MessageArgs = QList<MessageArg>;

// The texts of one locale, by message key. An entry is either a fixed text or a form that
// joins fixed pieces and arguments; a count-dependent entry has a second form for a count
// of exactly one. Built once and never changed afterwards.
class MessageTable {
public:
    struct Piece {
        int arg = -1;  // index of the argument, or -1 for the fixed text
        QString text;
    };
    using Form = std::vector<Piece>;

    // A form in compact notation: the character U+0001 followed by one digit stands for the
    // argument of that index; everything else is fixed text.
    static Form parseForm(QStringView compact);

    void addText(const QString& key, const QString& text);
    void addForm(const QString& key, Form form);
    // Count-dependent: the first argument is the count; exactly 1 takes `one`.
    void addCountForms(const QString& key, Form one, Form other);

    bool contains(const QString& key) const { return entries_.contains(key); }
    QStringList keys() const { return entries_.keys(); }
    qsizetype size() const { return entries_.size(); }

    // The entry's text for these arguments; none when the key has no entry or the
    // arguments do not fit the entry.
    std::optional<QString> apply(const QString& key, const MessageArgs& args) const;

private:
    struct Entry {
        Form form;
        std::optional<Form> one;
    };
    QHash<QString, Entry> entries_;
};

QString formatMessageArg(const MessageArg& arg);

}  // namespace novarel
