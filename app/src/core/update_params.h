/*
 * Builds a JSON record from a single field list that the class body and the source file both
 * expand, so a field added or retyped there reaches both. Changing one TUN setting yields a new
 * record and leaves the one it was called on untouched.
 */
#pragma once
// The live engine parameters sent with the updateConfig command (written only).
#include "enum/enums.h"
#include "models/clash_config.h"
#include "models/record.h"

#include <cstdint>

namespace novarel {

// Each entry pairs a member and its type with the key it is written under, last in the row. The
// two are spelled separately, as in mixedPort and "mixed-port", so renaming a member need not
// change the key.
#define NOVAREL_UPDATE_PARAMS_FIELDS(F)                                                              \
    F(tun, Tun, , "tun")                                                                             \
    F(mixedPort, std::int64_t, , "mixed-port")                                                       \
    F(allowLan, bool, , "allow-lan")                                                                 \
    F(findProcessMode, FindProcessMode, , "find-process-mode")                                       \
    F(mode, Mode, , "mode")                                                                          \
    F(logLevel, LogLevel, , "log-level")                                                             \
    F(ipv6, bool, , "ipv6")                                                                          \
    F(tcpConcurrent, bool, , "tcp-concurrent")                                                       \
    F(externalController, ExternalControllerStatus, , "external-controller")                         \
    F(unifiedDelay, bool, , "unified-delay")
class UpdateParams {
    NOVAREL_JSON_RECORD(UpdateParams, NOVAREL_UPDATE_PARAMS_FIELDS)
public:
    // A copy whose TUN settings are a copy of the current ones with these changes.
    UpdateParams copyWithTun(Tun::With changes) const { return copyWith({.tun = tun().copyWith(std::move(changes))}); }
};

} // namespace novarel
