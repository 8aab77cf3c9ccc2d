// Checks of the single-instance lock and the start-at-login values against the real Win32
// calls, run under Wine by the cross-build's tests.
#include "platform/auto_launch_rules.h"
#include "platform/single_instance_lock.h"
#include "platform/win/auto_launch_registry.h"
#include "platform/win/win_text.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Counts failed checks; main turns it into the exit code.
int failures = 0;

// Reports and carries on, so one run shows each failed check and not just the first.
void check(bool condition, const char *what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

std::string tempPath(const char *name) {
    wchar_t dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW ends the folder with a backslash, so the name is appended directly.
    return novarel::win::narrow(dir) + name;
}

void checkLock() {
    const std::string path = tempPath("novarel desktop check.lock");
    {
        // Both objects live in the same process, so the lock must refuse a second holder there
        // too. The inner scope destroys them, and the next acquire shows that the destructor gave
        // the lock up.
        novarel::SingleInstanceLock first;
        novarel::SingleInstanceLock second;
        check(first.acquire(path), "the first lock is taken");
        check(!second.acquire(path), "a second lock on the same file fails at once");
    }
    novarel::SingleInstanceLock again;
    check(again.acquire(path), "the lock is free again once its holder is gone");
    novarel::SingleInstanceLock inMissingFolder;
    check(!inMissingFolder.acquire(tempPath("no such folder\\Novarel.lock")), "an uncreatable file fails");
}

// Works on the real registry values of the user running it: the first disable clears an existing
// entry to get a known start, and the last one leaves none behind.
void checkAutoLaunch() {
    novarel::win::RegistryAutoLaunchStore store;
    const std::string exe = "C:\\Program Files\\Novarel\\novarel.exe";
    novarel::AutoLaunchEntry entry(store, exe);
    check(entry.disable(), "disabling with nothing stored succeeds");
    check(!entry.isEnable(), "no entry reads as disabled");
    check(entry.enable(), "enabling writes both values");
    // The quotes belong to the stored text, since the path contains spaces.
    check(store.readRunValue() == std::optional<std::string>("\"" + exe + "\""), "the Run value is the quoted path");
    const auto approved = store.readApprovedValue();
    check(approved && approved->size() == 12 && (*approved)[0] == 2, "the approval value is 12 bytes starting with 2");
    check(entry.isEnable(), "the written entry reads as enabled");
    std::vector<std::uint8_t> disabledByUser(12, 0);
    // 3 is binary 11, so bit 0 is set, while the 2 written by enable is binary 10 with bit 0
    // clear.
    disabledByUser[0] = 3;
    check(store.writeApprovedValue(disabledByUser), "the approval value can be rewritten");
    check(!entry.isEnable(), "bit 0 of the approval value disables the entry");
    check(entry.disable() && !store.readRunValue() && !store.readApprovedValue(), "disabling removes both values");
    check(!novarel::win::currentExecutablePath().empty(), "the executable's path is known");
}

} // namespace

int main() {
    checkLock();
    checkAutoLaunch();
    if (failures == 0) std::puts("desktop_win_check: all passed");
    return failures == 0 ? 0 : 1;
}
