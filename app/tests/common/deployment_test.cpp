// The deployment settings: shipped values, replaced by the deployment file, then by the
// variables; unusable values refused with a clear text.
#include "common/deployment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace novarel {
namespace {

// Runs Deployment::load against two in-memory maps, through three callbacks that stand for the
// variable lookup, the file read and the file-exists check, so most tests touch neither the real
// environment nor the disk. A variable missing from the map gives nullopt, while one stored as ""
// is handed over as an empty string. Reading an absent path throws DeploymentError. Tests change
// the maps and call load again, and every call builds a new Deployment from what they hold then.
// The DeploymentFile tests instead call readDeploymentFile on real paths, which the maps bypass.
struct Fixture {
    std::map<std::string, std::string> variables;
    std::map<std::string, std::string> files;

    Deployment load(const std::string &defaultFile = "/opt/novarel/deployment.json") const {
        return Deployment::load(
            [this](const char *name) -> std::optional<std::string> {
                auto it = variables.find(name);
                if (it == variables.end()) return std::nullopt;
                return it->second;
            },
            [this](const std::string &path) {
                auto it = files.find(path);
                if (it == files.end()) throw DeploymentError("cannot read " + path);
                return it->second;
            },
            [this](const std::string &path) { return files.contains(path); }, defaultFile);
    }
};

TEST(Deployment, ShippedValuesAreFourHttpsMirrorsAndNoExtraTrust) {
    const Deployment d = Fixture{}.load();
    EXPECT_EQ(d, Deployment::shipped());
    // The count is asserted first because the loop below would pass without checking anything on
    // an empty list.
    ASSERT_EQ(d.mirrorUrls.size(), 4u);
    for (const auto &url : d.mirrorUrls) {
        // rfind with position 0 can match only at index 0, so this is a prefix test.
        EXPECT_EQ(url.rfind("https://", 0), 0u) << url;
        EXPECT_TRUE(url.ends_with("/novarel_v1.json")) << url;
    }
    EXPECT_FALSE(d.mirrorCaFile);
    EXPECT_FALSE(d.keyFile);
    EXPECT_EQ(d.helperPort, 52369);
}

TEST(Deployment, TheHelperPortVariableMovesTheHelperServicePort) {
    // 1 and 65535 are the two ends of the accepted range; the empty text counts as unset and
    // leaves the shipped 52369.
    const std::vector<std::pair<std::string, int>> cases = {{"1", 1}, {"40123", 40123}, {"65535", 65535}, {"", 52369}};
    for (const auto &[text, port] : cases) {
        Fixture f;
        f.variables["NOVAREL_HELPER_PORT"] = text;
        EXPECT_EQ(f.load().helperPort, port) << text;
    }
}

TEST(Deployment, FileThenVariablesReplaceTheShippedValues) {
    Fixture f;
    f.files["/etc/n.json"] = R"({"mirrors": ["https://a.example/novarel_v1.json", "https://b.example/novarel_v1.json"],
                                 "panelBaseUrl": "https://panel.example", "keyFile": "/k/hub.key",
                                 "mirrorCaFile": "/k/ca.pem"})";
    f.variables["NOVAREL_DEPLOYMENT_FILE"] = "/etc/n.json";
    Deployment d = f.load();
    // The file's list replaces the shipped one as a whole: two mirrors remain, not the four
    // shipped ones plus two.
    EXPECT_EQ(d.mirrorUrls, (std::vector<std::string>{"https://a.example/novarel_v1.json", "https://b.example/novarel_v1.json"}));
    EXPECT_EQ(d.panelBaseUrl, "https://panel.example");
    EXPECT_EQ(d.keyFile, "/k/hub.key");
    EXPECT_EQ(d.mirrorCaFile, "/k/ca.pem");

    // Covers the splitting as well: the leading space, the comma and the trailing newline all fall
    // away, leaving two bare URLs.
    f.variables["NOVAREL_MIRRORS"] = " https://127.0.0.1:4431/novarel_v1.json,https://127.0.0.2:4432/novarel_v1.json\n";
    f.variables["NOVAREL_PANEL_URL"] = "http://127.0.0.1:8080";
    f.variables["NOVAREL_MIRROR_CA_FILE"] = "/tmp/ca.pem";
    f.variables["NOVAREL_KEY_FILE"] = ""; // empty counts as unset
    d = f.load();
    EXPECT_EQ(d.mirrorUrls, (std::vector<std::string>{"https://127.0.0.1:4431/novarel_v1.json",
                                                      "https://127.0.0.2:4432/novarel_v1.json"}));
    EXPECT_EQ(d.panelBaseUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(d.mirrorCaFile, "/tmp/ca.pem");
    // Still the value from the file, because the empty variable did not override it.
    EXPECT_EQ(d.keyFile, "/k/hub.key");
}

TEST(Deployment, TheFileBesideTheExecutableIsReadOnlyWhenPresentAndNotNamed) {
    Fixture f;
    // The default path is passed but absent from the map, which is no error; a missing file named
    // by the variable is one, as the refusal test below checks.
    EXPECT_EQ(f.load("/opt/novarel/deployment.json"), Deployment::shipped());
    f.files["/opt/novarel/deployment.json"] = R"({"panelBaseUrl": "https://beside.example"})";
    EXPECT_EQ(f.load("/opt/novarel/deployment.json").panelBaseUrl, "https://beside.example");
    f.files["/named.json"] = R"({"panelBaseUrl": "https://named.example"})";
    f.variables["NOVAREL_DEPLOYMENT_FILE"] = "/named.json";
    EXPECT_EQ(f.load("/opt/novarel/deployment.json").panelBaseUrl, "https://named.example");
}

TEST(Deployment, NestingUpToEightLevelsIsReadAndOneMoreIsRefused) {
    // The object itself is the first level.
    auto nested = [](int arrays) {
        // Wraps the number 1 in the given count of arrays: nested(2) gives {"notes": [[1]], ...},
        // which is three levels with the object. panelBaseUrl comes after the nested part, so
        // reading it back shows that parsing went on past the arrays.
        return R"({"notes": )" + std::string(arrays, '[') + "1" + std::string(arrays, ']') +
               R"(, "panelBaseUrl": "https://panel.example"})";
    };
    Fixture f;
    f.variables["NOVAREL_DEPLOYMENT_FILE"] = "/d.json";
    f.files["/d.json"] = nested(deploymentJsonDepthLimit - 1);
    EXPECT_EQ(f.load().panelBaseUrl, "https://panel.example");
    f.files["/d.json"] = nested(deploymentJsonDepthLimit);
    try {
        f.load();
        // Reached only when load returns without throwing; the catch below then never runs.
        ADD_FAILURE() << "accepted nine levels";
    } catch (const DeploymentError &e) {
        EXPECT_EQ(std::string(e.what()), "The deployment file /d.json is nested too deeply");
    }
}

TEST(Deployment, RefusesWhatCannotBeUsedWithTheReason) {
    // expected is a fragment looked for anywhere in the error text, so a row pins the reason and
    // not the full wording.
    struct Case {
        std::string file;
        std::map<std::string, std::string> variables;
        std::string expected;
    };
    // The outermost value is an array, yet the row expects the depth message and not the one about
    // a missing JSON object.
    const std::string deep = std::string(200, '[') + std::string(200, ']');
    // Rows whose file is "{}" must fail through their variable alone. The port text is strict:
    // "052369" is refused for its leading zero although 52369 is a usable port, " 80" for its
    // space although the mirror list tolerates spaces, and the twenty nines exceed even a 64-bit
    // integer. ", ," holds only separators, so no URL is left.
    const std::vector<Case> cases = {
        {R"({"mirrors": ["http://a.example/novarel_v1.json"]})", {}, "is not https"},
        {R"({"mirrors": []})", {}, "non-empty list"},
        {R"({"mirrors": [1]})", {}, "texts only"},
        {R"({"panelBaseUrl": "http://panel.example"})", {}, "http only to a loopback address"},
        {R"({"panelBaseUrl": 7})", {}, "must be a text"},
        {R"({"keyFile": ""})", {}, "is empty"},
        {R"([1])", {}, "does not hold a JSON object"},
        {R"({"mirrors": )", {}, "not valid JSON"},
        {deep, {}, "nested too deeply"},
        {"{}", {{"NOVAREL_MIRRORS", ", ,"}}, "names no mirror URL"},
        {"{}", {{"NOVAREL_MIRRORS", "https://ok.example/x ftp://bad.example/x"}}, "is not https"},
        {"{}", {{"NOVAREL_MIRRORS", "https:///novarel_v1.json"}}, "not a valid URL"},
        {"{}", {{"NOVAREL_PANEL_URL", "http://10.0.0.1"}}, "loopback"},
        {"{}", {{"NOVAREL_HELPER_PORT", "0"}}, "not a port from 1 to 65535"},
        {"{}", {{"NOVAREL_HELPER_PORT", "65536"}}, "not a port"},
        {"{}", {{"NOVAREL_HELPER_PORT", "052369"}}, "not a port"},
        {"{}", {{"NOVAREL_HELPER_PORT", "+80"}}, "not a port"},
        {"{}", {{"NOVAREL_HELPER_PORT", " 80"}}, "not a port"},
        {"{}", {{"NOVAREL_HELPER_PORT", "80x"}}, "not a port"},
        {"{}", {{"NOVAREL_HELPER_PORT", "99999999999999999999"}}, "not a port"},
    };
    for (const auto &c : cases) {
        Fixture f;
        f.files["/d.json"] = c.file;
        f.variables = c.variables;
        // Set after the assignment above, which replaces the whole map and would drop this entry.
        f.variables["NOVAREL_DEPLOYMENT_FILE"] = "/d.json";
        try {
            f.load();
            ADD_FAILURE() << "accepted: " << c.file;
        } catch (const DeploymentError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << e.what();
        }
    }
    Fixture missing;
    missing.variables["NOVAREL_DEPLOYMENT_FILE"] = "/nowhere.json";
    EXPECT_THROW(missing.load(), DeploymentError);
}

class DeploymentFile : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = std::filesystem::temp_directory_path() / ("novarel-deployment-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string write(const char *name, const std::string &text) {
        const auto path = dir / name;
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    std::filesystem::path dir;
};

TEST_F(DeploymentFile, ReadsARegularFileUpToTheLimit) {
    // Exactly at the limit is accepted, and one byte more is refused in the next test. Blanks are
    // enough because the reader returns the raw text and does not parse it.
    const std::string exact(static_cast<std::size_t>(deploymentFileSizeLimit), ' ');
    EXPECT_EQ(readDeploymentFile(write("exact.json", exact)), exact);
    EXPECT_EQ(readDeploymentFile(write("small.json", "{}")), "{}");
}

TEST_F(DeploymentFile, RefusesWhatIsNoRegularFileOrTooLargeWithoutReadingIt) {
    const std::string fifo = (dir / "fifo").string();
    // Asserted because without the FIFO its row below would meet a missing path instead of a
    // non-regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char *expected;
    };
    const Case cases[] = {
        {write("large.json", std::string(static_cast<std::size_t>(deploymentFileSizeLimit) + 1, ' ')),
         "is larger than 64 KiB"},
        // An endless device: refused before any read, not read until memory runs out.
        {"/dev/zero", "is not a regular file"},
        // Nobody writes into it: a reader that opened it normally would wait for ever.
        {fifo, "is not a regular file"},
        {dir.string(), "is not a regular file"},
        {(dir / "missing.json").string(), "cannot be read"},
    };
    for (const auto &c : cases) {
        try {
            readDeploymentFile(c.path);
            ADD_FAILURE() << "read " << c.path;
        } catch (const DeploymentError &e) {
            EXPECT_NE(std::string(e.what()).find(c.expected), std::string::npos) << c.path << ": " << e.what();
        }
    }
}

TEST(Deployment, MirrorSchemeIsCaseBlindButWrittenOut) {
    Fixture f;
    f.files["/d.json"] = R"({"mirrors": ["HTTPS://a.example/novarel_v1.json"]})";
    f.variables["NOVAREL_DEPLOYMENT_FILE"] = "/d.json";
    // The scheme is compared without regard to case, but the URL is kept as written and not
    // lowercased.
    EXPECT_EQ(f.load().mirrorUrls, std::vector<std::string>{"HTTPS://a.example/novarel_v1.json"});
    // The first two lack one or both slashes after the colon; the third shows that ignoring case
    // does not let http through.
    for (const char *bad : {"https:a.example/x", "https:/a.example/x", "hTTp://a.example/x"}) {
        Fixture g;
        g.variables["NOVAREL_MIRRORS"] = bad;
        EXPECT_THROW(g.load(), DeploymentError) << bad;
    }
}

} // namespace
} // namespace novarel
