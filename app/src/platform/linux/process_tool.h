#pragma once
// The Linux service tool: the stand-in "sc" and the Linux NovarelHelperSetup of one folder,
// run directly (there is no elevation to ask for).
#include "platform/service_tool.h"

#include <QString>

#include <chrono>

namespace novarel {

class StandinServiceTool : public ServiceTool {
public:
    explicit StandinServiceTool(QString toolDir, std::chrono::milliseconds bound = std::chrono::seconds(30));

    QCoro::Task<ServiceQuery> query(std::string serviceName) override;
    QCoro::Task<ElevatedOutcome> runas(std::string program, std::string parameters) override;
    std::optional<std::string> setupPath() const override;

private:
    QString toolDir_;
    std::chrono::milliseconds bound_;
};

} // namespace novarel
