#pragma once
// Gives memory that was freed back to the system. The C library keeps freed blocks of a large
// transfer for later use (with glibc, blocks freed by another thread stay in that thread's
// arena), so one oversized reply would leave the process that much larger for the rest of its
// run. Called after such a reply was refused, never on a hot path.
namespace novarel {

void releaseFreedMemory();

} // namespace novarel
