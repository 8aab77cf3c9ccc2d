/*
 * Judges from an already looked-up socket entry whether the helper service accepted a connection,
 * and words such an entry for a log line. Both functions work from their arguments alone and ask
 * the system nothing.
 */
#include "platform/helper_service_end.h"

namespace novarel {

bool isHelperServiceEnd(const AcceptingEnd &end, HelperServiceOwner rule,
                        const std::optional<std::int64_t> &serviceProcess) {
    if (!end.established) return false;
    switch (rule) {
    case HelperServiceOwner::rootAccount:
        // An end without a known account is refused, not taken for root's.
        return end.account && *end.account == 0;
    case HelperServiceOwner::serviceProcess:
        // Process 0 owns nothing: a table that names no owners (Wine's) tells nobody apart.
        return serviceProcess && *serviceProcess > 0 && end.process && *end.process == *serviceProcess;
    }
    return false;
}

std::string describeAcceptingEnd(const AcceptingEnd &end) {
    if (!end.established) return "nothing listed";
    const std::string account = end.account ? "account " + std::to_string(*end.account) : std::string();
    // Process 0 counts as unnamed here too: with account 65534 it gives "a process of account
    // 65534".
    if (end.process && *end.process > 0) {
        const std::string process = "process " + std::to_string(*end.process);
        return account.empty() ? process : process + " of " + account;
    }
    return account.empty() ? std::string("a process the system does not name") : "a process of " + account;
}

} // namespace novarel
