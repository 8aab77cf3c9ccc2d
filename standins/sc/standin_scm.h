#pragma once
// The console programs' view of the machine (service manager and environment), served by
// the stand-in service manager, so that our own service programs run on Linux as they
// would on Windows.
#include "service_manager.h"

#include <helper/tools/service_manager.h>

#include <map>
#include <string>

namespace novarel::standin {

class StandinServiceManager final : public tools::ServiceManager {
public:
    explicit StandinServiceManager(std::string statePath) : statePath_(std::move(statePath)) {}

    tools::Result<tools::ScHandle> openManager(std::uint32_t access) override;
    tools::Result<tools::ScHandle> openService(tools::ScHandle manager, std::wstring_view name,
                                               std::uint32_t access) override;
    tools::Result<tools::ScHandle> createService(tools::ScHandle manager,
                                                 const tools::ServiceDefinition &definition) override;
    tools::CallError setDescription(tools::ScHandle service, std::wstring_view description) override;
    tools::CallError startService(tools::ScHandle service) override;
    tools::Result<std::uint32_t> queryState(tools::ScHandle service) override;
    tools::Result<std::uint32_t> controlStop(tools::ScHandle service) override;
    tools::CallError deleteService(tools::ScHandle service) override;
    void close(tools::ScHandle handle) override;

private:
    std::string statePath_;
    // Open handles: the manager's has an empty name.
    std::map<tools::ScHandle, std::string> handles_;
    tools::ScHandle next_ = 1;
};

class StandinEnvironment final : public tools::Environment {
public:
    StandinEnvironment(std::string statePath, std::string programPath)
        : statePath_(std::move(statePath)), programPath_(std::move(programPath)) {}

    tools::Result<std::wstring> programPath() override;
    bool pathExists(const std::wstring &path) override;
    std::optional<std::wstring> errorText(tools::OsError code) override;
    void sleepFor(std::chrono::milliseconds duration) override;
    int terminateProcesses(std::wstring_view imageName) override;
    std::wstring expandVariables(const std::wstring &text) override;
    // Linux has no SIDs and the Linux service reads no registering user.
    std::optional<std::wstring> currentUser() override { return std::nullopt; }
    tools::CallError recordRegisteringUser(std::wstring_view) override { return std::nullopt; }

private:
    std::string statePath_;
    std::string programPath_;
};

std::wstring fromUtf8(const std::string &text);
std::string toUtf8(std::wstring_view text);

} // namespace novarel::standin
