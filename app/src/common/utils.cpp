/*
 * Makes ids and UUIDs, compares versions, and picks values out of release notes, locale settings
 * and the network interface list. Ids and UUIDs draw from one lazily built random generator behind
 * a mutex, the only mutable state kept here. The text functions share a splitter that keeps empty
 * pieces and hands out views into its input, so that input must outlive the pieces. Version
 * parsing throws on bad numbers, while the release-note and locale readers answer absent input
 * with an empty result. Address lookup first gathers plain records from Qt, then leaves the choice
 * to a function that needs no real network.
 */
#include "common/utils.h"

#include "common/formatting.h"
#include "models/date_time.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>

namespace novarel {
namespace {

// One generator for the whole process, seeded once; ids and UUIDs are drawn under its lock.
struct ProcessRandom {
    std::mutex mutex;
    // The lambda runs once, in place: mt19937_64 takes its seed sequence by reference, so the
    // sequence needs a name, yet neither it nor the device has to outlive the seeding.
    std::mt19937_64 engine{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    // Letters already handed out in the current microsecond.
    std::int64_t idMicros = -1;
    std::set<std::string> idLetters;
};

// Built on the first call, which C++ makes safe between threads; the members themselves still need
// the mutex held.
ProcessRandom &processRandom() {
    static ProcessRandom random;
    return random;
}

// The whole piece must be a number: "12a", an empty piece and a value beyond 64 bits all throw. A
// leading plus is removed first because from_chars does not accept one.
std::int64_t parseInteger(std::string_view piece) {
    std::string_view digits = piece;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size())
        throw FormatError("\"" + std::string(piece) + "\" is not an integer");
    return value;
}

// Gives at least one piece, so callers may read the first without a check: empty text gives one
// empty piece, and "a__b" split at '_' gives "a", "" and "b".
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

struct Version {
    std::int64_t major = 0, minor = 0, patch = 0, build = 0;
};

// Pieces left out count as 0, and dotted pieces after the third are ignored. "1.4+7" becomes major
// 1, minor 4, patch 0, build 7.
Version parseVersion(std::string_view text) {
    const auto plusParts = split(text, '+');
    const auto pieces = split(plusParts[0], '.');
    Version v;
    v.major = parseInteger(pieces[0]);
    if (pieces.size() > 1) v.minor = parseInteger(pieces[1]);
    if (pieces.size() > 2) v.patch = parseInteger(pieces[2]);
    if (plusParts.size() > 1) v.build = parseInteger(plusParts[1]);
    return v;
}

int compare(std::int64_t a, std::int64_t b) { return a < b ? -1 : a > b ? 1 : 0; }

// Tells whether a line ends at byte i, which must lie inside the text. Counting '\r' keeps it out
// of items taken from notes with "\r\n" line ends.
bool isLineTerminator(std::string_view text, std::size_t i) {
    if (text[i] == '\n' || text[i] == '\r') return true;
    // U+2028 and U+2029
    return text.substr(i, 2) == "\xE2\x80" && i + 2 < text.size() &&
           (text[i + 2] == '\xA8' || text[i + 2] == '\xA9');
}

// White space as a regular expression's \s takes it (ASCII and the common Unicode spaces).
std::size_t spaceLength(std::string_view text, std::size_t i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    const std::string_view rest = text.substr(i);
    for (std::string_view space : {"\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF",
                                   "\xE2\x81\x9F", "\xE3\x80\x80", "\xEF\xBB\xBF"})
        if (rest.starts_with(space)) return space.size();
    if (rest.size() >= 3 && rest.substr(0, 2) == "\xE2\x80" && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8A)
        return 3; // U+2000 to U+200A
    return 0;
}

} // namespace

std::string Utils::id() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    auto &random = processRandom();
    std::lock_guard lock(random.mutex);
    // Letters need to differ only between ids with the same time prefix, so a new microsecond
    // empties the set and keeps it small.
    if (micros != random.idMicros) {
        random.idMicros = micros;
        random.idLetters.clear();
    }
    std::uniform_int_distribution<int> letter(0, 25);
    std::string letters(8, 'a');
    // insert reports false for letters already used in this microsecond, and the draw is then
    // repeated.
    do {
        for (char &c : letters) c = static_cast<char>('a' + letter(random.engine));
    } while (!random.idLetters.insert(letters).second);
    return std::to_string(micros) + letters;
}

std::string Utils::uuidV4() {
    unsigned char bytes[16];
    {
        // The lock covers only the drawing; formatting works on local bytes and runs after the
        // block has released it.
        auto &random = processRandom();
        std::lock_guard lock(random.mutex);
        std::uniform_int_distribution<int> byte(0, 255);
        for (auto &b : bytes) b = static_cast<unsigned char>(byte(random.engine));
    }
    // The high four bits become the version, 4, and the top two bits of byte 8 the variant, binary
    // 10. For example 0xAB turns into 0x4B here, and 0xFF into 0xBF below.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string text;
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        // Dashes before these bytes give the 8-4-4-4-12 grouping of hex digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        text += hex;
    }
    return text;
}

int Utils::compareVersions(std::string_view a, std::string_view b) {
    const Version va = parseVersion(a);
    const Version vb = parseVersion(b);
    // The first field that differs decides. "1.10.0" against "1.9.5" gives 1, since 10 and 9 are
    // compared as numbers; "1.2" against "1.2.0" gives 0.
    if (int c = compare(va.major, vb.major)) return c;
    if (int c = compare(va.minor, vb.minor)) return c;
    if (int c = compare(va.patch, vb.patch)) return c;
    return compare(va.build, vb.build);
}

std::vector<std::string> Utils::parseReleaseBody(const std::optional<std::string> &body) {
    std::vector<std::string> items;
    if (!body) return items;
    const std::string_view text = *body;
    std::size_t i = 0;
    while (i + 1 < text.size()) {
        if (text[i] != '-' || text[i + 1] != ' ') {
            ++i;
            continue;
        }
        // Skips the marker, then any further white space. The item runs to the end of its line, so
        // a later "- " on that line stays part of it: "- a - b" gives the single item "a - b".
        i += 2;
        while (i < text.size()) {
            const std::size_t n = spaceLength(text, i);
            if (n == 0) break;
            i += n;
        }
        const std::size_t start = i;
        while (i < text.size() && !isLineTerminator(text, i)) ++i;
        if (i > start) items.emplace_back(text.substr(start, i - start));
    }
    return items;
}

std::optional<Locale> Utils::getLocaleForString(const std::optional<std::string> &text) {
    if (!text) return std::nullopt;
    const auto parts = split(*text, '_');
    const auto q = [](std::string_view part) { return QString::fromUtf8(part.data(), static_cast<qsizetype>(part.size())); };
    switch (parts.size()) {
    case 1: return Locale{q(parts[0]), std::nullopt, std::nullopt};
    case 2: return Locale{q(parts[0]), std::nullopt, q(parts[1])};
    case 3: return Locale{q(parts[0]), q(parts[1]), q(parts[2])};
    default: return std::nullopt;
    }
}

// Ignores case. "wlan" and "wi-fi" may stand anywhere in the name, but "en0" and "eth0" must be
// the whole name, so "eth01" does not match.
bool Utils::isWifi(std::string_view interfaceName) {
    std::string lower(interfaceName);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("wlan") != std::string::npos || lower.find("wi-fi") != std::string::npos || lower == "en0" ||
           lower == "eth0";
}

std::string Utils::pickLocalIpAddress(const std::vector<NetworkInterfaceInfo> &interfaces) {
    const auto hasIpv4 = [](const NetworkInterfaceInfo &i) {
        return std::any_of(i.addresses.begin(), i.addresses.end(), [](const auto &a) { return a.ipv4; });
    };
    std::vector<const NetworkInterfaceInfo *> ordered;
    for (const auto &i : interfaces) ordered.push_back(&i);
    // Wi-Fi outranks IPv4: a Wi-Fi interface with only an IPv6 address comes before a wired one
    // with IPv4. The stable sort keeps the system's order among equals.
    std::stable_sort(ordered.begin(), ordered.end(), [&](const auto *a, const auto *b) {
        const bool wifiA = isWifi(a->name) || isWifi(a->systemName);
        const bool wifiB = isWifi(b->name) || isWifi(b->systemName);
        if (wifiA != wifiB) return wifiA;
        return hasIpv4(*a) && !hasIpv4(*b);
    });
    for (const auto *i : ordered) {
        // An interface without addresses is passed over even when it ranks first.
        if (i->addresses.empty()) continue;
        auto addresses = i->addresses;
        std::stable_sort(addresses.begin(), addresses.end(), [](const auto &a, const auto &b) { return a.ipv4 && !b.ipv4; });
        return addresses.front().text;
    }
    return {};
}

// Nothing is awaited inside, so the interfaces are listed on the calling thread.
QCoro::Task<std::string> Utils::getLocalIpAddress() {
    std::vector<NetworkInterfaceInfo> interfaces;
    for (const QNetworkInterface &system : QNetworkInterface::allInterfaces()) {
        NetworkInterfaceInfo info;
        // Windows names the adapter "Wi-Fi" only in its human-readable name; the internal
        // one never passes the Wi-Fi test there.
        info.name = system.humanReadableName().toStdString();
        info.systemName = system.name().toStdString();
        for (const QNetworkAddressEntry &entry : system.addressEntries()) {
            const QHostAddress address = entry.ip();
            if (address.isLoopback() || address.isLinkLocal() || address.isNull()) continue;
            const bool ipv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
            QHostAddress plain = address;
            // Without this, an IPv6 address could carry a "%" and its scope at the end of the
            // text.
            plain.setScopeId({});
            info.addresses.push_back({plain.toString().toStdString(), ipv4});
        }
        interfaces.push_back(std::move(info));
    }
    co_return pickLocalIpAddress(interfaces);
}

std::string Utils::logFile() { return "Novarel_" + show(DateTime::now()) + ".log"; }

// Only the version varies, and it is inserted as given, without being parsed.
std::string userAgent(std::string_view appVersion) {
    return "Novarel/v" + std::string(appVersion) + " Clash Platform/windows";
}

} // namespace novarel
