/*
 * Decodes the JSON body of a start request into its three strings, or into a description of the
 * first fault found. decodeStartParams runs a Reader over the text; the reader has one cursor,
 * which moves only forward, and its methods take up reading where the last one left off. A fault
 * at any depth is thrown as a Fault with a byte offset, and the catch in decodeStartParams turns
 * that offset into a line and column. Object members that are not wanted still have to be
 * well-formed JSON, though their values are dropped.
 */
#include "start_params.h"

#include "utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace novarel::hub {
namespace {

// Bounds the recursion of skipValue, so that deep nesting ends in a fault and not in an exhausted
// stack. An unknown member's value has depth 1: 128 nested arrays pass when the innermost is
// empty, but an element inside it would have depth 129 and is refused.
constexpr int maxDepth = 128;

// Does not derive from std::exception, so only a handler that names it will catch it. The offset
// counts bytes from the start of the body, beginning at 0.
struct Fault {
    std::string what;
    std::size_t offset;
};

// A strict JSON reader that knows the one record it decodes, so that faults can name
// the record's members and the position where they were found.
class Reader {
public:
    // Keeps a view and no copy, so the text must outlive the reader.
    explicit Reader(std::string_view text) : s_(text) {}

    StartParams readDocument() {
        skipSpace();
        StartParams params;
        if (atEnd()) fail("EOF while parsing a value");
        if (peek() == '{') {
            params = readObject();
        } else if (peek() == '[') {
            params = readArray();
        } else {
            // The scalar is read past before the fault is raised, so its start is kept: the body
            // 12 is reported at column 1, not behind the number.
            const std::size_t start = pos_;
            const std::string kind = readScalarKind();
            fail("invalid type: " + kind + ", expected struct StartParams", start);
        }
        skipSpace();
        if (!atEnd()) fail("trailing characters");
        return params;
    }

private:
    // Both overloads throw and never return, so callers need no return or else after them.
    [[noreturn]] void fail(std::string what) { fail(std::move(what), pos_); }
    [[noreturn]] void fail(std::string what, std::size_t offset) { throw Fault{std::move(what), offset}; }

    bool atEnd() const { return pos_ >= s_.size(); }
    // Does not check the bounds; callers must have ruled out atEnd first.
    char peek() const { return s_[pos_]; }

    void skipSpace() {
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++pos_;
    }

    // Skips space before the character but not after it. The second argument names the surrounding
    // construct for the message about text that ends early.
    void expect(char c, const char *what) {
        skipSpace();
        if (atEnd()) fail(std::string("EOF while parsing ") + what);
        if (peek() != c) fail(std::string("expected `") + c + "`");
        ++pos_;
    }

    StartParams readObject() {
        ++pos_; // '{'
        // Optional values tell a member that is absent from one that holds an empty string, which
        // is accepted.
        std::array<std::optional<std::string>, 3> fields;
        // The order here must match the members of StartParams, since the return below fills them
        // by index.
        static constexpr std::array<std::string_view, 3> names{"path", "arg", "token"};
        skipSpace();
        if (atEnd()) fail("EOF while parsing an object");
        if (peek() != '}') {
            while (true) {
                skipSpace();
                if (atEnd()) fail("EOF while parsing an object");
                // The empty object never enters the loop, so a closing brace here can only follow
                // a comma.
                if (peek() == '}') fail("trailing comma");
                if (peek() != '"') fail("key must be a string");
                const std::size_t keyStart = pos_;
                const std::string key = readString();
                expect(':', "an object");
                skipSpace();
                std::size_t index = names.size();
                for (std::size_t i = 0; i < names.size(); ++i) {
                    if (key == names[i]) index = i;
                }
                if (index < names.size()) {
                    // Checked before the second value is read, and reported at the key's opening
                    // quote. Only the three known members are checked; an unknown one may repeat.
                    if (fields[index]) fail("duplicate field `" + key + "`", keyStart);
                    fields[index] = readStringValue();
                } else {
                    skipValue(1);
                }
                skipSpace();
                if (atEnd()) fail("EOF while parsing an object");
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == '}') break;
                fail("expected `,` or `}`");
            }
        }
        ++pos_; // '}'
        for (std::size_t i = 0; i < names.size(); ++i) {
            // Points at the closing brace, which the cursor has just passed. Missing members are
            // reported in the order of names, so {} gives "path" at column 2.
            if (!fields[i]) fail("missing field `" + std::string(names[i]) + "`", pos_ - 1);
        }
        return StartParams{std::move(*fields[0]), std::move(*fields[1]), std::move(*fields[2])};
    }

    // The items are taken by position as path, arg and token.
    StartParams readArray() {
        ++pos_; // '['
        std::array<std::string, 3> items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            skipSpace();
            if (atEnd()) fail("EOF while parsing a list");
            // Tested before the comma, so that ["a"] is reported as invalid length 1, while ["a",]
            // gets past this test and ends as a trailing comma.
            if (peek() == ']') {
                fail("invalid length " + std::to_string(i) + ", expected struct StartParams with 3 elements");
            }
            if (i > 0) {
                if (peek() != ',') fail("expected `,` or `]`");
                ++pos_;
                skipSpace();
                if (atEnd()) fail("EOF while parsing a list");
                if (peek() == ']') fail("trailing comma");
            }
            items[i] = readStringValue();
        }
        skipSpace();
        if (atEnd()) fail("EOF while parsing a list");
        // A comma after the third item is refused here, whether or not a fourth item follows it.
        if (peek() == ',') fail("trailing characters");
        if (peek() != ']') fail("expected `,` or `]`");
        ++pos_;
        return StartParams{std::move(items[0]), std::move(items[1]), std::move(items[2])};
    }

    std::string readStringValue() {
        skipSpace();
        if (atEnd()) fail("EOF while parsing a value");
        if (peek() == '"') return readString();
        const std::size_t start = pos_;
        const std::string kind = readScalarKind();
        fail("invalid type: " + kind + ", expected a string", start);
    }

    // Names the kind of the value at the cursor for a type fault. Containers are named
    // without being read; scalars are read whole so that a malformed one is a syntax fault.
    std::string readScalarKind() {
        // The cursor must be on the first character of a value, with space already skipped.
        switch (peek()) {
        case '{':
            return "map";
        case '[':
            return "sequence";
        case '"':
            return "string \"" + readString() + "\"";
        case 't':
            readLiteral("true");
            return "boolean `true`";
        case 'f':
            readLiteral("false");
            return "boolean `false`";
        case 'n':
            readLiteral("null");
            return "null";
        default: {
            // The number is quoted as it was written, so -1.50 is named as floating point -1.50. A
            // character that can start no value also lands here, and readNumber refuses it.
            const std::size_t start = pos_;
            const bool integer = readNumber();
            const std::string literal(s_.substr(start, pos_ - start));
            return (integer ? "integer `" : "floating point `") + literal + "`";
        }
        }
    }

    // Checks the syntax of a value without keeping it, calling itself for each element or member
    // value.
    void skipValue(int depth) {
        if (depth > maxDepth) fail("recursion limit exceeded");
        skipSpace();
        if (atEnd()) fail("EOF while parsing a value");
        const char c = peek();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            const char *what = c == '{' ? "an object" : "a list";
            ++pos_;
            skipSpace();
            if (atEnd()) fail(std::string("EOF while parsing ") + what);
            if (peek() == close) {
                ++pos_;
                return;
            }
            while (true) {
                skipSpace();
                if (atEnd()) fail(std::string("EOF while parsing ") + what);
                if (peek() == close) fail("trailing comma");
                if (c == '{') {
                    if (peek() != '"') fail("key must be a string");
                    readString();
                    expect(':', what);
                }
                skipValue(depth + 1);
                skipSpace();
                if (atEnd()) fail(std::string("EOF while parsing ") + what);
                if (peek() == ',') {
                    ++pos_;
                    continue;
                }
                if (peek() == close) {
                    ++pos_;
                    return;
                }
                fail(c == '{' ? "expected `,` or `}`" : "expected `,` or `]`");
            }
        }
        // Containers have returned or failed above, so only scalars get here and are read whole.
        // The kind is not needed.
        readScalarKind();
    }

    // Does not look at what follows the word; in truex the x is left for the caller to refuse.
    void readLiteral(std::string_view word) {
        for (char w : word) {
            if (atEnd()) fail("EOF while parsing a value");
            if (peek() != w) fail("expected value");
            ++pos_;
        }
    }

    // Returns whether the number has neither a fraction nor an exponent.
    bool readNumber() {
        auto digit = [this] { return !atEnd() && peek() >= '0' && peek() <= '9'; };
        if (!atEnd() && peek() == '-') ++pos_;
        if (!digit()) fail(atEnd() ? "EOF while parsing a value" : "expected value");
        if (peek() == '0') {
            ++pos_;
            // A leading zero must stand alone before the fraction or exponent: 0.5 passes, 01 does
            // not.
            if (digit()) fail("invalid number");
        } else {
            while (digit()) ++pos_;
        }
        bool integer = true;
        if (!atEnd() && peek() == '.') {
            integer = false;
            ++pos_;
            if (!digit()) fail("invalid number");
            while (digit()) ++pos_;
        }
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            integer = false;
            ++pos_;
            if (!atEnd() && (peek() == '+' || peek() == '-')) ++pos_;
            if (!digit()) fail("invalid number");
            while (digit()) ++pos_;
        }
        return integer;
    }

    // Reads exactly four digits, so the result is at most 0xFFFF. Surrogates are passed on as they
    // are; pairing them is left to readString.
    unsigned readHex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i) {
            if (atEnd()) fail("EOF while parsing a string");
            const char c = peek();
            unsigned d;
            if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
            else fail("invalid escape");
            value = value * 16 + d;
            ++pos_;
        }
        return value;
    }

    // Expects a code point up to 0x10FFFF that is no surrogate and does not check this itself;
    // readString sees to it. For example, U+00E9 becomes the bytes C3 A9.
    static void appendUtf8(std::string &out, std::uint32_t cp) {
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }

    std::string readString() {
        ++pos_; // opening quote
        std::string out;
        std::size_t runStart = pos_;
        // Plain bytes are copied in runs between escapes. Quotes and backslashes are ASCII and
        // never occur inside a multi-byte UTF-8 character, so ending a run at one splits no valid
        // character. A bad run is reported at its start, not at the bad byte.
        auto flushRun = [&] {
            const std::string_view run = s_.substr(runStart, pos_ - runStart);
            if (!isValidUtf8(run)) fail("invalid unicode code point", runStart);
            out.append(run);
        };
        while (true) {
            if (atEnd()) fail("EOF while parsing a string");
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // would be refused below as control characters.
            const auto c = static_cast<unsigned char>(peek());
            if (c == '"') {
                flushRun();
                ++pos_;
                return out;
            }
            if (c < 0x20) fail("control character (\\u0000-\\u001F) found while parsing a string");
            if (c != '\\') {
                ++pos_;
                continue;
            }
            flushRun();
            ++pos_;
            if (atEnd()) fail("EOF while parsing a string");
            const char e = peek();
            // Moves past the escape letter first, so that readHex4 starts on the digits; the fault
            // for an unknown letter therefore steps back by one.
            ++pos_;
            switch (e) {
            case '"': out.push_back('"'); break;
            case '\\': out.push_back('\\'); break;
            case '/': out.push_back('/'); break;
            case 'b': out.push_back('\b'); break;
            case 'f': out.push_back('\f'); break;
            case 'n': out.push_back('\n'); break;
            case 'r': out.push_back('\r'); break;
            case 't': out.push_back('\t'); break;
            case 'u': {
                std::uint32_t cp = readHex4();
                if (cp >= 0xDC00 && cp <= 0xDFFF) fail("lone leading surrogate in hex escape");
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    // When the text ends here, substr gives an empty view and the comparison fails
                    // without reading past the end.
                    if (s_.substr(pos_, 2) != "\\u") fail("unexpected end of hex escape");
                    pos_ += 2;
                    const std::uint32_t low = readHex4();
                    if (low < 0xDC00 || low > 0xDFFF) fail("lone leading surrogate in hex escape");
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                appendUtf8(out, cp);
                break;
            }
            default:
                fail("invalid escape", pos_ - 1);
            }
            // The next run begins behind the escape; otherwise its raw characters would be copied
            // along with the decoded one.
            runStart = pos_;
        }
    }

    std::string_view s_;
    std::size_t pos_ = 0;
};

std::string positionSuffix(std::string_view text, std::size_t offset) {
    if (offset > text.size()) offset = text.size();
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

} // namespace

// Only a Fault becomes an error value; other exceptions, such as std::bad_alloc, pass to the
// caller.
std::variant<StartParams, StartParamsError> decodeStartParams(std::string_view body) {
    try {
        return Reader(body).readDocument();
    } catch (const Fault &fault) {
        return StartParamsError{fault.what + positionSuffix(body, fault.offset)};
    }
}

} // namespace novarel::hub
