#include "common/memory_release.h"

#include <QCoreApplication>
#include <QMetaObject>

// Any C library header defines __GLIBC__ where glibc is the library; without one first, the
// test below is always false and both functions do nothing.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace novarel {

void releaseFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
    // Elsewhere (the Windows heap) blocks of this size are mapped on their own and go back
    // to the system when freed.
}

void releaseFreedMemorySoon() {
    if (auto *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { releaseFreedMemory(); }, Qt::QueuedConnection);
    else
        releaseFreedMemory();
}

void returnLargeBlocksWhenFreed() {
#if defined(__GLIBC__)
    // A fixed threshold also stops glibc from raising it after each large free. Below a
    // megabyte: a delay test of thousands of proxies replaces the delay map (a few hundred
    // kilobytes) once per result, and each copy left on the heap was a hole other blocks
    // then split, so the heap grew by megabytes over the test.
    ::mallopt(M_MMAP_THRESHOLD, 192 * 1024);
#endif
}

void limitAllocatorArenas() {
#if defined(__GLIBC__)
    // The main thread does nearly all the work; the native library's and the engine link's
    // threads allocate little, yet each would get an arena of its own that keeps megabytes.
    ::mallopt(M_ARENA_MAX, 2);
#endif
}

} // namespace novarel
