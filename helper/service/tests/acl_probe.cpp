// Prints what the service's access checks see, for the Wine test:
//   acl_probe writer <path>            the account that can change <path>, or "none"
//   acl_probe create <file> [<sid>]    creates <file> as the token file, prints its access list
//   acl_probe token <file>             loads or creates the token file as the service's start
//                                      does: its length, or the "Error:" line and exit code 1
//   acl_probe user -                   the registering user the registration recorded, or "none"
//   acl_probe store <text> [<tail>]    records <text> as the registering user without its
//                                      terminating NUL, or with a NUL and <tail> after it
#include "child_process.h"
#include "token.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char **argv) {
    using namespace novarel::hub;
    const std::string verb = argc > 2 ? argv[1] : "";
    if (verb == "writer") {
        const auto writer = nonAdministratorWriter(argv[2]);
        std::printf("%s\n", writer ? writer->c_str() : "none");
        return 0;
    }
    if (verb == "token") {
        try {
            std::printf("%zu\n", loadOrCreateToken(argv[2], registeringUser()).size());
        } catch (const std::exception &e) {
            std::printf("Error: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (verb == "user") {
        const auto user = registeringUser();
        std::printf("%s\n", user ? user->c_str() : "none");
        return 0;
    }
    if (verb == "store") {
        std::wstring value(argv[2], argv[2] + std::strlen(argv[2]));
        if (argc > 3) {
            value.push_back(L'\0');
            value.append(argv[3], argv[3] + std::strlen(argv[3]));
        }
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            L"SYSTEM\\CurrentControlSet\\Services\\NovarelHelperService\\Parameters", 0, nullptr,
                            0, KEY_SET_VALUE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return 2;
        const LSTATUS rc = RegSetValueExW(key, L"RegisteringUser", 0, REG_SZ, reinterpret_cast<const BYTE *>(value.data()),
                                          static_cast<DWORD>(value.size() * sizeof(wchar_t)));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : 2;
    }
    if (verb == "create") {
        const std::optional<std::string> reader = argc > 3 ? std::optional<std::string>(argv[3]) : std::nullopt;
        createSharedReadOnlyFile(argv[2], "content", reader);
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        const std::wstring path(argv[2], argv[2] + std::strlen(argv[2]));
        if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                                  nullptr, &descriptor) != ERROR_SUCCESS) {
            return 2;
        }
        LPSTR text = nullptr;
        ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr);
        std::printf("%s\n", text ? text : "");
        LocalFree(text);
        LocalFree(descriptor);
        return 0;
    }
    return 1;
}
