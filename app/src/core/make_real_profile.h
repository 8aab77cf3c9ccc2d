#pragma once
// The engine configuration that the app really runs: the profile as the engine parsed it,
// with the user's engine settings, network settings and added rules laid over it, as a map
// in the order of the YAML document ("rules" always last).
#include "models/json.h"
#include "models/task_inputs.h"

#include <QCoroTask>

#include <optional>
#include <string>
#include <vector>

namespace novarel {

struct RealProfile {
    Json config = Json::object();
    // Parts of the profile that were left out, one line each for app.log.
    std::vector<std::string> warnings;
};

// A key (with its path inside the profile) that opens an inbound listener or changes who may
// reach one. A profile's own value is dropped; the app's settings alone decide these.
struct InboundKey {
    std::vector<std::string> path;
    const char *reason;
};
const std::vector<InboundKey> &inboundKeys();

// `controllerSecret` is written as "secret" when the external controller is open. Throws
// nlohmann's type_error (or RuleFormatError for an added rule) on members of the wrong shape.
RealProfile makeRealProfile(const MakeRealProfileState &state, const std::optional<std::string> &controllerSecret);

// makeRealProfile on a background worker; the state goes in as a copy, the map comes out.
QCoro::Task<RealProfile> makeRealProfileTask(MakeRealProfileState state, std::optional<std::string> controllerSecret);

// Yaml::encode on a background worker.
QCoro::Task<std::string> encodeYamlTask(Json value);

namespace real_profile_detail {
// A hosts or nameserver-policy value: split at runs of ",", " " and ";"; a list when more
// than one piece remains, otherwise the whole text as it was.
Json splitValue(const std::string &value);
// Whether a file provider's path stays inside the engine's home folder `home` (an absolute
// path): a relative path is taken from there; ".." may not climb out, an absolute path must
// lie below it.
bool staysInsideHome(const std::string &path, const std::string &home);
} // namespace real_profile_detail

} // namespace novarel
