#include "platform/service_commands.h"

#include <string_view>

namespace novarel::service_commands {

bool isSafeQuotedPath(const std::string &path) {
    if (path.empty()) return false;
    for (unsigned char c : path) {
        if (c < 0x20 || c == 0x7f || c == '"' || c == '%' || c == '!') return false;
    }
    return true;
}

bool isSafeBarePath(const std::string &path) {
    if (path.empty()) return false;
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!plain && std::string_view(":\\/._-+").find(static_cast<char>(c)) == std::string_view::npos)
            return false;
    }
    return true;
}

std::optional<std::string> registerParameters(bool installed, const std::string &servicePath, const ToolPaths &tools) {
    if (!isSafeQuotedPath(servicePath) || !isSafeBarePath(tools.sc) || !isSafeBarePath(tools.taskkill))
        return std::nullopt;
    std::string text = "/c";
    if (installed) {
        text += " " + tools.taskkill + " /F /IM " + serviceProgram + " & " + tools.sc + " delete " + serviceName + " &";
    }
    // The program path is quoted twice: the outer quotes keep the text one argument of the
    // tool, the escaped inner ones stay in the registered command line, so a path with
    // spaces cannot be read as a shorter program name by the service manager.
    text += " " + tools.sc + " create " + serviceName + " binPath= \"\\\"" + servicePath + "\\\"\" start= auto";
    text += " && " + tools.sc + " start " + serviceName;
    return text;
}

std::optional<std::string> unregisterParameters(const ToolPaths &tools) {
    if (!isSafeBarePath(tools.sc) || !isSafeBarePath(tools.taskkill)) return std::nullopt;
    return "/c " + tools.sc + " stop " + serviceName + " & " + tools.taskkill + " /F /IM " + serviceProgram + " & " +
           tools.sc + " delete " + serviceName;
}

bool reportsRunning(const std::string &queryOutput) { return queryOutput.find("RUNNING") != std::string::npos; }

} // namespace novarel::service_commands
