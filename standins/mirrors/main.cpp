// novarel-mirrors: the storage mirrors for `make run` and manual tests.
//
//   novarel-mirrors --dir <folder> [--count 4] [--config <json file>] [--key-file <file>]
//                   [--script <i>=<script>]...
//
// Enciphers the cloud configuration (the JSON file, or a demo one) with the shared cipher
// under the native library's key selector, serves it from every mirror, writes the test CA
// to <folder>/mirrors-ca.pem, and prints, one per line, what the app needs:
//
//   NOVAREL_MIRRORS=<url>,<url>,...
//   NOVAREL_MIRROR_CA_FILE=<folder>/mirrors-ca.pem
//   NOVAREL_MIRRORS_CONTROL=http://127.0.0.1:<port>
//
// The control address takes PUT /mirrors/<i>/script with a script (see mirror_set.h) as
// the body, and answers GET /mirrors/<i>/hits. Runs until SIGINT or SIGTERM.
#include "mirror_set.h"
#include "novarel/cipher.h"
#include "novarel/hub_cloud_config.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

namespace {

using novarel::mirrors::MirrorSet;

constexpr int jsonDepthLimit = 64;

std::string demoConfig() {
    nlohmann::ordered_json config = {
        {"version", 1},
        {"builtinProxy", {{"enabled", true}, {"port", 0}}},
        {"updater",
         {{"windows",
           {{"version", "1.0.0"},
            {"downloadUrl", "https://novarel.example/download/Novarel-1.0.0-setup.exe"},
            {"notes", "- First release"},
            {"forceUpdate", false}}}}},
        {"appSettings", {{"version", 1}, {"overrideMode", "merge"}}},
    };
    return config.dump();
}

std::string readConfig(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    // Checked here so a broken file fails at once, not later inside the app's start-up.
    auto parsed = nlohmann::json::parse(text.str(), [](int depth, nlohmann::json::parse_event_t, nlohmann::json &) {
        if (depth > jsonDepthLimit) throw std::runtime_error("nested too deeply");
        return true;
    });
    if (!parsed.is_object()) throw std::runtime_error(path + " does not hold a JSON object");
    return parsed.dump();
}

int usage() {
    std::cerr << "usage: novarel-mirrors --dir <folder> [--count N] [--config <json>] [--key-file <file>] "
                 "[--script <i>=<script>]...\n";
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::string dir, configPath, keyFile;
    int count = 4;
    std::vector<std::pair<int, std::string>> scripts;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        try {
            if (arg == "--dir") dir = value();
            else if (arg == "--count") count = std::stoi(value());
            else if (arg == "--config") configPath = value();
            else if (arg == "--key-file") keyFile = value();
            else if (arg == "--script") {
                const std::string v = value();
                const auto eq = v.find('=');
                if (eq == std::string::npos) return usage();
                scripts.emplace_back(std::stoi(v.substr(0, eq)), v.substr(eq + 1));
            } else return usage();
        } catch (const std::exception &e) {
            std::cerr << "novarel-mirrors: " << e.what() << "\n";
            return usage();
        }
    }
    if (dir.empty()) return usage();

    // Signals go to the wait below, not to the server threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        const std::string plain = configPath.empty() ? demoConfig() : readConfig(configPath);
        const novarel::cipher::Cipher cipher = keyFile.empty() ? novarel::cipher::Cipher()
                                                               : novarel::cipher::Cipher(keyFile);
        const std::string stored = cipher.encryptToStored(novarel::hub::cloudConfigKeySelector, plain);
        MirrorSet mirrors(count, novarel::mirrors::wrapBase64(stored));
        for (const auto &[index, script] : scripts) mirrors.setScript(index, script);
        const auto caFile = mirrors.pki().writeCa(dir);

        httplib::Server control;
        control.Put(R"(/mirrors/(\d+)/script)", [&](const httplib::Request &req, httplib::Response &res) {
            try {
                mirrors.setScript(std::stoi(req.matches[1]), req.body);
                res.set_content("ok\n", "text/plain");
            } catch (const std::exception &e) {
                res.status = 400;
                res.set_content(std::string(e.what()) + "\n", "text/plain");
            }
        });
        control.Get(R"(/mirrors/(\d+)/hits)", [&](const httplib::Request &req, httplib::Response &res) {
            try {
                res.set_content(std::to_string(mirrors.hits(std::stoi(req.matches[1]))) + "\n", "text/plain");
            } catch (const std::exception &e) {
                res.status = 404;
                res.set_content(std::string(e.what()) + "\n", "text/plain");
            }
        });
        const int controlPort = control.bind_to_any_port("127.0.0.1");
        if (controlPort <= 0) throw std::runtime_error("cannot open the control port");
        std::thread controlThread([&] { control.listen_after_bind(); });

        std::string list;
        for (const auto &url : mirrors.urls()) list += (list.empty() ? "" : ",") + url;
        std::cout << "NOVAREL_MIRRORS=" << list << "\n"
                  << "NOVAREL_MIRROR_CA_FILE=" << caFile.string() << "\n"
                  << "NOVAREL_MIRRORS_CONTROL=http://127.0.0.1:" << controlPort << std::endl;

        int received = 0;
        sigwait(&stopSignals, &received);
        control.stop();
        controlThread.join();
    } catch (const std::exception &e) {
        std::cerr << "novarel-mirrors: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
