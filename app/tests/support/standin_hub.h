#pragma once
// The stand-in native library beside the test program: started on a key file of the test's
// own, and stopped through the library's test-only entry so its threads end before the
// program does.
#include "bridge/native_bridge.h"

#include <QLibrary>
#include <QString>

#include <cstdlib>

namespace novarel::test {

inline void startStandInHub(const QString &keyDir) {
    ::setenv("NOVAREL_KEY_FILE", (keyDir + QStringLiteral("/hub.key")).toUtf8().constData(), 1);
    nativeBridge().start(NativeBridge::libraryPathBesideExecutable());
}

inline void stopStandInHub() {
    QLibrary library(NativeBridge::libraryPathBesideExecutable());
    if (auto stop = reinterpret_cast<void (*)()>(library.resolve("novarel_hub_stop"))) stop();
}

} // namespace novarel::test
