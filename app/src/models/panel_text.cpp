/*
 * Converts panel text to plain text in two passes. The first walks the input once, dropping tags,
 * turning block ends into newlines and decoding entities into a buffer; tidyLines then trims that
 * buffer and shrinks its blank lines. A single tag anywhere switches the whole text to markup
 * rules, where source line breaks count as spaces. Decoded output is not scanned again, so
 * "&lt;b&gt;" ends as the visible text "<b>".
 */
#include "models/panel_text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace novarel {

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII only, so the bytes of multi-byte UTF-8 characters never count as part of a name.
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

void appendUtf8(std::string &out, std::uint32_t cp) {
    // Nothing a text may not hold: NUL, surrogates and values beyond Unicode read as U+FFFD.
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The named entities a panel's editor writes.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 33> kEntities{{
    {"amp", '&'},        {"lt", '<'},          {"gt", '>'},         {"quot", '"'},      {"apos", '\''},
    {"nbsp", 0xA0},      {"ndash", 0x2013},    {"mdash", 0x2014},   {"hellip", 0x2026}, {"lsquo", 0x2018},
    {"rsquo", 0x2019},   {"ldquo", 0x201C},    {"rdquo", 0x201D},   {"laquo", 0xAB},    {"raquo", 0xBB},
    {"middot", 0xB7},    {"bull", 0x2022},     {"copy", 0xA9},      {"reg", 0xAE},      {"trade", 0x2122},
    {"yen", 0xA5},       {"euro", 0x20AC},     {"pound", 0xA3},     {"cent", 0xA2},     {"times", 0xD7},
    {"divide", 0xF7},    {"deg", 0xB0},        {"plusmn", 0xB1},    {"larr", 0x2190},   {"rarr", 0x2192},
    {"uarr", 0x2191},    {"darr", 0x2193},     {"emsp", 0x2003},
}};

// Decodes the entity that starts at text[at] == '&' into out; the length it took, or 0 when
// it is not one (the '&' is then text).
std::size_t decodeEntity(std::string_view text, std::size_t at, std::string &out) {
    // The window counts the '&' and the ';', so the body has at most 10 characters. It also bounds
    // the search, so a text full of '&' stays linear.
    constexpr std::size_t longest = 12;
    auto semi = text.substr(at, longest).find(';');
    // A semi of 1 is "&;", refused here so that body.front() below has a character to read.
    if (semi == std::string_view::npos || semi < 2) return 0;
    auto body = text.substr(at + 1, semi - 1);
    if (body.front() == '#') {
        body.remove_prefix(1);
        int base = 10;
        if (!body.empty() && lower(body.front()) == 'x') {
            base = 16;
            body.remove_prefix(1);
        }
        // "&#;" and "&#x;" have no digits and stay as text.
        if (body.empty()) return 0;
        std::uint32_t cp = 0;
        for (char c : body) {
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (base == 16 && lower(c) >= 'a' && lower(c) <= 'f') digit = lower(c) - 'a' + 10;
            if (digit < 0) return 0;
            // Capped just past the last Unicode value, so further digits cannot wrap the 32-bit
            // number round to a valid character; appendUtf8 turns the capped value into U+FFFD.
            cp = std::min<std::uint32_t>(cp * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit), 0x110000);
        }
        appendUtf8(out, cp);
        return semi + 1;
    }
    // Names match by exact case: "&AMP;" is not found and stays as written.
    for (const auto &[name, cp] : kEntities)
        if (body == name) {
            appendUtf8(out, cp);
            return semi + 1;
        }
    return 0;
}

// Expects a name already in lower case.
bool isBlockTag(std::string_view name) {
    static constexpr std::string_view blocks[] = {
        "p",  "div", "br", "li", "ul", "ol", "h1", "h2", "h3", "h4", "h5", "h6", "tr", "table", "blockquote",
        "pre", "section", "article", "header", "footer", "hr", "dd", "dt", "dl", "figure", "figcaption", "address"};
    return std::find(std::begin(blocks), std::end(blocks), name) != std::end(blocks);
}

// A "<" opens a tag only when a name, "/" or "!" follows it and a ">" comes later.
bool opensTag(std::string_view text, std::size_t at, std::size_t lastGreater) {
    // at < lastGreater guarantees that a later search for '>' succeeds. The caller finds
    // lastGreater once, which spares a scan to the end for each '<'. In "a < b > c" the blank
    // after '<' makes it text.
    if (lastGreater == std::string_view::npos || at >= lastGreater || at + 1 >= text.size()) return false;
    const char next = text[at + 1];
    return isNameChar(next) || next == '/' || next == '!';
}

bool hasMarkup(std::string_view text) {
    const auto lastGreater = text.rfind('>');
    for (std::size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1))
        if (opensTag(text, at, lastGreater)) return true;
    return false;
}

// Lines trimmed of blanks at both ends, blank runs of lines as one blank line, the whole
// trimmed.
std::string tidyLines(std::string_view text) {
    std::string out;
    std::size_t blankLines = 0;
    bool any = false;
    std::size_t at = 0;
    // The <= lets the piece after the last newline, even an empty one, be handled; at then becomes
    // size + 1 and ends the loop.
    while (at <= text.size()) {
        auto end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(at, end - at);
        // ASCII blanks, the no-break and ideographic spaces and the byte-order mark at either
        // end of a line.
        static constexpr std::string_view wide[] = {"\xC2\xA0", "\xE3\x80\x80", "\xEF\xBB\xBF"};
        // Repeats until a round cuts nothing, because removing one kind of blank can expose
        // another, such as a space behind a no-break space.
        for (bool cut = true; cut && !line.empty();) {
            cut = false;
            if (isAsciiSpace(line.front())) line.remove_prefix(1), cut = true;
            if (!line.empty() && isAsciiSpace(line.back())) line.remove_suffix(1), cut = true;
            for (auto w : wide) {
                if (line.substr(0, w.size()) == w) line.remove_prefix(w.size()), cut = true;
                if (line.size() >= w.size() && line.substr(line.size() - w.size()) == w)
                    line.remove_suffix(w.size()), cut = true;
            }
        }
        if (line.empty()) {
            ++blankLines;
        } else {
            // The separator is written before a line, once an earlier one exists, so blank lines
            // at the start and end leave nothing. "a", three blank lines and "b" give "a", one
            // blank line and "b".
            if (any) out += blankLines > 0 ? "\n\n" : "\n";
            out.append(line);
            any = true;
            blankLines = 0;
        }
        at = end + 1;
    }
    return out;
}

} // namespace

std::string panelTextToPlain(std::string_view text) {
    const bool markup = hasMarkup(text);
    const auto lastGreater = text.rfind('>');
    std::string out;
    out.reserve(text.size());
    auto breakLine = [&out] { out += '\n'; };
    bool lastWasSpace = false;
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '<' && markup && opensTag(text, at, lastGreater)) {
            // Cannot fail, since opensTag has checked that a '>' follows.
            const auto close = text.find('>', at + 1);
            auto inner = text.substr(at + 1, close - at - 1);
            const bool closing = !inner.empty() && inner.front() == '/';
            if (closing) inner.remove_prefix(1);
            std::string name;
            for (char n : inner) {
                // Stops at the first character outside a name, so "br/" gives "br" and a comment's
                // "!--" gives an empty name, which is removed without a line break. The length cap
                // is above the longest name compared.
                if (!isNameChar(n) || name.size() > 16) break;
                name += lower(n);
            }
            at = close + 1;
            // A stray closing tag skips no content; it is just removed.
            if (!closing && (name == "script" || name == "style")) {
                // Their content is code, not text: skip to the matching end tag (or the end).
                std::string end = "</" + name;
                std::size_t found = std::string_view::npos;
                for (std::size_t from = at; from < text.size();) {
                    auto lt = text.find("</", from);
                    if (lt == std::string_view::npos) break;
                    bool same = lt + end.size() <= text.size();
                    // end is already lower case, so lowering the text alone lets "</SCRIPT>" close
                    // "<script>".
                    for (std::size_t i = 0; same && i < end.size(); ++i) same = lower(text[lt + i]) == end[i];
                    if (same) {
                        found = lt;
                        break;
                    }
                    from = lt + 2;
                }
                // Leaves the main loop: without an end tag the rest of the input is dropped.
                if (found == std::string_view::npos) break;
                auto tail = text.find('>', found);
                at = tail == std::string_view::npos ? text.size() : tail + 1;
                continue;
            }
            // <br> always ends a line; a block only ends one that has text, so nested or
            // neighbouring blocks make no blank lines.
            if (name == "br" || (isBlockTag(name) && !out.empty() && out.back() != '\n')) {
                breakLine();
                // Swallows source white space after the break. In "<p>a</p> <p>b</p>" the first
                // </p> writes the newline, the space is skipped and the next <p> finds a newline
                // already there, giving "a" and "b" on neighbouring lines.
                lastWasSpace = true;
            }
            continue;
        }
        if (c == '&') {
            // A result of 0 means nothing was appended, so the '&' falls through and is copied as
            // text.
            if (auto used = decodeEntity(text, at, out)) {
                at += used;
                // A decoded blank does not count as source white space, so a space after "&nbsp;"
                // is kept.
                lastWasSpace = false;
                continue;
            }
        }
        if (markup && isAsciiSpace(c)) {
            // Source white space in markup is one space, as a browser shows it.
            if (!lastWasSpace) out += ' ';
            lastWasSpace = true;
            ++at;
            continue;
        }
        // With markup, '\r' was handled above as white space; in free text both "\r\n" and a lone
        // '\r' become one newline.
        out += c == '\r' ? '\n' : c;
        if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ++at;
        lastWasSpace = false;
        ++at;
    }
    return tidyLines(out);
}

} // namespace novarel
