// Turns the message catalogue (messages.json) into C++: the accessor declarations of
// AppLocalizations and a source with both message tables, the accessors and the key index.
//
// Each catalogue entry holds "key", "en" and "zh_CN", and "args" (a list of [name, kind]
// pairs, kind "text" or "int") when the message takes arguments. A text names an argument
// as {name}. An English entry may instead be {"one": ..., "other": ...} when its first
// argument is an integer count. Any fault in the catalogue stops the build with a message.
//
// Usage: catalogue_generator <messages.json> <output directory>

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using nlohmann::ordered_json;

struct Arg {
    std::string name;
    bool integer = false;
};

// A text split into fixed pieces and argument references.
struct Piece {
    int arg = -1;
    std::string text;
};
using Form = std::vector<Piece>;

struct Message {
    std::string key;
    std::string cppName;
    std::vector<Arg> args;
    Form english;
    std::optional<Form> englishOne;
    Form chinese;
};

[[noreturn]] void fail(const std::string& key, const std::string& what) {
    throw std::runtime_error("message '" + key + "': " + what);
}

// C++ keywords and Windows macros that a key may not be named as in C++.
bool isReservedName(const std::string& name) {
    static const std::set<std::string> reserved{
        "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break",
        "case", "catch", "char", "char8_t", "char16_t", "char32_t", "class", "compl", "concept",
        "const", "consteval", "constexpr", "constinit", "const_cast", "continue", "co_await",
        "co_return", "co_yield", "decltype", "default", "delete", "do", "double", "dynamic_cast",
        "else", "enum", "explicit", "export", "extern", "false", "float", "for", "friend", "goto",
        "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
        "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
        "reinterpret_cast", "requires", "return", "short", "signed", "sizeof", "static",
        "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local",
        "throw", "true", "try", "typedef", "typeid", "typename", "union", "unsigned", "using",
        "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq",
        // Windows headers and Qt
        "min", "max", "small", "near", "far", "interface", "pascal", "cdecl", "IN", "OUT",
        "OPTIONAL", "ERROR", "DELETE", "TRUE", "FALSE", "CONST", "VOID", "CALLBACK",
        "TRANSPARENT", "OPAQUE", "RELATIVE", "ABSOLUTE", "signals", "slots", "emit", "foreach",
        "forever", "errno", "stdin", "stdout", "stderr", "assert", "major", "minor", "linux",
        "unix"};
    return reserved.count(name) > 0;
}

bool isIdentifier(const std::string& text) {
    if (text.empty() || !(std::isalpha(static_cast<unsigned char>(text[0])) || text[0] == '_')) return false;
    for (char c : text) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    }
    return true;
}

Form parseForm(const Message& message, const std::string& text, bool requireAllArgs) {
    if (text.empty()) fail(message.key, "empty text");
    Form form;
    std::string fixed;
    std::set<int> used;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20) fail(message.key, "control character in text");
        if (c == '{') {
            const std::size_t end = text.find('}', i);
            if (end == std::string::npos) fail(message.key, "unclosed '{'");
            const std::string name = text.substr(i + 1, end - i - 1);
            int index = -1;
            for (std::size_t a = 0; a < message.args.size(); ++a) {
                if (message.args[a].name == name) index = static_cast<int>(a);
            }
            if (index < 0) fail(message.key, "unknown argument {" + name + "}");
            if (!fixed.empty()) form.push_back(Piece{-1, std::exchange(fixed, {})});
            form.push_back(Piece{index, {}});
            used.insert(index);
            i = end;
        } else if (c == '}') {
            fail(message.key, "stray '}'");
        } else {
            fixed += text[i];
        }
    }
    if (!fixed.empty()) form.push_back(Piece{-1, fixed});
    if (requireAllArgs && used.size() != message.args.size()) fail(message.key, "a text leaves out an argument");
    return form;
}

std::string readText(const Message& message, const ordered_json& entry, const char* field) {
    if (!entry.contains(field) || !entry[field].is_string()) fail(message.key, std::string("missing text ") + field);
    return entry[field].get<std::string>();
}

Message readMessage(const ordered_json& entry) {
    Message message;
    if (!entry.is_object() || !entry.contains("key") || !entry["key"].is_string())
        throw std::runtime_error("catalogue entry without a key");
    message.key = entry["key"].get<std::string>();
    if (!isIdentifier(message.key)) fail(message.key, "key is not an identifier");
    message.cppName = isReservedName(message.key) ? message.key + "_" : message.key;
    for (const auto& key : entry.items()) {
        if (key.key() != "key" && key.key() != "args" && key.key() != "en" && key.key() != "zh_CN")
            fail(message.key, "unknown field " + key.key());
    }
    if (entry.contains("args")) {
        for (const auto& arg : entry["args"]) {
            if (!arg.is_array() || arg.size() != 2) fail(message.key, "an argument is not [name, kind]");
            const std::string name = arg[0].get<std::string>();
            const std::string kind = arg[1].get<std::string>();
            if (!isIdentifier(name) || isReservedName(name)) fail(message.key, "bad argument name " + name);
            if (kind != "text" && kind != "int") fail(message.key, "argument kind must be text or int");
            message.args.push_back(Arg{name, kind == "int"});
        }
        if (message.args.empty() || message.args.size() > 9) fail(message.key, "args must hold 1 to 9 arguments");
    }
    if (entry.contains("en") && entry["en"].is_object()) {
        if (message.args.empty() || !message.args[0].integer)
            fail(message.key, "count forms need an integer first argument");
        const auto& forms = entry["en"];
        if (forms.size() != 2) fail(message.key, "count forms are exactly one and other");
        message.englishOne = parseForm(message, readText(message, forms, "one"), false);
        message.english = parseForm(message, readText(message, forms, "other"), true);
    } else {
        message.english = parseForm(message, readText(message, entry, "en"), true);
    }
    message.chinese = parseForm(message, readText(message, entry, "zh_CN"), true);
    return message;
}

// A UTF-16 literal body for UTF-8 text: ASCII as is (quotes and backslashes escaped), every
// other character as a universal character name, so the output does not depend on the
// compiler's source character set.
std::string utf16Literal(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::uint32_t cp = 0;
        int length = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            cp = c & 0x1F;
            length = 2;
        } else if ((c >> 4) == 0xE) {
            cp = c & 0x0F;
            length = 3;
        } else if ((c >> 3) == 0x1E) {
            cp = c & 0x07;
            length = 4;
        } else {
            throw std::runtime_error("malformed UTF-8 in catalogue");
        }
        if (i + length > text.size()) throw std::runtime_error("malformed UTF-8 in catalogue");
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next >> 6) != 0x2) throw std::runtime_error("malformed UTF-8 in catalogue");
            cp = (cp << 6) | (next & 0x3F);
        }
        i += length;
        if (cp == '"' || cp == '\\' || cp == '?') {  // '?' escaped so that no "??x" reads as a trigraph
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp >= 0x20 && cp < 0x7F) {
            out += static_cast<char>(cp);
        } else {
            char buffer[16];
            if (cp <= 0xFFFF) {
                std::snprintf(buffer, sizeof buffer, "\\u%04X", static_cast<unsigned>(cp));
            } else {
                std::snprintf(buffer, sizeof buffer, "\\U%08X", static_cast<unsigned>(cp));
            }
            out += buffer;
        }
    }
    return out;
}

std::string qstringLiteral(const std::string& text) {
    return "QStringLiteral(\"" + utf16Literal(text) + "\")";
}

// The compact notation that MessageTable::parseForm reads: U+0001 and a digit per argument.
std::string compactForm(const Form& form) {
    std::string out;
    for (const Piece& piece : form) {
        if (piece.arg < 0) {
            out += utf16Literal(piece.text);
        } else {
            out += "\\u0001";
            out += static_cast<char>('0' + piece.arg);
        }
    }
    return out;
}

std::string parameterList(const Message& message) {
    std::string out;
    for (std::size_t a = 0; a < message.args.size(); ++a) {
        if (a) out += ", ";
        out += message.args[a].integer ? "qint64 " : "const QString& ";
        out += message.args[a].name;
    }
    return out;
}

// An expression that forms the English text of a form from the accessor's arguments.
std::string englishExpression(const Message& message, const Form& form) {
    std::string out = "QString()";
    for (const Piece& piece : form) {
        out += " + ";
        if (piece.arg < 0) {
            out += qstringLiteral(piece.text);
        } else if (message.args[piece.arg].integer) {
            out += "QString::number(" + message.args[piece.arg].name + ")";
        } else {
            out += message.args[piece.arg].name;
        }
    }
    return out;
}

std::string argumentList(const Message& message) {
    std::string out = "MessageArgs{";
    for (std::size_t a = 0; a < message.args.size(); ++a) {
        if (a) out += ", ";
        out += "MessageArg(" + message.args[a].name + ")";
    }
    return out + "}";
}

std::string accessorDeclarations(const std::vector<Message>& messages) {
    std::ostringstream out;
    out << "// Generated from messages.json by catalogue_generator; do not edit.\n";
    for (const Message& m : messages) {
        out << "    QString " << m.cppName << "(" << parameterList(m) << ") const;\n";
    }
    return out.str();
}

void writeTable(std::ostringstream& out, const std::vector<Message>& messages, bool english,
                const std::string& function) {
    out << "const MessageTable& " << function << "() {\n"
        << "    static const MessageTable table = [] {\n"
        << "        MessageTable t;\n";
    for (const Message& m : messages) {
        const Form& form = english ? m.english : m.chinese;
        const std::string key = qstringLiteral(m.key);
        if (english && m.englishOne) {
            out << "        t.addCountForms(" << key << ", MessageTable::parseForm(u\"" << compactForm(*m.englishOne)
                << "\"), MessageTable::parseForm(u\"" << compactForm(form) << "\"));\n";
        } else if (m.args.empty()) {
            out << "        t.addText(" << key << ", QStringLiteral(\"" << compactForm(form) << "\"));\n";
        } else {
            out << "        t.addForm(" << key << ", MessageTable::parseForm(u\"" << compactForm(form) << "\"));\n";
        }
    }
    out << "        return t;\n"
        << "    }();\n"
        << "    return table;\n"
        << "}\n\n";
}

std::string catalogueSource(const std::vector<Message>& messages) {
    std::ostringstream out;
    out << "// Generated from messages.json by catalogue_generator; do not edit.\n"
        << "#include \"l10n/app_localizations.h\"\n"
        << "#include \"l10n/message_catalogue.h\"\n"
        << "#include \"l10n/message_lookup.h\"\n\n"
        << "#include <algorithm>\n\n"
        << "namespace novarel {\n\n";
    writeTable(out, messages, true, "englishMessageTable");
    writeTable(out, messages, false, "simplifiedChineseMessageTable");

    for (const Message& m : messages) {
        out << "QString AppLocalizations::" << m.cppName << "(" << parameterList(m) << ") const {\n";
        const std::string key = qstringLiteral(m.key);
        if (m.englishOne) {
            out << "    return messageLookup().plural(" << m.args[0].name << ", "
                << englishExpression(m, *m.englishOne) << ", " << englishExpression(m, m.english) << ", " << key
                << ", " << argumentList(m) << ");\n";
        } else if (m.args.empty()) {
            out << "    return messageLookup().message(" << qstringLiteral(m.english.front().text) << ", " << key
                << ", {});\n";
        } else {
            out << "    return messageLookup().message(" << englishExpression(m, m.english) << ", " << key << ", "
                << argumentList(m) << ");\n";
        }
        out << "}\n\n";
    }

    out << "namespace {\n\n"
        << "struct PlainAccessor {\n"
        << "    const char16_t* key;\n"
        << "    QString (AppLocalizations::*accessor)() const;\n"
        << "};\n\n"
        << "// Sorted by key, as the catalogue is.\n"
        << "constexpr PlainAccessor plainAccessors[] = {\n";
    for (const Message& m : messages) {
        if (m.args.empty())
            out << "    {u\"" << m.key << "\", &AppLocalizations::" << m.cppName << "},\n";
    }
    out << "};\n\n"
        << "}  // namespace\n\n"
        << "std::optional<QString> AppLocalizations::lookup(QStringView key) {\n"
        << "    const auto* end = std::end(plainAccessors);\n"
        << "    const auto* it = std::lower_bound(std::begin(plainAccessors), end, key,\n"
        << "        [](const PlainAccessor& entry, QStringView wanted) { return QStringView(entry.key) < wanted; });\n"
        << "    if (it == end || QStringView(it->key) != key) return std::nullopt;\n"
        << "    return (AppLocalizations().*(it->accessor))();\n"
        << "}\n\n"
        << "const QStringList& AppLocalizations::catalogueKeys() {\n"
        << "    static const QStringList keys{\n";
    for (const Message& m : messages) out << "        " << qstringLiteral(m.key) << ",\n";
    out << "    };\n"
        << "    return keys;\n"
        << "}\n\n"
        << "}  // namespace novarel\n";
    return out.str();
}

// Written through a temporary file, so that an interrupted build leaves no torn source.
void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
        file << content;
        if (!file) throw std::runtime_error("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, path);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: catalogue_generator <messages.json> <output directory>\n";
        return 2;
    }
    try {
        std::ifstream input(argv[1], std::ios::binary);
        if (!input) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const ordered_json catalogue = ordered_json::parse(input);
        if (!catalogue.is_array()) throw std::runtime_error("the catalogue must be a list of entries");

        std::vector<Message> messages;
        std::set<std::string> cppNames;
        for (const auto& entry : catalogue) {
            Message message = readMessage(entry);
            // Keys in ascending order of character codes: no duplicates, and the key index can
            // be searched by halves.
            if (!messages.empty() && !(messages.back().key < message.key))
                fail(message.key, "keys must be unique and in ascending order");
            if (!cppNames.insert(message.cppName).second) fail(message.key, "C++ name clashes with another key");
            messages.push_back(std::move(message));
        }

        const std::filesystem::path outDir = argv[2];
        writeFile(outDir / "l10n" / "app_localizations_accessors.inc", accessorDeclarations(messages));
        writeFile(outDir / "message_catalogue.cpp", catalogueSource(messages));
    } catch (const std::exception& error) {
        std::cerr << argv[1] << ": " << error.what() << "\n";
        return 1;
    }
    return 0;
}
