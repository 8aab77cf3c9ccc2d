/*
 * Reads and writes the current user's LAN proxy through WinINet, using a map of text values that
 * can be saved and written back later. appProxySettings builds the app's own map,
 * readProxySettings captures what is set now, and writeProxySettings applies either kind. All
 * three use the same keys, and the flags travel as a decimal number.
 */
#include "wininet_proxy.h"

#include "win_text.h"

#include <windows.h>
#include <wininet.h>

namespace novarel::win {

ProxySettings appProxySettings(int port, const std::vector<std::string> &bypassDomain) {
    std::string bypass;
    for (const auto &domain : bypassDomain) {
        if (!bypass.empty()) bypass += ";";
        bypass += domain;
    }
    return {
        {proxyFlagsKey, std::to_string(PROXY_TYPE_DIRECT | PROXY_TYPE_PROXY)},
        {proxyServerKey, "127.0.0.1:" + std::to_string(port)},
        {proxyBypassKey, bypass},
    };
}

std::optional<ProxySettings> readProxySettings() {
    INTERNET_PER_CONN_OPTIONW options[3]{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr; // the LAN connection
    list.dwOptionCount = 3;
    list.pOptions = options;
    DWORD size = sizeof(list);
    if (!InternetQueryOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, &size)) return std::nullopt;

    // WinINet allocates the returned strings and the caller must release them with GlobalFree, so
    // each pointer goes through here exactly once. A null pointer, meaning no value is set,
    // becomes an empty text.
    auto take = [](LPWSTR text) {
        std::string value = text ? narrow(text) : std::string();
        if (text) GlobalFree(text);
        return value;
    };
    ProxySettings settings;
    settings[proxyFlagsKey] = std::to_string(options[0].Value.dwValue);
    settings[proxyServerKey] = take(options[1].Value.pszValue);
    settings[proxyBypassKey] = take(options[2].Value.pszValue);
    return settings;
}

bool writeProxySettings(const ProxySettings &settings) {
    auto value = [&](const char *key) {
        auto found = settings.find(key);
        return found == settings.end() ? std::string() : found->second;
    };
    DWORD flags = PROXY_TYPE_DIRECT;
    try {
        // A missing or non-numeric flags entry makes stoul throw, so the call returns false before
        // any system setting is touched. Missing server or bypass entries just count as empty.
        flags = static_cast<DWORD>(std::stoul(value(proxyFlagsKey)));
    } catch (...) {
        return false;
    }
    // The option list holds bare pointers into these two strings, so they must stay alive and
    // unchanged until InternetSetOptionW returns.
    std::wstring server = widen(value(proxyServerKey));
    std::wstring bypass = widen(value(proxyBypassKey));

    INTERNET_PER_CONN_OPTIONW options[3]{};
    options[0].dwOption = INTERNET_PER_CONN_FLAGS;
    options[0].Value.dwValue = flags;
    options[1].dwOption = INTERNET_PER_CONN_PROXY_SERVER;
    options[1].Value.pszValue = server.data();
    options[2].dwOption = INTERNET_PER_CONN_PROXY_BYPASS;
    options[2].Value.pszValue = bypass.data();
    INTERNET_PER_CONN_OPTION_LISTW list{};
    list.dwSize = sizeof(list);
    list.pszConnection = nullptr;
    list.dwOptionCount = 3;
    list.pOptions = options;
    if (!InternetSetOptionW(nullptr, INTERNET_OPTION_PER_CONNECTION_OPTION, &list, sizeof(list))) return false;
    // Tell running programs that the setting changed.
    InternetSetOptionW(nullptr, INTERNET_OPTION_SETTINGS_CHANGED, nullptr, 0);
    // Makes WinINet read the proxy data again. The results of both notifications are ignored,
    // because the setting itself is already stored.
    InternetSetOptionW(nullptr, INTERNET_OPTION_REFRESH, nullptr, 0);
    return true;
}

} // namespace novarel::win
