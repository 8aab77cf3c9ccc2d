#include "common/bidi_text.h"

#include <QStringView>

#include <algorithm>

namespace novarel {

namespace {

constexpr char16_t kFirstStrongIsolate = 0x2068;
constexpr char16_t kPopDirectionalIsolate = 0x2069;

bool opensIsolate(char16_t c) { return c == 0x2066 || c == 0x2067 || c == 0x2068; }

// What ends a paragraph for the bidirectional algorithm, and so every isolation in it.
bool endsParagraph(char16_t c) {
    return c == u'\n' || c == u'\r' || (c >= 0x1c && c <= 0x1e) || c == 0x85 || c == 0x2029;
}

// A line break as Qt lays text out, also where the algorithm sees none.
bool breaksLine(char16_t c) { return endsParagraph(c) || c == 0x2028 || c == u'\v' || c == u'\f'; }

// One line isolated: its own unmatched pop marks dropped, its open isolates closed.
void appendIsolatedLine(QString &out, QStringView line) {
    out += QChar(kFirstStrongIsolate);
    int open = 0;
    for (QChar c : line) {
        if (c.unicode() == kPopDirectionalIsolate) {
            if (open == 0) continue;
            --open;
        } else if (opensIsolate(c.unicode())) {
            ++open;
        }
        out += c;
    }
    for (; open > 0; --open) out += QChar(kPopDirectionalIsolate);
    out += QChar(kPopDirectionalIsolate);
}

// Whether a character can change the direction of the text around it: a right-to-left letter
// or number, or a mark of explicit direction.
bool turnsDirection(char32_t c) {
    switch (QChar::direction(c)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirPDF:
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirPDI:
    case QChar::DirB:
    case QChar::DirS:
        return true;
    default:
        return false;
    }
}

} // namespace

QString isolatedLines(const QString &text) {
    if (text.isEmpty()) return text;
    QString out;
    out.reserve(text.size() + 4);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !endsParagraph(text.at(i).unicode())) continue;
        if (i > start) appendIsolatedLine(out, QStringView(text).mid(start, i - start));
        if (i < text.size()) out += text.at(i);
        start = i + 1;
    }
    return out;
}

QString inlineOutsideText(const QString &text, qsizetype limit) {
    QString line;
    line.reserve(std::min(text.size(), limit + 1));
    bool turns = false;
    for (qsizetype i = 0; i < text.size();) {
        if (line.size() >= limit) {
            line += QChar(0x2026);
            break;
        }
        char32_t c = text.at(i).unicode();
        qsizetype width = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            width = 2;
        }
        const bool control = QChar::category(c) == QChar::Other_Control || (c <= 0xffff && breaksLine(static_cast<char16_t>(c)));
        if (control) {
            line += QLatin1Char(' ');
        } else {
            turns = turns || turnsDirection(c);
            line += QStringView(text).mid(i, width);
        }
        i += width;
    }
    return turns ? isolatedLines(line) : line;
}

} // namespace novarel
