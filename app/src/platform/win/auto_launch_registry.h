#pragma once
// The start-at-login values in the current user's registry.
#include "platform/auto_launch_rules.h"

namespace novarel::win {

class RegistryAutoLaunchStore : public AutoLaunchStore {
public:
    std::optional<std::string> readRunValue() override;
    bool writeRunValue(const std::string &data) override;
    bool deleteRunValue() override;
    std::optional<std::vector<std::uint8_t>> readApprovedValue() override;
    bool writeApprovedValue(const std::vector<std::uint8_t> &data) override;
    bool deleteApprovedValue() override;
};

// The full path of the running executable, UTF-8.
std::string currentExecutablePath();

} // namespace novarel::win
