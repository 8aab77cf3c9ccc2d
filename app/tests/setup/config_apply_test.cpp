// Applying the configuration against the stand-in engine, with the stand-in native library
// enciphering "config.yaml".
#include "controller/setup_controller.h"
#include "loop.h"
#include "standins.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace novarel {
namespace {

using namespace std::chrono_literals;

class ConfigApply : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StandinLibrary::start("apply-test"); }
    static void TearDownTestSuite() { test::StandinLibrary::stop(); }

    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        test::startStandinEngine(home_.path());
    }
    void TearDown() override { test::await(coreController().shutdown(true)); }

    QString configPath() const { return home_.filePath(QStringLiteral("config.yaml")); }
    std::string storedConfig() const { return test::StandinLibrary::storedText(configPath()); }

    ConfigApplier applier(std::function<SetupInputs()> snapshot) {
        return ConfigApplier([snapshot] { return readySetupInputs(snapshot()); }, [this] { return configPath(); },
                             [this] { return controllerSecret(home_.path()); });
    }

    static MakeRealProfileState profileWith(Json raw, ClashConfig patch = defaultClashConfig()) {
        std::vector<JsonMap::Entry> entries;
        for (const auto &[key, value] : raw.items()) entries.emplace_back(key, value);
        return MakeRealProfileState({.profilesPath = "profiles",
                                     .profileId = 1,
                                     .rawConfig = JsonMap(std::move(entries)),
                                     .realPatchConfig = std::move(patch),
                                     .overrideDns = false,
                                     .appendSystemDns = false,
                                     .addedRules = List<Rule>(),
                                     .defaultUA = "Novarel/v1 Clash Platform/windows"});
    }

    QTemporaryDir home_;
};

TEST_F(ConfigApply, NoCurrentProfileGivesTheEmptyConfiguration) {
    auto apply = applier([] { return SetupInputs{std::nullopt, {}}; });
    bool preloaded = false;
    test::await(apply.apply([&preloaded] { preloaded = true; }));
    EXPECT_TRUE(preloaded);
    EXPECT_EQ(storedConfig(), "{}\n");
}

TEST_F(ConfigApply, OverlappingAppliesEndWithTheNewestState) {
    int marker = 1;
    auto apply = applier([&marker] { return SetupInputs{profileWith(Json{{"marker", marker}}), {}}; });
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
    };
    auto start = [&apply](std::shared_ptr<Outcome> outcome) -> void {
        [](ConfigApplier applier, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
            try {
                auto running = applier.apply();
                co_await running;
            } catch (...) {
                out->error = std::current_exception();
            }
            out->done = true;
        }(apply, outcome);
    };
    std::vector<std::shared_ptr<Outcome>> outcomes;
    for (int i = 1; i <= 3; ++i) {
        marker = i;
        outcomes.push_back(std::make_shared<Outcome>());
        start(outcomes.back());
        if (i == 1) {
            ASSERT_FALSE(outcomes.back()->done); // the first run is under way
        }
    }
    ASSERT_TRUE(test::waitUntil([&] {
        return std::all_of(outcomes.begin(), outcomes.end(), [](const auto &o) { return o->done; });
    }));
    for (const auto &outcome : outcomes) EXPECT_FALSE(outcome->error);
    // One run for the first request, one shared follow-up for the two during it.
    EXPECT_EQ(apply.runs(), 2);
    EXPECT_EQ(storedConfig().rfind("marker: 3\n", 0), 0u) << storedConfig();
}

TEST_F(ConfigApply, OpenControllerCarriesThePerInstallSecret) {
    const ClashConfig open = defaultClashConfig().copyWith({.externalController = ExternalControllerStatus::open});
    auto apply = applier([&open] { return SetupInputs{profileWith(Json::object(), open), {}}; });
    test::await(apply.apply());
    const std::string secret = controllerSecret(home_.path());
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_NE(storedConfig().find("secret: \"" + secret + "\"\n"), std::string::npos);
    const QFileInfo info(home_.filePath(QStringLiteral("controller.secret")));
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(controllerSecret(home_.path()), secret); // kept, not made anew
}

TEST_F(ConfigApply, AssemblyFailureWritesNothingAndIsRaised) {
    auto good = applier([] { return SetupInputs{std::nullopt, {}}; });
    test::await(good.apply());
    auto bad = applier([] { return SetupInputs{profileWith(Json{{"rules", "not a list"}}), {}}; });
    EXPECT_THROW(test::await(bad.apply()), Json::type_error);
    EXPECT_EQ(storedConfig(), "{}\n");
}

} // namespace
} // namespace novarel
