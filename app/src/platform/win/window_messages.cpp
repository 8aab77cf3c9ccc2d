#include "window_messages.h"

#include <windows.h>

namespace novarel::win {

unsigned int taskbarCreatedMessage() { return RegisterWindowMessageW(L"TaskbarCreated"); }

WindowExtMessage classifyWindowMessage(unsigned int message, unsigned long long wParam, unsigned int taskbarCreated) {
    if (taskbarCreated != 0 && message == taskbarCreated) return WindowExtMessage::taskbarCreated;
    // The session ends (log-off, shut-down): WM_ENDSESSION with a true wParam.
    if (message == WM_ENDSESSION && wParam != 0) return WindowExtMessage::shouldTerminate;
    return WindowExtMessage::none;
}

} // namespace novarel::win
