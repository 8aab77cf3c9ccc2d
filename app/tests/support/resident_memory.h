#pragma once
// What this test process holds in memory, from /proc/self: the resident size now and its peak
// since the last reset, for tests that bound what a flood from outside can make the app keep.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace novarel::test {

inline constexpr long kMiB = 1024; // in the kilobytes /proc reports

// Under the address sanitizer freed memory waits in its quarantine and its shadow grows with
// every block: what the process holds then says nothing about what the app holds.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryMeasurable = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kMemoryMeasurable = false;
#else
inline constexpr bool kMemoryMeasurable = true;
#endif
#else
inline constexpr bool kMemoryMeasurable = true;
#endif

// A line of /proc/self/status in kilobytes ("VmRSS", "VmHWM"); -1 when it cannot be read.
inline long statusKb(const char *field) {
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(prefix)) return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The peak resident size starts again from the current one.
inline bool resetPeak() {
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    return file.open(QIODevice::WriteOnly) && file.write("5") == 1;
}

} // namespace novarel::test
