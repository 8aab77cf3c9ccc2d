// The shipping implementations of the programs' interfaces, over the Win32 API.
#pragma once

#include "service_manager.h"

#include <string_view>

namespace novarel::tools {

class Win32ServiceManager final : public ServiceManager {
public:
    Result<ScHandle> openManager(std::uint32_t access) override;
    Result<ScHandle> openService(ScHandle manager, std::wstring_view name, std::uint32_t access) override;
    Result<ScHandle> createService(ScHandle manager, const ServiceDefinition& definition) override;
    CallError setDescription(ScHandle service, std::wstring_view description) override;
    CallError startService(ScHandle service) override;
    Result<std::uint32_t> queryState(ScHandle service) override;
    Result<ServiceStatus> queryStatus(ScHandle service) override;
    Result<std::uint32_t> controlStop(ScHandle service) override;
    CallError deleteService(ScHandle service) override;
    void close(ScHandle handle) override;
};

class Win32Environment final : public Environment {
public:
    Result<std::wstring> programPath() override;
    bool pathExists(const std::wstring& path) override;
    std::optional<std::wstring> errorText(OsError code) override;
    void sleepFor(std::chrono::milliseconds duration) override;
    int terminateProcesses(std::wstring_view imageName) override;
    std::wstring expandVariables(const std::wstring& text) override;
    std::optional<std::wstring> currentUser() override;
    CallError recordRegisteringUser(std::wstring_view sid) override;
};

// Puts the error output in binary mode, so that a line feed is written as it is.
void prepareErrorOutput();

// Writes a report to the error output: as text to a console, as UTF-8 elsewhere.
void writeErrorOutput(std::wstring_view text);

} // namespace novarel::tools
