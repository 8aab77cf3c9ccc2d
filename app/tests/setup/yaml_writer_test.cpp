// The engine configuration's YAML: the exact style, and a round trip through yaml-cpp (the
// YAML reader of the stand-in engine) for texts that YAML would misread unquoted.
#include "core/yaml_writer.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <random>

namespace novarel {
namespace {

// yaml-cpp's reading of a document as our JSON: quoted and block scalars are texts, plain
// ones are read by YAML's core schema.
Json toJson(const YAML::Node &node) {
    // Walks the tree recursively and rebuilds it as Json, so one comparison covers structure,
    // types and texts.
    switch (node.Type()) {
    case YAML::NodeType::Null: return nullptr;
    case YAML::NodeType::Map: {
        Json out = Json::object();
        // Keys are read as strings without resolving a type, so an unquoted 12 and a quoted one
        // give the same key. A round trip therefore cannot show whether such a key was quoted, and
        // keyNeedsQuotes is tested directly as well.
        for (const auto &entry : node) out[entry.first.as<std::string>()] = toJson(entry.second);
        return out;
    }
    case YAML::NodeType::Sequence: {
        Json out = Json::array();
        for (const auto &item : node) out.push_back(toJson(item));
        return out;
    }
    case YAML::NodeType::Scalar: {
        const std::string text = node.Scalar();
        // yaml-cpp tags quoted and block scalars with "!" and plain ones differently. This keeps a
        // quoted "true" a text while a bare true becomes a boolean.
        if (node.Tag() == "!") return text;
        if (text == "null" || text == "~") return nullptr;
        if (text == "true") return true;
        if (text == "false") return false;
        try {
            std::size_t used = 0;
            long long integer = std::stoll(text, &used);
            // A number counts only if the whole text was consumed. For 1.5, stoll stops after one
            // character of three, so stod is tried and uses all three; -7 is already complete as
            // an integer.
            if (used == text.size()) return integer;
            double real = std::stod(text, &used);
            if (used == text.size()) return real;
        } catch (const std::exception &) {
        }
        // A text value written without quotes comes back changed, for example abc as <plain:abc>,
        // so the comparison fails even where YAML itself would accept it.
        return "<plain:" + text + ">";
    }
    default: return "<undefined>";
    }
}

Json readBack(const std::string &yaml) { return toJson(YAML::Load(yaml)); }

TEST(YamlWriter, ExactStyle) {
    struct Case {
        const char *name;
        Json value;
        std::string yaml;
    };
    // A text of several lines becomes a block whose header records its end: | for one final line
    // feed, |- for none, |+ for more. If the first line starts with a space, a digit is added: |2-
    // says that two spaces are indentation, so the third one before "lead" belongs to the text.
    // The nesting case also fixes the key order, with m before l as they were put in.
    const Case cases[] = {
        {"empty map", Json::object(), "{}\n"},
        {"empty list", Json::array(), "[]\n"},
        {"scalars",
         Json{{"a", "x"}, {"b", 1}, {"c", true}, {"d", nullptr}, {"e", Json::object()}, {"f", Json::array()},
              {"g", 1.5}, {"h", -7}, {"i", ""}},
         "a: \"x\"\nb: 1\nc: true\nd: null\ne: {}\nf: []\ng: 1.5\nh: -7\ni: \"\"\n"},
        {"nesting",
         Json{{"m", {{"k", "v"}}},
              {"l", Json::array({"a", Json{{"x", 1}, {"z", {1, 2}}}, Json::array({"p", "q"})})}},
         "m:\n  k: \"v\"\nl:\n  - \"a\"\n  - x: 1\n    z:\n      - 1\n      - 2\n  - - \"p\"\n    - \"q\"\n"},
        {"escapes", Json{{"q", "say \"hi\" \\ ok"}, {"c", std::string("a\tb\x01\r", 5)}},
         "q: \"say \\\"hi\\\" \\\\ ok\"\nc: \"a\\tb\\x01\\r\"\n"},
        {"block ending in a line feed", Json{{"t", "line1\nline2\n"}}, "t: |\n  line1\n  line2\n"},
        {"block without a final line feed", Json{{"t", "a\n\nb"}}, "t: |-\n  a\n\n  b\n"},
        {"block whose first line starts with a space", Json{{"t", " lead\nx"}}, "t: |2-\n   lead\n  x\n"},
        {"block keeping trailing empty lines", Json{{"t", "a\n\n"}}, "t: |+\n  a\n\n"},
        {"block in a list", Json{{"l", {"a\nb\n"}}}, "l:\n  - |\n    a\n    b\n"},
        {"line breaks with a carriage return stay quoted", Json{{"t", "a\r\nb"}}, "t: \"a\\r\\nb\"\n"},
        {"only line feeds stay quoted", Json{{"t", "\n\n"}}, "t: \"\\n\\n\"\n"},
        {"line separators escaped", Json{{"t", "a\u2028b\u0085"}}, "t: \"a\\Lb\\u0085\"\n"},
        {"top-level text", "x", "\"x\"\n"},
    };
    for (const auto &c : cases) EXPECT_EQ(Yaml::encode(c.value), c.yaml) << c.name;
}

TEST(YamlWriter, KeysQuotedOnlyWhereYamlWouldReadSomethingElse) {
    // Many of these are near misses of the quoted list. A colon matters at the end or before a
    // space, so geosite:cn stays plain but "a: b" does not; a # matters after a space, so x#y
    // stays plain but "a #b" does not.
    const char *plain[] = {"proxies", "external-controller", "geosite:cn", "+.google.com", "DOMAIN-SUFFIX",
                           "a-b", "x#y", "日本", "1a", "http://x"};
    // Besides syntax, this covers words and numbers that some YAML reader would give another type.
    // The date and "yes" are among them, although toJson above would not convert either.
    const char *quoted[] = {"true", "False", "null", "~", "?", ":", "-", "12", "-3.5", "1e3", "0x1F", ".inf",
                            " x", "x ", "a\nb", "{a", "}", "[", "]", ">", ",", "&a", "*.lan", "#c", "|", "@", "%",
                            "- x", "? x", "a:", "a: b", "a #b", "", "2024-01-02", "yes", "'q", "\"q", "!t", "---x", "... y"};
    for (const char *key : plain) EXPECT_FALSE(yaml_detail::keyNeedsQuotes(key)) << key;
    for (const char *key : quoted) EXPECT_TRUE(yaml_detail::keyNeedsQuotes(key)) << key;
    // Each reads back as the very key.
    Json doc = Json::object();
    for (const char *key : plain) doc[key] = 1;
    for (const char *key : quoted) doc[key] = 1;
    EXPECT_EQ(readBack(Yaml::encode(doc)), doc);
}

// YAML caps an implicit key at 1024 characters (yaml-cpp at 1024 bytes); a longer one goes
// out as an explicit key, whatever value follows it and wherever the map stands.
TEST(YamlWriter, KeysOverTheImplicitLimitAreWrittenExplicitly) {
    // Well under the limit in characters but over it in bytes, so a writer that counted characters
    // would produce a key that yaml-cpp refuses.
    std::string cjk;
    for (int i = 0; i < 342; ++i) cjk += "\u65E5"; // 342 characters, 1026 bytes
    // The limit applies to the key as written. 1021 letters, a space and two quotes make 1024
    // bytes and stay implicit; one more letter makes it 1025. The 600 line feeds are escaped to
    // two bytes each, which gives 1202 with the quotes.
    const struct {
        const char *name;
        std::string key;
        bool explicitKey;
    } keys[] = {
        {"plain, 1024 bytes", std::string(1024, 'k'), false},
        {"plain, 1025 bytes", std::string(1025, 'k'), true},
        {"quoted, 1024 bytes with its quotes", std::string(1021, 'k') + " ", false},
        {"quoted, 1025 bytes with its quotes", std::string(1022, 'k') + " ", true},
        {"escapes make it long", std::string(600, '\n'), true},
        {"few characters, many bytes", cjk, true},
    };
    for (const auto &k : keys) {
        SCOPED_TRACE(k.name);
        const Json values[] = {1, "text", "block\ntext\n", Json{{"inner", 1}}, Json{1, Json{{"x", "y"}}},
                               Json::object(), Json::array()};
        for (const auto &value : values) {
            // The neighbours before and after show that the reader returns to the same map level
            // once the long key and its value are done.
            const Json doc{{"before", 1}, {k.key, value}, {"after", 2}};
            // At the top, nested in a map, first in a list item, and later in one.
            const Json placed[] = {doc, Json{{"outer", doc}}, Json{{"list", {Json{{k.key, value}, {"a", 1}}}}},
                                   Json{{"list", {doc}}}};
            for (const auto &whole : placed) {
                const std::string yaml = Yaml::encode(whole);
                // No key or value in these documents contains a question mark, so finding one
                // followed by a space means that an explicit key was written.
                EXPECT_EQ(yaml.find("? ") != std::string::npos, k.explicitKey) << yaml.substr(0, 200);
                Json back;
                ASSERT_NO_THROW(back = readBack(yaml)) << value.dump();
                EXPECT_EQ(back, whole) << value.dump();
            }
        }
    }
    EXPECT_EQ(Yaml::encode(Json{{std::string(1025, 'k'), {{"a", 1}}}}), "? " + std::string(1025, 'k') + "\n:\n  a: 1\n");
}

TEST(YamlWriter, BytesThatAreNoUtf8BecomeTheReplacementCharacter) {
    // The literal is split because b is a hex digit and would otherwise join the \xff escape. Both
    // bad bytes, the stray 0xFF and the lead byte 0xC3 with nothing after it, become one
    // replacement character each.
    const Json doc{{"t", std::string("a\xff" "b\xc3", 4)}};
    EXPECT_EQ(Yaml::encode(doc), "t: \"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"\n");
}

TEST(YamlWriter, NumbersReadBackAsNumbers) {
    // The first number is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change it. The second is the largest unsigned 64-bit value and does not fit a signed
    // one.
    const Json doc{{"i", 9007199254740993LL}, {"u", 18446744073709551615ULL}, {"f", 0.1}, {"big", 1e300},
                   {"neg", -2.5e-8}};
    const auto yaml = Yaml::encode(doc);
    const auto back = YAML::Load(yaml);
    EXPECT_EQ(back["i"].as<long long>(), 9007199254740993LL);
    EXPECT_EQ(back["u"].as<unsigned long long>(), 18446744073709551615ULL);
    EXPECT_EQ(back["f"].as<double>(), 0.1);
    EXPECT_EQ(back["big"].as<double>(), 1e300);
    EXPECT_EQ(back["neg"].as<double>(), -2.5e-8);
}

// Random documents over an alphabet full of what YAML treats specially.
class RandomDocuments {
public:
    explicit RandomDocuments(unsigned seed) : random_(seed) {}

    std::string text() {
        static const std::vector<std::string> pieces = {
            "a", "Z", "0", "7", " ", "  ", "\t", "\n", "\n\n", "\r", "\"", "'", "\\", "#", ":", ": ", "- ", "?",
            "{", "}", "[", "]", ",", "&", "*", "!", "|", ">", "%", "@", "`", "~", "true", "null", "1.5", "-",
            "\x01", "\x1b", "\x7f", "\u00e9", "\u65e5\u672c", "\u2028", "\u0085", "\ufeff", "\U0001F600", "...",
            "---"};
        // Zero to eight pieces are joined, so a text may be empty, and neighbouring pieces can
        // form new markers.
        std::uniform_int_distribution<std::size_t> length(0, 8), pick(0, pieces.size() - 1);
        std::string out;
        for (std::size_t i = length(random_); i > 0; --i) out += pieces[pick(random_)];
        return out;
    }

    Json value(int depth) {
        // Kinds 0 to 4 are leaves. Below depth 3 maps and lists are no longer drawn, so the
        // recursion ends at depth 4 at the latest.
        std::uniform_int_distribution<int> kind(0, depth > 3 ? 4 : 6);
        switch (kind(random_)) {
        case 0: return text();
        case 1: return text();
        case 2: return std::uniform_int_distribution<long long>(-1000000, 1000000)(random_);
        case 3: return std::uniform_int_distribution<int>(0, 1)(random_) == 1;
        case 4: return nullptr;
        case 5: {
            Json map = Json::object();
            // A key drawn twice overwrites the earlier value, so the map may end up smaller than
            // the number drawn.
            for (int i = std::uniform_int_distribution<int>(0, 4)(random_); i > 0; --i) map[text()] = value(depth + 1);
            return map;
        }
        default: {
            Json list = Json::array();
            for (int i = std::uniform_int_distribution<int>(0, 4)(random_); i > 0; --i) list.push_back(value(depth + 1));
            return list;
        }
        }
    }

private:
    std::mt19937 random_;
};

TEST(YamlWriter, RandomDocumentsReadBackToTheSameValues) {
    // The fixed seed repeats the same documents on the same standard library, so the index in a
    // failure message is enough to find the document again.
    RandomDocuments documents(20261214);
    for (int i = 0; i < 3000; ++i) {
        Json doc = Json::object();
        for (int k = 0; k < 4; ++k) doc[documents.text()] = documents.value(0);
        const auto yaml = Yaml::encode(doc);
        ASSERT_EQ(yaml.back(), '\n');
        Json back;
        try {
            back = readBack(yaml);
        } catch (const std::exception &e) {
            FAIL() << "yaml-cpp cannot read document " << i << ": " << e.what() << "\n" << yaml;
        }
        // The comparison is made outside the macro so that the message can show the YAML and an
        // escaped dump. The replace handler keeps that dump from throwing on a text that came back
        // as invalid UTF-8.
        ASSERT_TRUE(back == doc) << "document " << i << ":\n" << yaml << "\nread back as\n"
                                 << back.dump(1, ' ', true, Json::error_handler_t::replace);
    }
}

TEST(YamlWriter, FixturesWithQuotesControlCharactersLeadingSpacesAndLines) {
    // The text that starts with a NUL needs its explicit length, or it would end before its first
    // character.
    const Json doc{
        {"quotes", {"\"", "'", "it's \"x\"", "\\\\server\\share"}},
        {"controls", {std::string("\0nul", 4), "\x07\x08\x0b\x0c\x1b", "tab\there"}},
        {"leading", {" one", "  two\nlines", "\tx", "\n leading line feed"}},
        {"multi", {"a\nb\nc\n", "a\n\n\nb\n\n", "  indented\n    more\n", "# not a comment\n- not a list\n"}},
        {"rules", {"DOMAIN,example.com,Proxy", "MATCH,DIRECT"}},
    };
    EXPECT_EQ(readBack(Yaml::encode(doc)), doc);
}

// YAML's printable set: tab, line feed, carriage return, 0x20-0x7E, 0x85, 0xA0-0xD7FF,
// 0xE000-0xFFFD and above 0xFFFF.
bool yamlPrintable(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
           (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Puts the length mark in the lead byte and six bits in each byte after it. U+0085 becomes 0xC2
// 0x85: 0x85 >> 6 is 2, and the low six bits are 5. Surrogates are not rejected, so callers must
// leave them out.
std::string utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The code points of a document that is valid UTF-8 (the writer never emits anything else).
std::vector<char32_t> codePoints(const std::string &text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone decides the length, and continuation bytes are not checked, hence
        // the need for valid input. 0xC2 0x85 has length 2 and gives (2 << 6) | 5, which is 0x85.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = length == 1 ? lead : length == 2 ? (lead & 0x1F) : length == 3 ? (lead & 0x0F) : (lead & 0x07);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(c);
        i += length;
    }
    return out;
}

TEST(YamlWriter, EveryCharacterOutsideYamlsPrintableSetIsEscapedInValuesKeysAndBlocks) {
    std::vector<char32_t> unprintable;
    for (char32_t c = 0; c <= 0xFFFF; ++c)
        if (!yamlPrintable(c) && !(c >= 0xD800 && c <= 0xDFFF)) unprintable.push_back(c);
    // The exact count is 29 + 1 + 31 + 2 = 63, as surrogates, which have no UTF-8 form, are left
    // out. The check keeps the loop below from passing on an empty list.
    ASSERT_GE(unprintable.size(), 60u); // C0 and C1 controls, DEL and the two noncharacters

    for (char32_t c : unprintable) {
        const std::string ch = utf8(c);
        // A block scalar has no escapes, so the text of two lines cannot be written as a block
        // here and has to be quoted instead.
        const Json doc{{"value", "a" + ch + "b"},
                       {"k" + ch, 1},
                       {"block", "line one\nline " + ch + " two\n"},
                       {"list", {ch}}};
        const std::string yaml = Yaml::encode(doc);
        // Looks at code points rather than bytes, since the bytes of a valid multi-byte character
        // would fail the test one by one.
        for (char32_t written : codePoints(yaml))
            ASSERT_TRUE(yamlPrintable(written))
                << "U+" << std::hex << static_cast<unsigned>(c) << " written raw as U+" << static_cast<unsigned>(written);
        Json back;
        ASSERT_NO_THROW(back = readBack(yaml)) << std::hex << static_cast<unsigned>(c);
        EXPECT_EQ(back, doc) << "U+" << std::hex << static_cast<unsigned>(c) << "\n" << yaml;
    }
}

} // namespace
} // namespace novarel
