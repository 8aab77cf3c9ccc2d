#pragma once
// Ids, version comparison, release notes, locale settings, the local address, the log
// export's name and the user-agent text.

#include "models/snowflake.h"
#include "l10n/locale.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace novarel {

// A text that should have been a number or a version is not one.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One network interface as the system lists it (loopback and link-local addresses left out).
struct NetworkInterfaceInfo {
    // The name people see ("Wi-Fi" on Windows, "wlan0" on Linux); the Wi-Fi test reads it.
    std::string name;
    struct Address {
        std::string text;
        bool ipv4 = false;
    };
    std::vector<Address> addresses;
    // The system's own name of the interface ("{GUID}" or "wireless_32768" on Windows);
    // the Wi-Fi test reads it too.
    std::string systemName;
};

class Utils {
public:
    // A new id at every call: the current time in microseconds since the Unix epoch, then 8
    // lower-case letters. Two ids are never equal, also within one microsecond.
    static std::string id();
    // A random version-4 UUID, 36 characters.
    static std::string uuidV4();
    // -1, 0 or 1 as version a is lower than, equal to or higher than b (major.minor.patch,
    // then the build number after "+"). Throws FormatError on a piece that is no integer.
    static int compareVersions(std::string_view a, std::string_view b);
    // The items of release notes: the rest of the line after each "- ".
    static std::vector<std::string> parseReleaseBody(const std::optional<std::string> &body);
    // "zh_CN" -> zh / CN, "zh_Hans_CN" -> zh / Hans / CN; four or more parts give nothing.
    static std::optional<Locale> getLocaleForString(const std::optional<std::string> &text);
    // The text of one local IP address, the empty text when no interface has one.
    static QCoro::Task<std::string> getLocalIpAddress();
    // The choice getLocalIpAddress makes among the interfaces: Wi-Fi first, then those with an
    // IPv4 address, otherwise in the system's order; its IPv4 address first.
    static std::string pickLocalIpAddress(const std::vector<NetworkInterfaceInfo> &interfaces);
    static bool isWifi(std::string_view interfaceName);
    // "Novarel_YYYY-MM-DD.log" for today's local date.
    static std::string logFile();

    // Awaits the operation and hands its result (or error) on unchanged.
    template <class T> static QCoro::Task<T> handleWatch(std::function<QCoro::Task<T>()> operation) {
        auto task = operation();
        T result = co_await std::move(task);
        co_return result;
    }
};

inline constexpr Utils utils{};

// The user agent: "Novarel/v<version> Clash Platform/windows".
std::string userAgent(std::string_view appVersion);

} // namespace novarel
