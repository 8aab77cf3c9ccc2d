#pragma once

#include "l10n/message_table.h"

#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace novarel {

// The process-wide message lookup: the registered tables by locale name and the default
// locale that every lookup uses. Tables are added and never removed or replaced. Used on
// the UI thread only.
class MessageLookup {
public:
    // The default locale; reading it while unset sets it to "en_US".
    QString defaultLocale();
    void setDefaultLocale(const QString& name);

    bool isEmpty() const { return tables_.isEmpty(); }
    // Registered under exactly this name.
    bool hasTable(const QString& name) const { return tables_.contains(name); }

    // Registers the table that `find` gives for the name's canonical form under the name
    // and under its canonical form; a name that already has a table keeps it.
    void addLocale(const QString& name, const std::function<const MessageTable*(const QString&)>& find);

    // The text of a message in the default locale; the English text whenever the locale has
    // no table or its table has no entry for the name.
    QString message(const QString& english, const QString& name, const MessageArgs& args);

    // A count-dependent message: the default locale's entry when there is one, otherwise the
    // English `one` form for a count of exactly 1 and the `other` form for any other count.
    QString plural(qint64 count, const QString& one, const QString& other, const QString& name,
                   const MessageArgs& args);

    // The table that the default locale finds among the registered names, if any.
    const MessageTable* currentTable();

    // en_us and zh-cn give en_US and zh_CN; names shorter than five characters and names
    // whose language part is not two letters stay as they are.
    static QString canonicalizedLocale(const QString& name);
    // The language part alone, lower-cased: EN and en_US give en.
    static QString shortLocale(const QString& name);
    // The first of the name, its canonical form, its short form and their counterparts under
    // the renamed language codes for which `exists` holds; none when no candidate does.
    static std::optional<QString> verifiedLocale(const QString& name,
                                                 const std::function<bool(const QString&)>& exists);

private:
    std::optional<QString> defaultLocale_;
    QHash<QString, const MessageTable*> tables_;
    // The table found for the default locale until it or the tables change: a row of a live
    // list looks texts up at every paint.
    std::optional<const MessageTable*> current_;
};

// The lookup that the app's texts go through.
MessageLookup& messageLookup();

}  // namespace novarel
