#pragma once
// The cloud configuration as the stand-in native library reads it.
//
// The mirrors serve the standard Base64 text of the library's ciphertext (novarel::cipher,
// key selector below) of a UTF-8 JSON object:
//
//   {
//     "version": 1,                                   required, only 1 is understood
//     "builtinProxy": { "enabled": true,              required to start the proxy
//                       "port": 0 },                  0 or absent: a free loopback port
//     "updater": { "windows": { "version": "1.2.0", "downloadUrl": "https://...",
//                               "notes": "...", "forceUpdate": false },
//                  "macos": {...}, "android": {...} },               optional
//     "appSettings": { "version": 1, "overrideMode": "merge",
//                      "values": { "testUrl": "https://..." },
//                      "visibility": { "testUrl": false, "logLevel": true, ... } }  optional
//   }
//
// The panel stand-in produces it with
//   novarel::cipher::Cipher(keyFile).encryptToStored(novarel::hub::cloudConfigKeySelector, json).
#include <string_view>

namespace novarel::hub {

inline constexpr std::string_view cloudConfigKeySelector = "hub-cloud-config";

} // namespace novarel::hub
