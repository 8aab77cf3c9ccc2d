/*
 * Turns a message name and its arguments into text for the default locale, or into the English
 * text that the caller passes along. Tables are registered by locale name first; a lookup then
 * searches those names for the default locale through verifiedLocale and keeps the result in
 * current_. Registering a table or setting the default locale clears current_, so the next lookup
 * searches again.
 */
#include "l10n/message_lookup.h"

#include <algorithm>

namespace novarel {

namespace {

// Language codes that were renamed, in both directions, so that a table registered under
// either name is found.
QString languageAlias(const QString& name) {
    static const QHash<QString, QString> aliases{
        {QStringLiteral("iw"), QStringLiteral("he")},  {QStringLiteral("he"), QStringLiteral("iw")},
        {QStringLiteral("fil"), QStringLiteral("tl")}, {QStringLiteral("tl"), QStringLiteral("fil")},
        {QStringLiteral("id"), QStringLiteral("in")},  {QStringLiteral("in"), QStringLiteral("id")},
        {QStringLiteral("no"), QStringLiteral("nb")},  {QStringLiteral("nb"), QStringLiteral("no")},
    };
    return aliases.value(name, name);
}

}  // namespace

QString MessageLookup::defaultLocale() {
    if (!defaultLocale_) defaultLocale_ = QStringLiteral("en_US");
    return *defaultLocale_;
}

void MessageLookup::setDefaultLocale(const QString& name) {
    defaultLocale_ = name;
    current_.reset();
}

void MessageLookup::addLocale(const QString& name,
                              const std::function<const MessageTable*(const QString&)>& find) {
    if (hasTable(name)) return;
    const QString canonical = canonicalizedLocale(name);
    if (const MessageTable* table = find(canonical)) {
        tables_.insert(name, table);
        tables_.insert(canonical, table);
        // An earlier search that found nothing may succeed with the new names, so its kept result
        // must go.
        current_.reset();
    }
}

const MessageTable* MessageLookup::currentTable() {
    if (tables_.isEmpty()) return nullptr;
    // An empty current_ means not searched yet; a null pointer inside it means searched without a
    // match, so a miss is not searched for again at each text.
    if (!current_) {
        const auto verified =
            verifiedLocale(defaultLocale(), [this](const QString& candidate) { return hasTable(candidate); });
        current_ = verified ? tables_.value(*verified) : nullptr;
    }
    return *current_;
}

QString MessageLookup::message(const QString& english, const QString& name, const MessageArgs& args) {
    if (const MessageTable* table = currentTable()) {
        if (auto text = table->apply(name, args)) return *text;
    }
    return english;
}

// `count` chooses only between the English forms. A count-dependent table entry reads the first of
// `args` instead, so the caller must put the same number there. `one` and `other` are returned
// unchanged, with any number already filled in.
QString MessageLookup::plural(qint64 count, const QString& one, const QString& other, const QString& name,
                              const MessageArgs& args) {
    if (const MessageTable* table = currentTable()) {
        if (auto text = table->apply(name, args)) return *text;
    }
    // The English forms follow the English rule whatever the current locale: only a count of
    // exactly one reads as the singular form, which spells out the digit 1 itself.
    return count == 1 ? one : other;
}

QString MessageLookup::canonicalizedLocale(const QString& name) {
    if (name.size() < 5) return name;
    if (name[2] != u'-' && name[2] != u'_') return name;
    QString region = name.mid(3);
    // Up to three characters are upper-cased and longer parts keep their case: zh-cn gives zh_CN,
    // zh-Hant gives zh_Hant.
    if (region.size() <= 3) region = region.toUpper();
    return name.left(2) + u'_' + region;
}

QString MessageLookup::shortLocale(const QString& name) {
    // A plain scan: compiling a pattern for this cost a tenth of a millisecond a call at start.
    const auto separator = std::find_if(name.cbegin(), name.cend(),
                                        [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_'); });
    return name.left(separator - name.cbegin()).toLower();
}

std::optional<QString> MessageLookup::verifiedLocale(const QString& name,
                                                     const std::function<bool(const QString&)>& exists) {
    const QString canonical = canonicalizedLocale(name);
    const QString shortName = shortLocale(name);
    // The order decides which table wins. For iw_IL with a table only under he, the first four
    // candidates fail and the alias of the short name iw gives he.
    const QString candidates[] = {
        name,
        canonical,
        shortName,
        languageAlias(name),
        languageAlias(shortName),
        languageAlias(canonical),
    };
    for (const QString& candidate : candidates) {
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

MessageLookup& messageLookup() {
    static MessageLookup lookup;
    return lookup;
}

}  // namespace novarel
