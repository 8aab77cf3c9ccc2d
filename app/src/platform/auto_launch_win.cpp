/*
 * Backs the login entry with the registry by joining a store to the shared rules; the app name
 * passed in is ignored.
 */
#include "platform/auto_launch.h"

#include "platform/auto_launch_rules.h"
#include "platform/win/auto_launch_registry.h"

#include <QDir>

namespace novarel {

namespace {

class RegistryAutoLaunch : public AutoLaunchPlatform {
public:
    explicit RegistryAutoLaunch(std::string executablePath) : entry_(store_, std::move(executablePath)) {}
    bool isEnable() override { return entry_.isEnable(); }
    bool enable() override { return entry_.enable(); }
    bool disable() override { return entry_.disable(); }

private:
    // Must stay declared before entry_, which keeps a reference to it and so has to be destroyed
    // first.
    win::RegistryAutoLaunchStore store_;
    AutoLaunchEntry entry_;
};

} // namespace

std::unique_ptr<AutoLaunchPlatform> makeAutoLaunchPlatform(const QString &, const QString &executablePath) {
    return std::make_unique<RegistryAutoLaunch>(QDir::toNativeSeparators(executablePath).toStdString());
}

} // namespace novarel
