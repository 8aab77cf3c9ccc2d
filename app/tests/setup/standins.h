#pragma once
// The stand-in native library (with its own key file) and the stand-in engine, as the tests
// of the engine operations use them, and the stored form read back with the engine's cipher.
#include "bridge/native_bridge.h"
#include "controller/profile_storage_codec.h"
#include "core/core_controller.h"
#include "core/core_service.h"
#include "loop.h"
#include "standin_hub.h"
#include "novarel/cipher.h"

#include <QFile>
#include <QLibrary>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace novarel::test {

class StandinLibrary {
public:
    // Starts the native library with a fresh key file; once per test program.
    static void start(const std::string &name) {
        keyDir() = std::filesystem::temp_directory_path() / ("novarel-" + name + "-" + std::to_string(::getpid()));
        std::filesystem::create_directories(keyDir());
        ::setenv("NOVAREL_KEY_FILE", (keyDir() / "hub.key").c_str(), 1);
        ::unsetenv("NOVAREL_HUB_SWITCHES");
        nativeBridge().start(NativeBridge::libraryPathBesideExecutable());
    }
    static void stop() {
        switches("");
        test::stopStandInHub();
        std::filesystem::remove_all(keyDir());
    }
    // The library's failure switches ("" for none).
    static void switches(const char *text) {
        QLibrary library(NativeBridge::libraryPathBesideExecutable());
        auto fn = reinterpret_cast<void (*)(const char *)>(library.resolve("novarel_hub_test_switches"));
        ASSERT_NE(fn, nullptr);
        fn(text);
    }
    static std::string decipher(const std::string &stored) {
        return cipher::Cipher(keyDir() / "hub.key").decryptStored(ProfileStorageCodec::keyId, stored);
    }
    // The deciphered content of a stored file, or "<none>" when it cannot be read.
    static std::string storedText(const QString &path) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return "<none>";
        return decipher(file.readAll().toStdString());
    }

private:
    static std::filesystem::path &keyDir() {
        static std::filesystem::path dir;
        return dir;
    }
};

// Points the engine channel at the stand-in engine (home `home`, or the app's own when empty).
inline void useStandinEngine(const QString &home) {
    const auto engine = qEnvironmentVariable("NOVAREL_ENGINE_PATH");
    ASSERT_FALSE(engine.isEmpty());
    coreService().setEnginePath(engine);
    coreService().setStartTimeout(std::chrono::seconds(3));
    coreService().setHelperSeam({});
    if (!home.isEmpty()) coreController().setHomeDirPath(home);
}

// The stand-in engine started, connected and initialised on `home`.
inline void startStandinEngine(const QString &home) {
    useStandinEngine(home);
    await(coreController().preload());
    ASSERT_TRUE(coreController().isCompleted());
    ASSERT_TRUE(await(coreController().init(10)));
}

} // namespace novarel::test
