#pragma once
// The window messages behind the "window_ext" calls.
namespace novarel::win {

enum class WindowExtMessage { none, taskbarCreated, shouldTerminate };

// The id of the registered "TaskbarCreated" message (sent to top-level windows when the
// shell's taskbar is created again); 0 when it cannot be registered.
unsigned int taskbarCreatedMessage();

// What a message to a top-level window means for the channel.
WindowExtMessage classifyWindowMessage(unsigned int message, unsigned long long wParam, unsigned int taskbarCreated);

} // namespace novarel::win
