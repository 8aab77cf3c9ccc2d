#pragma once
// Start at login, kept in line with the app's setting. Windows: the Run and StartupApproved
// registry values; Linux: an XDG autostart entry.
#include <QString>

#include <memory>

namespace novarel {

class AutoLaunchPlatform {
public:
    virtual ~AutoLaunchPlatform() = default;
    virtual bool isEnable() = 0;
    virtual bool enable() = 0;
    virtual bool disable() = 0;
};

// The platform's entry for the app name and the executable's full path.
std::unique_ptr<AutoLaunchPlatform> makeAutoLaunchPlatform(const QString &appName, const QString &executablePath);

class AutoLaunch {
public:
    explicit AutoLaunch(std::unique_ptr<AutoLaunchPlatform> platform) : platform_(std::move(platform)) {}

    // Enables or disables the entry when it differs from `wanted`; a failure of that write
    // is not reported.
    void updateStatus(bool wanted);
    bool isEnable() { return platform_->isEnable(); }
    bool enable() { return platform_->enable(); }
    bool disable() { return platform_->disable(); }

private:
    std::unique_ptr<AutoLaunchPlatform> platform_;
};

// Made at first use for "Novarel" and the running executable.
AutoLaunch &autoLaunch();

} // namespace novarel
