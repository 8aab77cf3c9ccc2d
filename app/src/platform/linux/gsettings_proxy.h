#pragma once
// The desktop's proxy setting through "gsettings" (GNOME and desktops that share its
// schema), used where such a desktop runs.
#include "platform/system_proxy_host.h"

#include <QString>

#include <string>
#include <vector>

namespace novarel {

// GVariant text forms of a string and of a list of strings, as "gsettings set" reads them.
std::string gvariantString(const std::string &text);
std::string gvariantStringList(const std::vector<std::string> &texts);

class GSettingsProxyBackend : public SystemProxyBackend {
public:
    explicit GSettingsProxyBackend(QString gsettingsPath);

    // The backend when the running desktop keeps its proxy setting in gsettings; null otherwise.
    static std::unique_ptr<GSettingsProxyBackend> detect();

    ProxySettings appSettings(int port, const std::vector<std::string> &bypassDomain) const override;
    QCoro::Task<std::optional<ProxySettings>> read() override;
    QCoro::Task<bool> write(ProxySettings settings) override;

private:
    QString gsettings_;
};

} // namespace novarel
