// Applying the configuration against the stand-in engine, with the stand-in native library
// enciphering "config.yaml".
#include "controller/setup_controller.h"
#include "loop.h"
#include "pages/rules/rule_form.h"
#include "standins.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>

namespace novarel {
namespace {

using namespace std::chrono_literals;

class ConfigApply : public ::testing::Test {
protected:
    static void SetUpTestSuite() { test::StandinLibrary::start("apply-test"); }
    static void TearDownTestSuite() { test::StandinLibrary::stop(); }

    void SetUp() override {
        // An invalid temporary directory has no usable path, so the engine must not be started on
        // it; the fatal assertion leaves SetUp before that.
        ASSERT_TRUE(home_.isValid());
        test::startStandinEngine(home_.path());
    }
    // Waiting for the shutdown ends the engine before home_ is removed, as the fixture's members
    // are destroyed after TearDown.
    void TearDown() override { test::await(coreController().shutdown(true)); }

    QString configPath() const { return home_.filePath(QStringLiteral("config.yaml")); }
    // The configuration on disk is enciphered, so tests read it through the library and not as a
    // plain file.
    std::string storedConfig() const { return test::StandinLibrary::storedText(configPath()); }

    // Wires an applier to the test's home. The snapshot is passed as a function, not as a value,
    // so an apply reads the state when it asks for it; the overlapping test depends on this. The
    // callbacks hold the fixture's address, so an applier must not outlive its test.
    ConfigApplier applier(std::function<SetupInputs()> snapshot) {
        return ConfigApplier([snapshot] { return readySetupInputs(snapshot()); }, [this] { return configPath(); },
                             [this] { return controllerSecret(home_.path()); });
    }

    // Turns a JSON object into the state of profile 1, with DNS overrides off and no added rules.
    // Whatever a test passes as raw is thus the profile's whole own content.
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

// Gives the top-level keys in document order, so comparing two results also notices a key that
// moved.
std::vector<std::string> topKeys(const YAML::Node &document) {
    std::vector<std::string> keys;
    for (const auto &entry : document) keys.push_back(entry.first.as<std::string>());
    return keys;
}

// What the rule editor takes, as typed, reaches the engine's configuration as one rule line
// each, the very line the editor stored: commas, braces, '#', ':', quotes and YAML syntax in a
// rule never add a key, a rule or a line, and a megabyte rule stays one rule.
TEST_F(ConfigApply, TypedRulesReachTheEngineConfigurationAsTheLinesStored) {
    struct Case {
        RuleAction action;
        QString content;
        QString target;
        std::string stored;
    };
    // One letter and 1048576 '#' signs, 1048577 characters in all. Unquoted YAML would be at risk
    // of losing text at a '#' that follows a blank, and a long line could be folded.
    const QString megabyte = QStringLiteral("m") + QString(1 << 20, u'#');
    // The stored column is spelled out instead of being computed, so a mistake in joining action,
    // content and target cannot hide in both sides of the comparison.
    const Case cases[] = {
        {RuleAction::AND, "((DOMAIN,example.com),(NETWORK,UDP))", "DIRECT", "AND,((DOMAIN,example.com),(NETWORK,UDP)),DIRECT"},
        {RuleAction::OR, "((DOMAIN-SUFFIX,a.test),(DST-PORT,443))", "Proxy", "OR,((DOMAIN-SUFFIX,a.test),(DST-PORT,443)),Proxy"},
        {RuleAction::NOT, "((GEOIP,CN))", "REJECT", "NOT,((GEOIP,CN)),REJECT"},
        {RuleAction::DOMAIN_REGEX, "^(www|api){2,3}\\.example\\.com$", "DIRECT",
         "DOMAIN-REGEX,^(www|api){2,3}\\.example\\.com$,DIRECT"},
        {RuleAction::DOMAIN_, "a.test # rules: [MATCH,DIRECT]", "DIRECT", "DOMAIN,a.test # rules: [MATCH,DIRECT],DIRECT"},
        {RuleAction::DOMAIN_SUFFIX, "x: {tun: {enable: true}}", "DIRECT", "DOMAIN-SUFFIX,x: {tun: {enable: true}},DIRECT"},
        {RuleAction::DOMAIN_KEYWORD, "\"'quoted' \\\" &a *a !!str", "REJECT",
         "DOMAIN-KEYWORD,\"'quoted' \\\" &a *a !!str,REJECT"},
        {RuleAction::PROCESS_NAME, "- MATCH", "Proxy", "PROCESS-NAME,- MATCH,Proxy"},
        {RuleAction::DOMAIN_, megabyte, "DIRECT", "DOMAIN," + megabyte.toStdString() + ",DIRECT"},
    };
    std::vector<Rule> added;
    for (const auto &c : cases) {
        // Cutting the trace to 80 characters keeps the megabyte rule out of failure messages.
        SCOPED_TRACE(c.stored.substr(0, 80));
        const RuleFormValues values{.action = c.action, .content = c.content, .target = c.target};
        // The form's own checks must accept each row first; otherwise the test would cover rules a
        // user could never submit.
        EXPECT_EQ(checkRuleContent(values.content, values.action, QStringLiteral("Content")), std::nullopt);
        EXPECT_EQ(checkRuleField(values.target, QStringLiteral("Target")), std::nullopt);
        const Rule rule = submittedRule(values, std::nullopt);
        EXPECT_EQ(rule.value(), c.stored);
        added.push_back(rule);
    }
    const Json profile = {{"mode", "rule"}, {"rules", Json::array({"MATCH,DIRECT"})}};

    // The baseline is the same profile without typed rules. Comparing keys with it avoids listing
    // here what the applier itself adds to a configuration.
    auto plain = applier([&profile] { return SetupInputs{profileWith(profile), {}}; });
    test::await(plain.apply());
    const YAML::Node baseline = YAML::Load(storedConfig());

    auto typed = applier([&profile, &added] {
        auto state = profileWith(profile);
        return SetupInputs{state.copyWith({.addedRules = List<Rule>(added)}), {}};
    });
    test::await(typed.apply());
    const YAML::Node document = YAML::Load(storedConfig());
    EXPECT_EQ(topKeys(document), topKeys(baseline)) << "no key was added";
    const auto rules = document["rules"].as<std::vector<std::string>>();
    // Nine typed rules and the profile's one make ten. The size is asserted before the loop
    // because rules[i] is not bounds-checked.
    ASSERT_EQ(rules.size(), std::size(cases) + 1) << "one rule per typed rule, then the profile's";
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rules[i], cases[i].stored) << i;
    EXPECT_EQ(rules.back(), "MATCH,DIRECT");
}

// Without a profile the applier still writes a file, an empty YAML mapping, and still calls the
// preload callback.
TEST_F(ConfigApply, NoCurrentProfileGivesTheEmptyConfiguration) {
    auto apply = applier([] { return SetupInputs{std::nullopt, {}}; });
    bool preloaded = false;
    test::await(apply.apply([&preloaded] { preloaded = true; }));
    EXPECT_TRUE(preloaded);
    EXPECT_EQ(storedConfig(), "{}\n");
}

// Three requests come in while the first is still running. The later two must share one follow-up
// run, and that run must read the state as it is by then.
TEST_F(ConfigApply, OverlappingAppliesEndWithTheNewestState) {
    int marker = 1;
    // Marker is captured by reference, so a run stores the value current when it takes its
    // snapshot, not the one at the time of the request.
    auto apply = applier([&marker] { return SetupInputs{profileWith(Json{{"marker", marker}}), {}}; });
    struct Outcome {
        bool done = false;
        std::exception_ptr error;
    };
    // Starts an apply without waiting for it. The coroutine lambda captures nothing and takes the
    // applier and outcome as parameters, because parameters are copied into the coroutine frame
    // while captures would die with the temporary lambda. The copied appliers must share their run
    // state, as the count is read from the original below.
    auto start = [&apply](std::shared_ptr<Outcome> outcome) -> void {
        [](ConfigApplier applier, std::shared_ptr<Outcome> out) -> QCoro::Task<void> {
            try {
                auto running = applier.apply();
                co_await running;
            } catch (...) {
                // The exception is kept and not thrown on, as nobody awaits this task; done is set
                // on either path so the wait below can end.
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
    // rfind with position 0 matches only at the start, so this asks whether the file begins with
    // marker 3, the newest value.
    EXPECT_EQ(storedConfig().rfind("marker: 3\n", 0), 0u) << storedConfig();
}

TEST_F(ConfigApply, OpenControllerCarriesThePerInstallSecret) {
    const ClashConfig open = defaultClashConfig().copyWith({.externalController = ExternalControllerStatus::open});
    auto apply = applier([&open] { return SetupInputs{profileWith(Json::object(), open), {}}; });
    test::await(apply.apply());
    // This call returns the same secret the applier used, since both read it from the same home.
    const std::string secret = controllerSecret(home_.path());
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_NE(storedConfig().find("secret: \"" + secret + "\"\n"), std::string::npos);
    const QFileInfo info(home_.filePath(QStringLiteral("controller.secret")));
    // Masks out the owner's bits and requires the rest to be empty: neither the group nor others
    // may read or write the secret.
    EXPECT_EQ(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(controllerSecret(home_.path()), secret); // kept, not made anew
}

// The good apply comes first so that a known file exists. The rules of the second state are a
// string where a list is needed, which throws during assembly, and the file must still hold the
// earlier text.
TEST_F(ConfigApply, AssemblyFailureWritesNothingAndIsRaised) {
    auto good = applier([] { return SetupInputs{std::nullopt, {}}; });
    test::await(good.apply());
    auto bad = applier([] { return SetupInputs{profileWith(Json{{"rules", "not a list"}}), {}}; });
    EXPECT_THROW(test::await(bad.apply()), Json::type_error);
    EXPECT_EQ(storedConfig(), "{}\n");
}

} // namespace
} // namespace novarel
