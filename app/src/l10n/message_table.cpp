/*
 * Stores each message as a list of pieces and joins them with the arguments on request. parseForm
 * makes the pieces from compact notation, the add methods file them under a key, and apply picks
 * the form and renders it. Arguments that do not fit give no text at all, never a half-filled one,
 * so the caller can fall back.
 */
#include "l10n/message_table.h"

namespace novarel {

namespace {

std::optional<QString> render(const MessageTable::Form& form, const MessageArgs& args) {
    QString text;
    for (const MessageTable::Piece& piece : form) {
        if (piece.arg < 0) {
            text += piece.text;
        } else if (piece.arg < args.size()) {
            text += formatMessageArg(args[piece.arg]);
        } else {
            return std::nullopt;
        }
    }
    return text;
}

}  // namespace

QString formatMessageArg(const MessageArg& arg) {
    if (const auto* text = std::get_if<QString>(&arg)) return *text;
    return QString::number(std::get<qint64>(arg));
}

MessageTable::Form MessageTable::parseForm(QStringView compact) {
    Form form;
    QString fixed;
    for (qsizetype i = 0; i < compact.size(); ++i) {
        // Just one digit is read, so U+0001 followed by 12 is argument 1 and then the text "2". A
        // U+0001 without a digit after it stays in the text.
        if (compact[i] == QChar(0x0001) && i + 1 < compact.size() && compact[i + 1].isDigit()) {
            if (!fixed.isEmpty()) form.push_back(Piece{-1, std::exchange(fixed, QString())});
            form.push_back(Piece{compact[i + 1].digitValue(), QString()});
            ++i;
        } else {
            fixed += compact[i];
        }
    }
    if (!fixed.isEmpty()) form.push_back(Piece{-1, fixed});
    return form;
}

void MessageTable::addText(const QString& key, const QString& text) {
    entries_.insert(key, Entry{Form{Piece{-1, text}}, std::nullopt});
}

void MessageTable::addForm(const QString& key, Form form) {
    entries_.insert(key, Entry{std::move(form), std::nullopt});
}

void MessageTable::addCountForms(const QString& key, Form one, Form other) {
    entries_.insert(key, Entry{std::move(other), std::move(one)});
}

std::optional<QString> MessageTable::apply(const QString& key, const MessageArgs& args) const {
    const auto it = entries_.constFind(key);
    if (it == entries_.constEnd()) return std::nullopt;
    // The presence of `one` marks a count-dependent entry. Its count must be an integer argument:
    // 1 takes `one`, 0 and 2 take `form`, and a text "1" gives none.
    if (it->one) {
        if (args.isEmpty()) return std::nullopt;
        const auto* count = std::get_if<qint64>(&args.first());
        if (!count) return std::nullopt;
        return render(*count == 1 ? *it->one : it->form, args);
    }
    return render(it->form, args);
}

}  // namespace novarel
