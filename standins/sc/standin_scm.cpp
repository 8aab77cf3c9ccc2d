/*
 * Serves the console programs' service and environment calls from the state-file functions, so
 * that code written for the Windows interfaces runs on Linux. Text arrives wide, is turned into
 * UTF-8 for those functions and is widened again on the way back. The service manager keeps a
 * table from handle to service name; a handle must come from an open or create call, and it works
 * until it is closed. The table lives in the object, while registrations and running state are
 * reached through the state path, so objects given the same path work on the same services.
 */
#include "standin_scm.h"

#include <sys/stat.h>
#include <thread>

namespace novarel::standin {

namespace {

constexpr tools::OsError invalidHandle = 6;

// Turns a state function's number into the interface's form, where an empty optional means
// success: 0 gives nullopt, 5 gives an error holding 5.
tools::CallError callResult(int code)
{
    if (code == 0)
        return std::nullopt;
    return static_cast<tools::OsError>(code);
}

} // namespace

// Decodes one code point per wchar_t, which relies on the 32-bit wchar_t of Linux; no surrogate
// pairs are made. The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
std::wstring fromUtf8(const std::string &text)
{
    std::wstring out;
    for (std::size_t i = 0; i < text.size();) {
        // The cast matters where char is signed: bytes from 0x80 up would otherwise be negative
        // and pass as ASCII.
        const auto c = static_cast<unsigned char>(text[i]);
        const int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
        // The size check keeps a sequence cut off by the end of the text from reading past it.
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(static_cast<wchar_t>(code));
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

// The reverse of fromUtf8, choosing one to four bytes by the size of the value: 0x20AC falls in
// the three-byte range and becomes E2 82 AC.
std::string toUtf8(std::wstring_view text)
{
    std::string out;
    for (wchar_t w : text) {
        const auto c = static_cast<char32_t>(w);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

tools::Result<tools::ScHandle> StandinServiceManager::openManager(std::uint32_t)
{
    const tools::ScHandle handle = next_++;
    // The empty name marks a handle that stands for the manager and not for a service.
    handles_.emplace(handle, std::string());
    return tools::Result<tools::ScHandle>::success(handle);
}

tools::Result<tools::ScHandle> StandinServiceManager::openService(tools::ScHandle manager, std::wstring_view name,
                                                                  std::uint32_t)
{
    if (!handles_.contains(manager))
        return tools::Result<tools::ScHandle>::failure(invalidHandle);
    const std::string serviceName = toUtf8(name);
    bool running = false;
    // The query is made for its error code, so that a failed lookup hands out no handle; the
    // running flag is not used here.
    if (const int code = queryService(statePath_, serviceName, running))
        return tools::Result<tools::ScHandle>::failure(static_cast<tools::OsError>(code));
    const tools::ScHandle handle = next_++;
    handles_.emplace(handle, serviceName);
    return tools::Result<tools::ScHandle>::success(handle);
}

tools::Result<tools::ScHandle> StandinServiceManager::createService(tools::ScHandle manager,
                                                                    const tools::ServiceDefinition &definition)
{
    if (!handles_.contains(manager))
        return tools::Result<tools::ScHandle>::failure(invalidHandle);
    const std::string name = toUtf8(definition.name);
    // Start types other than automatic are registered as "demand".
    const char *start = definition.startType == tools::serviceAutoStart ? "auto" : "demand";
    // The standin:: prefix is needed: inside the class the plain name finds this method, not the
    // state-file function.
    if (const int code = standin::createService(statePath_, name, toUtf8(definition.commandLine), start))
        return tools::Result<tools::ScHandle>::failure(static_cast<tools::OsError>(code));
    const tools::ScHandle handle = next_++;
    handles_.emplace(handle, name);
    return tools::Result<tools::ScHandle>::success(handle);
}

// Checks the handle and drops the text, as the registration functions take no description.
tools::CallError StandinServiceManager::setDescription(tools::ScHandle service, std::wstring_view)
{
    if (!handles_.contains(service))
        return invalidHandle;
    return std::nullopt;
}

tools::CallError StandinServiceManager::startService(tools::ScHandle service)
{
    const auto found = handles_.find(service);
    if (found == handles_.end())
        return invalidHandle;
    return callResult(standin::startService(statePath_, found->second));
}

// Asks the state file afresh on each call, so a caller that polls sees changes; the answer is
// either Running or Stopped, with no pending states.
tools::Result<std::uint32_t> StandinServiceManager::queryState(tools::ScHandle service)
{
    const auto found = handles_.find(service);
    if (found == handles_.end())
        return tools::Result<std::uint32_t>::failure(invalidHandle);
    bool running = false;
    if (const int code = queryService(statePath_, found->second, running))
        return tools::Result<std::uint32_t>::failure(static_cast<tools::OsError>(code));
    return tools::Result<std::uint32_t>::success(running ? tools::Running : tools::Stopped);
}

tools::Result<std::uint32_t> StandinServiceManager::controlStop(tools::ScHandle service)
{
    const auto found = handles_.find(service);
    if (found == handles_.end())
        return tools::Result<std::uint32_t>::failure(invalidHandle);
    if (const int code = stopService(statePath_, found->second))
        return tools::Result<std::uint32_t>::failure(static_cast<tools::OsError>(code));
    // Success is reported as Stopped straight from stopService's result, without a second query.
    return tools::Result<std::uint32_t>::success(tools::Stopped);
}

tools::CallError StandinServiceManager::deleteService(tools::ScHandle service)
{
    const auto found = handles_.find(service);
    if (found == handles_.end())
        return invalidHandle;
    return callResult(standin::deleteService(statePath_, found->second));
}

// Forgets the handle only; the service stays registered and keeps its state. Closing an unknown
// handle does nothing.
void StandinServiceManager::close(tools::ScHandle handle) { handles_.erase(handle); }

tools::Result<std::wstring> StandinEnvironment::programPath()
{
    return tools::Result<std::wstring>::success(fromUtf8(programPath_));
}

bool StandinEnvironment::pathExists(const std::wstring &path)
{
    struct stat info {};
    // Directories count as existing too, and a path that stat cannot reach for whatever reason
    // counts as missing.
    return ::stat(toUtf8(path).c_str(), &info) == 0;
}

std::optional<std::wstring> StandinEnvironment::errorText(tools::OsError code)
{
    const std::string text = standin::errorText(static_cast<int>(code));
    // An empty text means the number is not known, which callers see as nullopt and not as a blank
    // message.
    if (text.empty())
        return std::nullopt;
    return fromUtf8(text);
}

void StandinEnvironment::sleepFor(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::wstring StandinEnvironment::expandVariables(const std::wstring &text)
{
    return fromUtf8(expandReferences(toUtf8(text)));
}

int StandinEnvironment::terminateProcesses(std::wstring_view imageName)
{
    return killImage(statePath_, toUtf8(imageName));
}

} // namespace novarel::standin
