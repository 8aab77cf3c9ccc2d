/*
 * Builds the setup program's parameter text and reads the query's answer, as plain string work
 * without state.
 */
#include "platform/service_commands.h"

namespace novarel::service_commands {

namespace {

// After "S-1-", digit groups must be separated by single hyphens and end in a digit: S-1-5-18
// passes, S-1-5- and S-1-5--18 fail. Spaces fail too, so no extra word slips in.
bool isSidText(const std::string &text) {
    if (text.size() < 5 || text.size() > 184 || text.compare(0, 4, "S-1-") != 0) return false;
    bool digit = false;
    for (std::size_t i = 4; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') digit = true;
        else if (c == '-' && digit) digit = false;
        else return false;
    }
    return digit;
}

} // namespace

std::string registerParameters(bool installed, const std::optional<std::string> &user) {
    std::string text = installed ? "reinstall" : "install";
    if (user && isSidText(*user)) text += " " + *user;
    return text;
}

std::string unregisterParameters() { return "remove"; }

bool reportsRunning(const std::string &queryOutput) { return queryOutput.find("RUNNING") != std::string::npos; }

} // namespace novarel::service_commands
