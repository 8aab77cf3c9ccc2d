#include "core/yaml_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace novarel {

namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

void appendIndent(std::string &out, int indent) { out.append(static_cast<std::size_t>(indent), ' '); }

// Length of the valid UTF-8 sequence at `i` and its code point; 0 when the bytes there are
// not one.
std::size_t decodeUtf8(std::string_view text, std::size_t i, std::uint32_t &codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    std::uint32_t value;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < minimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    codePoint = value;
    return length;
}

// Characters outside YAML's printable set (strict readers refuse the document when one
// stands raw), and those it reads as line breaks or a byte-order mark.
bool needsEscape(std::uint32_t c) {
    return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFE || c == 0xFFFF;
}

void appendEscaped(std::string &out, std::uint32_t c) {
    switch (c) {
    case 0x00: out += "\\0"; return;
    case 0x07: out += "\\a"; return;
    case 0x08: out += "\\b"; return;
    case 0x09: out += "\\t"; return;
    case 0x0A: out += "\\n"; return;
    case 0x0B: out += "\\v"; return;
    case 0x0C: out += "\\f"; return;
    case 0x0D: out += "\\r"; return;
    case 0x1B: out += "\\e"; return;
    case 0x2028: out += "\\L"; return;
    case 0x2029: out += "\\P"; return;
    default: break;
    }
    // Above ASCII always the four-digit form: some readers turn "\\x85" or "\\N" into a
    // raw byte instead of the character.
    if (c <= 0x7F) {
        out += "\\x";
        out += hexDigits[(c >> 4) & 0xF];
        out += hexDigits[c & 0xF];
    } else {
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) out += hexDigits[(c >> shift) & 0xF];
    }
}

void appendQuoted(std::string &out, std::string_view text) {
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        // Copy the run that needs nothing, then handle the one character that does.
        std::size_t run = i;
        while (run < text.size()) {
            const auto c = static_cast<unsigned char>(text[run]);
            if (c < 0x20 || c == '"' || c == '\\' || c >= 0x7F) break;
            ++run;
        }
        out.append(text.data() + i, run - i);
        i = run;
        if (i >= text.size()) break;
        const char c = text[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++i;
            continue;
        }
        std::uint32_t codePoint = 0;
        const std::size_t length = decodeUtf8(text, i, codePoint);
        if (length == 0) {
            // Not UTF-8: the document must stay valid, so the byte becomes the replacement
            // character rather than passing through.
            out += "\xEF\xBF\xBD";
            ++i;
        } else if (needsEscape(codePoint)) {
            appendEscaped(out, codePoint);
            i += length;
        } else {
            out.append(text.data() + i, length);
            i += length;
        }
    }
    out += '"';
}

// A literal block keeps the text as it is only when every character may stand in one.
bool fitsLiteralBlock(std::string_view text) {
    bool hasContent = false;
    for (std::size_t i = 0; i < text.size();) {
        std::uint32_t codePoint = 0;
        const std::size_t length = decodeUtf8(text, i, codePoint);
        if (length == 0) return false;
        if (codePoint != '\n') {
            hasContent = true;
            if (codePoint != '\t' && needsEscape(codePoint)) return false;
        }
        i += length;
    }
    return hasContent;
}

void appendLiteralBlock(std::string &out, std::string_view text, int indent) {
    out += '|';
    std::size_t firstContent = 0;
    while (firstContent < text.size() && text[firstContent] == '\n') ++firstContent;
    if (firstContent < text.size() && text[firstContent] == ' ') out += '2';
    if (text.back() != '\n') out += '-';
    else if (text.size() >= 2 && text[text.size() - 2] == '\n') out += '+';
    out += '\n';
    std::string_view rest = text;
    if (rest.back() == '\n') rest.remove_suffix(1);
    while (true) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        if (!line.empty()) {
            appendIndent(out, indent);
            out.append(line);
        }
        out += '\n';
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
}

void appendNumber(std::string &out, const Json &value) {
    char buffer[32];
    if (value.is_number_unsigned()) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::uint64_t>());
        out.append(buffer, result.ptr);
    } else if (value.is_number_integer()) {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, value.get<std::int64_t>());
        out.append(buffer, result.ptr);
    } else {
        const double number = value.get<double>();
        if (std::isnan(number)) out += ".nan";
        else if (std::isinf(number)) out += number > 0 ? ".inf" : "-.inf";
        else out += value.dump();
    }
}

// One value on the rest of a line (after "key: " or "- "), ending with its line feed; a
// literal block puts its lines below at `blockIndent`.
void appendScalarLine(std::string &out, const Json &value, int blockIndent) {
    switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: appendNumber(out, value); break;
    case Json::value_t::string: {
        const auto &text = value.get_ref<const std::string &>();
        if (text.find('\n') != std::string::npos && fitsLiteralBlock(text)) {
            appendLiteralBlock(out, text, blockIndent);
            return;
        }
        appendQuoted(out, text);
        break;
    }
    case Json::value_t::object: out += "{}"; break;
    case Json::value_t::array: out += "[]"; break;
    default: appendQuoted(out, value.dump()); break;
    }
    out += '\n';
}

bool isNonEmptyCollection(const Json &value) {
    return (value.is_object() || value.is_array()) && !value.empty();
}

std::string writtenKey(const std::string &key) {
    if (!yaml_detail::keyNeedsQuotes(key)) return key;
    std::string quoted;
    appendQuoted(quoted, key);
    return quoted;
}

// YAML lets an implicit key ("key: value") run to 1024 characters at most, quotes included,
// and readers that hold to it refuse a longer one; yaml-cpp counts bytes, so bytes are
// counted here.
constexpr std::size_t implicitKeyLimit = 1024;

void appendNode(std::string &out, const Json &value, int indent, bool firstLineStarted);

void appendMap(std::string &out, const Json &map, int indent, bool firstLineStarted) {
    bool first = true;
    for (const auto &[key, item] : map.items()) {
        if (!(first && firstLineStarted)) appendIndent(out, indent);
        first = false;
        const std::string written = writtenKey(key);
        if (written.size() > implicitKeyLimit) {
            // The explicit form, which has no such limit: "? key", then ": value" below.
            out += "? ";
            out += written;
            out += '\n';
            appendIndent(out, indent);
            out += ':';
        } else {
            out += written;
            out += ':';
        }
        if (isNonEmptyCollection(item)) {
            out += '\n';
            appendNode(out, item, indent + 2, false);
        } else {
            out += ' ';
            appendScalarLine(out, item, indent + 2);
        }
    }
}

void appendList(std::string &out, const Json &list, int indent, bool firstLineStarted) {
    bool first = true;
    for (const auto &item : list) {
        if (!(first && firstLineStarted)) appendIndent(out, indent);
        first = false;
        out += "- ";
        if (isNonEmptyCollection(item)) appendNode(out, item, indent + 2, true);
        else appendScalarLine(out, item, indent + 2);
    }
}

void appendNode(std::string &out, const Json &value, int indent, bool firstLineStarted) {
    if (value.is_object()) appendMap(out, value, indent, firstLineStarted);
    else appendList(out, value, indent, firstLineStarted);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Texts that YAML reads as a number: decimal, hexadecimal, octal, binary, infinities and
// not-a-number, with digit separators.
bool looksNumeric(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::string_view body = text.substr(i);
    if (body.empty()) return false;
    if (body == ".inf" || body == ".Inf" || body == ".INF" || body == ".nan" || body == ".NaN" || body == ".NAN")
        return true;
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
        for (std::size_t k = 2; k < body.size(); ++k) {
            const char c = body[k];
            if (!(isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_')) return false;
        }
        return true;
    }
    std::size_t k = 0;
    bool digits = false;
    while (k < body.size() && (isDigit(body[k]) || body[k] == '_')) digits |= isDigit(body[k++]);
    if (k < body.size() && body[k] == '.') {
        ++k;
        while (k < body.size() && (isDigit(body[k]) || body[k] == '_')) digits |= isDigit(body[k++]);
    }
    if (!digits) return false;
    if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
        ++k;
        if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
        const std::size_t exponentStart = k;
        while (k < body.size() && isDigit(body[k])) ++k;
        if (k == exponentStart) return false;
    }
    return k == body.size();
}

// YAML 1.1 readers still take a date as a timestamp.
bool looksLikeDate(std::string_view text) {
    return text.size() >= 8 && isDigit(text[0]) && isDigit(text[1]) && isDigit(text[2]) && isDigit(text[3]) &&
           text[4] == '-';
}

bool isReservedWord(std::string_view text) {
    static constexpr std::string_view words[] = {
        "true", "True", "TRUE", "false", "False", "FALSE", "null", "Null", "NULL", "~",
        "yes",  "Yes",  "YES",  "no",    "No",    "NO",    "on",   "On",   "ON",   "off",
        "Off",  "OFF",  "y",    "Y",     "n",     "N",     "<<",   "=",
    };
    for (auto word : words)
        if (text == word) return true;
    return false;
}

} // namespace

namespace yaml_detail {

bool keyNeedsQuotes(std::string_view key) {
    if (key.empty()) return true;
    if (isReservedWord(key) || looksNumeric(key) || looksLikeDate(key)) return true;
    const char first = key.front();
    if (first == ' ' || first == '\t' || key.back() == ' ' || key.back() == '\t') return true;
    static constexpr std::string_view indicators = "{}[]>,&*#|@%!'\"`";
    if (indicators.find(first) != std::string_view::npos) return true;
    if ((first == '-' || first == '?' || first == ':') && (key.size() == 1 || key[1] == ' ' || key[1] == '\t'))
        return true;
    if (key.back() == ':') return true;
    // At the start of a line these mark a document's start or end.
    if (key.starts_with("---") || key.starts_with("...")) return true;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const auto c = static_cast<unsigned char>(key[i]);
        if (c < 0x20 || c == 0x7F || c >= 0x80) {
            // Line breaks and control characters only survive escaped; other non-ASCII text
            // is fine plain when it is valid UTF-8 and no special character.
            std::uint32_t codePoint = 0;
            const std::size_t length = decodeUtf8(key, i, codePoint);
            if (length == 0 || needsEscape(codePoint)) return true;
            i += length - 1;
            continue;
        }
        if (c == ':' && i + 1 < key.size() && (key[i + 1] == ' ' || key[i + 1] == '\t')) return true;
        if (c == '#' && i > 0 && (key[i - 1] == ' ' || key[i - 1] == '\t')) return true;
    }
    return false;
}

} // namespace yaml_detail

std::string Yaml::encode(const Json &value) {
    std::string out;
    if (isNonEmptyCollection(value)) {
        appendNode(out, value, 0, false);
        return out;
    }
    if (value.is_string() && value.get_ref<const std::string &>().find('\n') != std::string::npos) {
        // A literal block needs a parent indentation; at the top a quoted text is simpler.
        appendQuoted(out, value.get_ref<const std::string &>());
        out += '\n';
        return out;
    }
    appendScalarLine(out, value, 2);
    return out;
}

} // namespace novarel
