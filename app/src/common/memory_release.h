#pragma once
// Gives memory that was freed back to the system. The C library keeps freed blocks of a large
// transfer for later use (with glibc, blocks freed by another thread stay in that thread's
// arena), so one oversized reply would leave the process that much larger for the rest of its
// run. Called after such a reply was refused and after a large profile's groups were built,
// never on a hot path.
namespace novarel {

void releaseFreedMemory();
// The same from the app's loop once the current call has ended (and with it the copies its
// callers still hold); at once where there is no app.
void releaseFreedMemorySoon();

// From now on a block of 192 KiB or more is mapped on its own and goes back to the system
// as soon as it is freed, whichever thread freed it (with glibc, a transfer thread's arena
// otherwise keeps such blocks, and no trim gets them back). Once, at the start.
void returnLargeBlocksWhenFreed();

// At most two allocator arenas for the whole process (glibc gives each busy thread one of its
// own, up to eight per processor, each keeping what its thread once freed). Once, at the start.
void limitAllocatorArenas();

} // namespace novarel
