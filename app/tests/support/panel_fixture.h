#pragma once
// A test suite against the stand-in panel through the real stand-in native library: the
// panel and the library start once per suite; each test then begins with the panel at its
// seed, the panel client pointed at it with no sign-in, a fresh preferences file and account
// hooks that hold nothing but that store.
#include "panel.h"
#include "providers/account.h"
#include "providers/request.h"
#include "standin_hub.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace novarel::test {

class StandInPanelTest : public ::testing::Test {
protected:
    static inline std::unique_ptr<panel::PanelServer> server;
    static inline std::unique_ptr<QTemporaryDir> dir;

    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        ::unsetenv("NOVAREL_HUB_SWITCHES");
        server = std::make_unique<panel::PanelServer>();
        server->start();
        startStandInHub(dir->path());
    }
    static void TearDownTestSuite() {
        stopStandInHub();
        server.reset();
        dir.reset();
    }

    void SetUp() override {
        server->reset();
        QFile::remove(prefsPath());
        request().baseUrl = server->baseUrl();
        request().updateRuntimeProxyMode(ProxyMode::direct);
        request().authorization.reset();
        prefs = std::make_unique<Preferences>(prefsPath());
        accountHooks() = AccountHooks{};
        accountHooks().store = [this]() -> Preferences & { return *prefs; };
    }
    void TearDown() override {
        for (const auto &path : faulted_) server->setFault(path, {});
        faulted_.clear();
        accountHooks() = AccountHooks{};
        request().authorization.reset();
    }

    // A fault on one of the panel's paths, lifted again when the test ends.
    void fault(const std::string &path, panel::Fault f) {
        faulted_.push_back(path);
        server->setFault(path, f);
    }

    static QString prefsPath() { return dir->path() + QStringLiteral("/prefs.json"); }

    std::unique_ptr<Preferences> prefs;

private:
    std::vector<std::string> faulted_;
};

} // namespace novarel::test
