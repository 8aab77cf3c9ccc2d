// The typed engine operations against the stand-in engine process, with a real enciphered
// configuration: setup, profile reading, groups and selections, delays, traffic,
// connections, logs, providers and file operations.
#include "engine_fixture.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace novarel::test {
namespace {

// A loopback port where a TCP connect hangs: the listener's queue is full and never drained.
class SilentPort {
public:
    // Binds to port 0, so the system picks a free port, then listens with a backlog of 0 and dials
    // itself four times. Nothing here ever calls accept, so connections that complete stay in the
    // queue and use up its room; a later dial gets neither an answer nor a refusal.
    SilentPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        ::listen(listener_, 0);
        // The bound address is read back into the same variable because the chosen port is known
        // only after bind. The connects below use this variable as their target, so this has to
        // come before the loop.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The sockets are non-blocking because a connect that finds the queue full would otherwise
        // hang this constructor, which is the very effect the class exists to produce. The results
        // of the calls are ignored: some may complete and others stay in progress.
        for (int i = 0; i < 4; ++i) {
            int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
            // Kept whatever its connect returned, so that the sockets stay open as long as the
            // port is in use and the destructor can close each of them.
            fillers_.push_back(fd);
        }
    }
    ~SilentPort() {
        for (int fd : fillers_) ::close(fd);
        ::close(listener_);
    }
    int port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Lets the system hand out a free port and gives it back by destroying the server, so a dial to
// the returned number is refused at once. That is a different failure from SilentPort, where a
// dial gets no answer.
int closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort(); // closed again when the server goes
}

// Gives each test three local endpoints that behave differently when dialled: one that accepts,
// one that refuses and one that hangs. The profile below has one proxy for each, under the names
// reachable, unreachable and silent.
class EngineCommands : public EngineTest {
protected:
    // The accepting server already listens when closedPort runs, and silent_ has held its port
    // since construction. The number that closedPort returns therefore cannot be the port of
    // either of them.
    void SetUp() override {
        EngineTest::SetUp();
        ASSERT_TRUE(reachable_.listen(QHostAddress::LocalHost, 0));
        unreachablePort_ = closedPort();
    }

    // The ports are read when this is called, so it is of use only after SetUp. Other tests count
    // on details of the text: Proxy has five members, Auto lists unreachable before reachable so
    // that list order alone would pick the wrong one, and the providers hold 2, 3 and 0 entries.
    std::string profileYaml() const {
        return "mixed-port: 0\n"
               "mode: rule\n"
               "proxies:\n"
               "  - {name: reachable, type: ss, server: 127.0.0.1, port: " + std::to_string(reachable_.serverPort()) +
               ", cipher: aes-128-gcm, password: secret}\n"
               "  - {name: unreachable, type: socks5, server: 127.0.0.1, port: " + std::to_string(unreachablePort_) + "}\n"
               "  - {name: silent, type: http, server: 127.0.0.1, port: " + std::to_string(silent_.port()) + "}\n"
               "proxy-groups:\n"
               "  - {name: Proxy, type: select, proxies: [Auto, reachable, unreachable, silent, DIRECT]}\n"
               "  - {name: Auto, type: url-test, url: 'http://test.invalid/204', proxies: [unreachable, reachable]}\n"
               "proxy-providers:\n"
               "  remote: {type: http, url: 'http://provider.invalid/list.yaml', path: ./providers/remote.yaml,\n"
               "           payload: [{name: pool-1, type: http, server: 127.0.0.1, port: 1},\n"
               "                     {name: pool-2, type: socks5, server: 127.0.0.1, port: 2}]}\n"
               "rule-providers:\n"
               "  blocks: {type: file, path: ./rules/blocks.yaml, payload: ['DOMAIN,a.test', 'DOMAIN,b.test', 'DOMAIN,c.test']}\n"
               "  empty: {type: http, url: 'http://provider.invalid/rules.yaml'}\n"
               "rules:\n"
               "  - DOMAIN-SUFFIX,example.com,Proxy\n"
               "  - MATCH,DIRECT\n";
    }

    // Starts the engine, stores the profile in enciphered form as config.yaml and has the engine
    // load it. A failed ASSERT in here only leaves this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well. Switches that the engine is to follow must
    // be set before this call.
    void setUpProfile() {
        startEngine();
        writeStored(QDir(home_).filePath("config.yaml"), profileYaml());
        // An empty reply means success; otherwise the reply is the error text. The map selects
        // reachable in Proxy, which differs from the first member of that group, Auto, so a test
        // can tell a kept selection from a default.
        ASSERT_EQ(await(coreController().setupConfig(SetupParams({{"Proxy", "reachable"}}, "http://test.invalid/"))), "");
    }

    // No test accepts connections from this server. Listening is enough, since the system
    // completes the TCP handshake for a listening socket by itself.
    QTcpServer reachable_;
    int unreachablePort_ = 0;
    SilentPort silent_;
};

TEST_F(EngineCommands, SetupBuildsGroupsThatKeepSelections) {
    ASSERT_NO_FATAL_FAILURE(setUpProfile());
    ASSERT_TRUE(waitUntil([&] { return !events_.loaded.empty(); }, 3s));
    ASSERT_TRUE(waitUntil([&] { return events_.loaded.size() >= 3; }, 3s));
    // One event comes for each provider, even for the one without a payload. Proxy providers come
    // before rule providers, each kind in the order of the profile.
    EXPECT_EQ(events_.loaded, (std::vector<std::string>{"remote", "blocks", "empty"}));

    auto groups = await(coreController().getProxiesGroups("http://default.invalid/", {}, {}, ProxiesSortType::none));
    std::vector<std::string> names;
    for (const auto &group : groups) names.push_back(group.name());
    // GLOBAL is not in the profile; the engine adds it after the configured groups.
    EXPECT_EQ(names, (std::vector<std::string>{"Proxy", "Auto", "GLOBAL"}));
    auto proxy = *GroupsExt::getGroup(groups, "Proxy");
    EXPECT_EQ(proxy.type(), GroupType::Selector);
    EXPECT_EQ(proxy.now(), "reachable") << "the selection given at setup";
    ASSERT_EQ(proxy.all().size(), 5u);
    EXPECT_EQ(proxy.all()[0].name(), "Auto");
    EXPECT_EQ(proxy.all()[0].type(), "URLTest");
    EXPECT_EQ(proxy.all()[1].type(), "Shadowsocks");
    // The URL passed to getProxiesGroups is a different one, so this value shows that a group's
    // own test URL wins over the default.
    EXPECT_EQ(GroupsExt::getGroup(groups, "Auto")->testUrl(), "http://test.invalid/204");

    // changeProxy answers with an empty text when the choice is taken and with an error text when
    // the member is unknown. The refused calls must also leave the earlier choice in place, which
    // the checks on now() after the next read confirm.
    EXPECT_EQ(await(coreController().changeProxy(ChangeProxyParams("Proxy", "silent"))), "");
    EXPECT_NE(await(coreController().changeProxy(ChangeProxyParams("Proxy", "nobody"))), "");
    EXPECT_EQ(await(coreController().changeProxy(ChangeProxyParams("Auto", "reachable"))), "")
        << "a group that chooses by itself takes a fixed member";
    EXPECT_NE(await(coreController().changeProxy(ChangeProxyParams("Auto", "nobody"))), "");
    // Groups are copies of the state at the time of the call, so they are read again to see the
    // new selections. This read is also the one sorted by name.
    groups = await(coreController().getProxiesGroups("", {}, {}, ProxiesSortType::name));
    proxy = *GroupsExt::getGroup(groups, "Proxy");
    EXPECT_EQ(proxy.now(), "silent");
    EXPECT_EQ(GroupsExt::getGroup(groups, "Auto")->now(), "reachable") << "the fixed member is its choice";
    EXPECT_EQ(await(coreController().changeProxy(ChangeProxyParams("Auto", ""))), "") << "the empty name releases it";
    EXPECT_EQ(proxy.all()[0].name(), "Auto") << "sorted by name";
    // By name the order is Auto, DIRECT, reachable, silent, unreachable. In the profile DIRECT is
    // last and Auto is first either way, so this index is the one that shows the sort.
    EXPECT_EQ(proxy.all()[4].name(), "unreachable");
}

TEST_F(EngineCommands, SetupReportsAConfigurationItCannotRead) {
    startEngine();
    // Each pair is a configuration and a part of the error it must give. The empty text stands for
    // having no file at all.
    const std::pair<std::string, std::string> cases[] = {
        {"", "cannot open config.yaml"},
        {"proxies: [", "yaml"},
        {"proxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n", "unknown proxy ghost"},
        {"proxy-groups:\n  - {name: G, type: select, use: [nowhere]}\n", "unknown provider nowhere"},
        {"proxy-providers:\n  p: {type: inline, payload: {name: x}}\n", "payload of provider p must be a list"},
        // A provider is a name scope of its own: a duplicate within it is refused.
        {"proxies:\n  - {name: a, type: http, server: h, port: 1}\nproxy-providers:\n"
         "  p: {type: inline, payload: [{name: b, type: http, server: h, port: 2}, {name: b, type: ss, server: h, port: 3}]}\n",
         "duplicate proxy name: b"},
    };
    for (const auto &[yaml, reason] : cases) {
        SCOPED_TRACE(yaml);
        // The file of the previous case has to go first, or the case without a file would read a
        // leftover one.
        QFile::remove(QDir(home_).filePath("config.yaml"));
        if (!yaml.empty()) writeStored(QDir(home_).filePath("config.yaml"), yaml);
        auto error = await(coreController().setupConfig(SetupParams()));
        EXPECT_NE(error.find(reason), std::string::npos) << error;
    }
    // The plain YAML text is not the stored form: the engine refuses it too.
    QFile plain(QDir(home_).filePath("config.yaml"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    // This is the same text that setUpProfile loads with success in stored form, so the missing
    // encipherment is the only reason left for a refusal.
    plain.write(QByteArray::fromStdString(profileYaml()));
    plain.close();
    EXPECT_NE(await(coreController().setupConfig(SetupParams())).find("cannot decipher"), std::string::npos);
}

TEST_F(EngineCommands, ProfilesAreReadWithTheirRulesUnderRules) {
    startEngine();
    writeStored(coreController().profilePath(7), profileYaml());
    auto config = await(coreController().getConfig(7));
    EXPECT_FALSE(config.contains("rule"));
    EXPECT_EQ(config["rules"], Json::array({"DOMAIN-SUFFIX,example.com,Proxy", "MATCH,DIRECT"}));
    EXPECT_EQ(config["mixed-port"], Json(0)) << "plain scalars keep their YAML types";
    EXPECT_EQ(config["proxies"][0]["name"], Json("reachable"));

    writeStored(coreController().profilePath(8), "mode: rule\n");
    auto noRules = await(coreController().getConfig(8));
    // Presence is checked apart from the value: a profile without rules must still yield the key,
    // holding null, and a null alone would not tell that from a key that is absent.
    ASSERT_TRUE(noRules.contains("rules"));
    EXPECT_TRUE(noRules["rules"].is_null());

    try {
        await(coreController().getConfig(9));
        ADD_FAILURE() << "a missing profile must raise the engine's error text";
    } catch (const std::runtime_error &e) {
        EXPECT_NE(std::string(e.what()).find("cannot open"), std::string::npos) << e.what();
    }
}

TEST_F(EngineCommands, DelaysComeFromRealConnects) {
    // The connect to the silent port gets no answer, so it ends only when the engine's wait does.
    // The switch is set before setUpProfile because that call starts the engine.
    setSwitch("NOVAREL_ENGINE_CONNECT_TIMEOUT_MS", "1000");
    ASSERT_NO_FATAL_FAILURE(setUpProfile());
    struct Case {
        const char *proxy;
        bool reached;
    };
    // The tests run one after another, each awaited, so their events arrive in the same order and
    // the first one can be checked by name below.
    for (const auto &c : {Case{"reachable", true}, Case{"unreachable", false}, Case{"silent", false}}) {
        SCOPED_TRACE(c.proxy);
        auto delay = await(coreController().getDelay("http://test.invalid/", c.proxy));
        EXPECT_EQ(delay.name(), c.proxy);
        EXPECT_EQ(delay.url(), "http://test.invalid/");
        ASSERT_TRUE(delay.value());
        // A reached proxy must report more than zero even on loopback, where a connect can take
        // less than a millisecond. Refused and unanswered connects both give -1.
        if (c.reached) EXPECT_GT(*delay.value(), 0);
        else EXPECT_EQ(*delay.value(), -1);
    }
    ASSERT_TRUE(waitUntil([&] { return events_.delays.size() == 3; }, 3s)) << "each test is also an event";
    EXPECT_EQ(events_.delays[0].name(), "reachable");

    // The automatic group now uses the member that answered, and a delay sort under the
    // group's own test URL follows it.
    DelayMap delays({{"http://test.invalid/204", Map<std::optional<std::int64_t>>({{"reachable", 5}, {"unreachable", -1}, {"silent", -1}})}});
    // The sort works on the map passed in, not on the delays just measured. Its key ends in /204,
    // Auto's own URL, while the default passed here does not, so reachable (5) moves ahead of
    // unreachable (-1) only if the group's URL is used for the lookup.
    auto groups = await(coreController().getProxiesGroups("http://test.invalid/", delays, {}, ProxiesSortType::delay));
    auto automatic = *GroupsExt::getGroup(groups, "Auto");
    EXPECT_EQ(automatic.now(), "reachable");
    EXPECT_EQ(automatic.all()[0].name(), "reachable");
}

TEST_F(EngineCommands, ADelayWithoutReplyIsMinusOneAfterTheCommandTimeOut) {
    setSwitch("NOVAREL_ENGINE_LATE", "asyncTestDelay");
    setSwitch("NOVAREL_ENGINE_LATE_MS", "8000");
    ASSERT_NO_FATAL_FAILURE(setUpProfile());
    // The engine holds its reply for 8 s and the test waits up to 10 s. A reply for reachable
    // would carry a positive delay, so -1 shows that the command gave up before the reply came.
    auto delay = await(coreController().getDelay("http://test.invalid/", "reachable"), 10s);
    EXPECT_EQ(delay, Delay({.name = "reachable", .url = "http://test.invalid/", .value = -1}));
}

TEST_F(EngineCommands, TrafficConnectionsAndRequestEvents) {
    ASSERT_NO_FATAL_FAILURE(setUpProfile());
    QTcpServer portFinder;
    ASSERT_TRUE(portFinder.listen(QHostAddress::LocalHost, 0));
    int port = portFinder.serverPort();
    // The port must be free again before the engine is told to listen on it. It replaces the
    // mixed-port of 0 in the profile, since the client below needs a known number to dial.
    portFinder.close();
    UpdateParams update({.tun = Tun(),
                         .mixedPort = port,
                         .allowLan = false,
                         .findProcessMode = FindProcessMode::off,
                         .mode = Mode::rule,
                         .logLevel = LogLevel::info,
                         .ipv6 = false,
                         .tcpConcurrent = false,
                         .externalController = ExternalControllerStatus::close,
                         .unifiedDelay = false});
    EXPECT_EQ(await(coreController().updateConfig(update)), "");
    ASSERT_TRUE(await(coreController().startListener()));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::ConnectedState; }, 3s));
    client.write("hello");
    ASSERT_TRUE(waitUntil([&] { return client.bytesAvailable() >= 5; }, 3s)) << "the stand-in echoes";
    ASSERT_TRUE(waitUntil([&] { return !events_.requests.empty(); }, 3s));
    EXPECT_EQ(events_.requests[0].metadata().destinationPort(), std::to_string(port));

    auto connections = await(coreController().getConnections());
    ASSERT_EQ(connections.size(), 1u);
    EXPECT_EQ(connections[0].upload(), 5);
    EXPECT_EQ(connections[0].chains()[0], "reachable");

    // The 5 bytes of "hello" went up and 5 echoed bytes came down. Reading the rate uses it up, so
    // the second call finds nothing new and gives 0, while the total stays at 5. The order of
    // these calls matters.
    auto sample = await(coreController().getTraffic(false));
    EXPECT_EQ(sample.toJson(), Json({{"up", 5}, {"down", 5}}));
    EXPECT_EQ(await(coreController().getTraffic(false)).toJson(), Json({{"up", 0}, {"down", 0}})) << "a rate, not a total";
    EXPECT_EQ(await(coreController().getTotalTraffic(true)).toJson(), Json({{"up", 5}, {"down", 5}}));

    // This call gives nothing to await, so its effect is watched from both ends: the client's
    // socket closes, and the connection leaves the engine's list.
    coreController().closeConnection(connections[0].id());
    EXPECT_TRUE(waitUntil([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 3s));
    EXPECT_TRUE(waitUntil([&] { return await(coreController().getConnections()).empty(); }, 3s));
    EXPECT_TRUE(await(coreController().stopListener()));
}

TEST_F(EngineCommands, LostRepliesGiveNeutralValuesOrFail) {
    setSwitch("NOVAREL_ENGINE_LATE", "getTraffic,getConnections,getProxies");
    setSwitch("NOVAREL_ENGINE_LATE_MS", "5000");
    ASSERT_NO_FATAL_FAILURE(setUpProfile());
    // The three commands are started without being awaited so that all of them are waiting when
    // the shutdown comes. The short spin lets them go out first.
    auto traffic = coreController().getTraffic(true);
    auto connections = coreController().getConnections();
    auto groups = coreController().getProxiesGroups("", {}, {}, ProxiesSortType::none);
    spin(100ms);
    await(coreController().shutdown(false)); // the replies are lost
    // The 2 s limits are below the 5 s by which the replies are held back, so the results come
    // from the shutdown. Traffic falls back to zeros and groups to an empty list, but connections
    // throw a parse error, which a caller has to expect.
    EXPECT_EQ(await(std::move(traffic), 2s).toJson(), Json({{"up", 0}, {"down", 0}}));
    EXPECT_THROW(await(std::move(connections), 2s), Json::parse_error);
    EXPECT_TRUE(await(std::move(groups), 2s).empty());
}

TEST_F(EngineCommands, LogsFlowOnlyWhileSwitchedOn) {
    ASSERT_NO_FATAL_FAILURE(setUpProfile());
    coreController().startLog();
    ASSERT_TRUE(waitUntil([&] { return !events_.logs.empty(); }, 3s));
    EXPECT_EQ(events_.logs[0].payload(), "log started");
    EXPECT_EQ(events_.logs[0].logLevel(), LogLevel::info);
    await(coreController().changeProxy(ChangeProxyParams("Proxy", "DIRECT")));
    // back() needs a non-empty list, which the wait for the first log line has already ensured.
    ASSERT_TRUE(waitUntil([&] { return events_.logs.back().payload() == "selected DIRECT in Proxy"; }, 3s));

    coreController().stopLog();
    EXPECT_TRUE(await(coreController().isInit())); // the stop is handled before this reply
    // Gives lines sent before the stop time to arrive, so that they are in the count taken next
    // and do not look like new ones.
    spin(100ms);
    auto seen = events_.logs.size();
    await(coreController().changeProxy(ChangeProxyParams("Proxy", "reachable")));
    // The absence of a line cannot be waited for, so the test allows a fixed time in which one
    // would have shown up.
    spin(200ms);
    EXPECT_EQ(events_.logs.size(), seen);
}

TEST_F(EngineCommands, ProvidersAreListedAndUpdated) {
    // Loaded as if from a cache an hour old.
    setSwitch("NOVAREL_ENGINE_PROVIDER_AGE_S", "3600");
    ASSERT_NO_FATAL_FAILURE(setUpProfile());
    const auto loadedAt = DateTime::now();
    auto providers = await(coreController().getExternalProviders());
    struct Expected {
        const char *name, *type, *vehicle;
        std::int64_t count;
    };
    const Expected expected[] = {{"remote", "Proxy", "HTTP", 2}, {"blocks", "Rule", "File", 3}, {"empty", "Rule", "HTTP", 0}};
    ASSERT_EQ(providers.size(), std::size(expected));
    for (std::size_t i = 0; i < providers.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(providers[i].name(), expected[i].name);
        EXPECT_EQ(providers[i].type(), expected[i].type);
        EXPECT_EQ(providers[i].vehicleType(), expected[i].vehicle);
        EXPECT_EQ(providers[i].count(), expected[i].count);
        // The age is 60 minutes plus the time that passed between loading and loadedAt. The range
        // of 59 to 61 minutes leaves room for a slow setup.
        const auto age = loadedAt.difference(providers[i].updateAt());
        EXPECT_GE(age, Duration::minutes(59));
        EXPECT_LE(age, Duration::minutes(61));
    }
    EXPECT_EQ(await(coreController().getExternalProvider("remote")), std::optional<ExternalProvider>(providers[0]));
    EXPECT_FALSE(await(coreController().getExternalProvider("other")));

    // Drops the three events of the setup, so that the list below holds only what the updates
    // cause. The refused update of "other" must add none.
    events_.loaded.clear();
    EXPECT_EQ(await(coreController().updateExternalProvider("remote")), "");
    EXPECT_NE(await(coreController().updateExternalProvider("other")), "");
    ASSERT_TRUE(waitUntil([&] { return !events_.loaded.empty(); }, 3s));
    EXPECT_EQ(events_.loaded, std::vector<std::string>{"remote"});
    // The update moves its time to now and keeps its entries; the others keep theirs.
    const auto updated = await(coreController().getExternalProvider("remote"));
    ASSERT_TRUE(updated);
    EXPECT_LE(DateTime::now().difference(updated->updateAt()), Duration::minutes(1));
    EXPECT_EQ(updated->count(), 2);
    const auto blocks = await(coreController().getExternalProvider("blocks"));
    ASSERT_TRUE(blocks);
    // The time is compared exactly with the one read before the update, so even a small shift of
    // an untouched provider would fail.
    EXPECT_EQ(blocks->updateAt(), providers[1].updateAt());
}

TEST_F(EngineCommands, GroupsTakeTheProxiesOfTheProvidersTheyUse) {
    startEngine();
    writeStored(QDir(home_).filePath("config.yaml"),
                "proxies:\n"
                "  - {name: own, type: http, server: 127.0.0.1, port: 1}\n"
                "proxy-providers:\n"
                "  pool: {type: inline, payload: [{name: p1, type: http, server: 127.0.0.1, port: 2},\n"
                "                                 {name: p2, type: http, server: 127.0.0.1, port: 3}]}\n"
                "proxy-groups:\n"
                "  - {name: G, type: select, proxies: [own], use: [pool]}\n");
    ASSERT_EQ(await(coreController().setupConfig(SetupParams({}, "http://test.invalid/"))), "");
    auto groups = await(coreController().getProxiesGroups("", {}, {}, ProxiesSortType::none));
    const std::optional<Group> g = GroupsExt::getGroup(groups, "G");
    ASSERT_TRUE(g);
    std::vector<std::string> members;
    for (const auto &proxy : g->all()) members.push_back(proxy.name());
    // The group's own proxies come first, followed by those of the provider in payload order.
    EXPECT_EQ(members, (std::vector<std::string>{"own", "p1", "p2"}));
}

TEST_F(EngineCommands, FileOperationsStayInsideTheHomeDirectory) {
    startEngine();
    QDir().mkpath(QDir(home_).filePath("profiles/providers/0"));
    QFile inside(QDir(home_).filePath("profiles/providers/0/cache.yaml"));
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.close();
    QFile outside(temp_.filePath("outside.txt"));
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.close();

    // In turn: an absolute path elsewhere, one that begins with the home directory but climbs out
    // through "..", the home directory itself, and a path that is not absolute. The second would
    // pass a plain comparison of prefixes.
    const std::string refusals[] = {
        outside.fileName().toStdString(),
        (home_ + "/../outside.txt").toStdString(),
        home_.toStdString(),
        "relative/path",
    };
    for (const auto &path : refusals) {
        SCOPED_TRACE(path);
        EXPECT_NE(await(coreController().deleteFile(path)).find("refused"), std::string::npos);
    }
    EXPECT_TRUE(outside.exists());
    // The target is a directory with a file in it, so this also checks that deletion takes the
    // contents along.
    EXPECT_EQ(await(coreController().deleteFile(QDir(home_).filePath("profiles/providers/0").toStdString())), "");
    EXPECT_FALSE(inside.exists());

    // Validation reads the app's temporary files too, but nothing else outside the home.
    auto temporary = QDir(QDir::tempPath()).filePath("temp" + QString::number(QCoreApplication::applicationPid()) + "check");
    writeStored(temporary, profileYaml());
    EXPECT_EQ(await(coreController().validateConfig(temporary.toStdString())), "");
    // The file deciphers and is valid YAML, but proxies is a map where a list is needed, so the
    // content itself is refused.
    writeStored(temporary, "proxies: {}\n");
    EXPECT_NE(await(coreController().validateConfig(temporary.toStdString())), "");
    // This file lies in the system's temporary directory rather than below temp_, so the test
    // removes it itself.
    QFile::remove(temporary);
    // The content is the profile that was accepted above, which leaves the location as the only
    // ground for refusing it.
    writeStored(temp_.filePath("elsewhere.yaml"), profileYaml());
    EXPECT_NE(await(coreController().validateConfig(temp_.filePath("elsewhere.yaml").toStdString())).find("refused"),
              std::string::npos);

    EXPECT_EQ(await(coreController().updateGeoData(UpdateGeoDataParams("MMDB", "GEOIP.metadb"))), "");
    // The file name is held to the home directory as well: a plain name is taken, one that climbs
    // out through ".." gives an error.
    EXPECT_NE(await(coreController().updateGeoData(UpdateGeoDataParams("MMDB", "../GEOIP.metadb"))), "");
}

} // namespace
} // namespace novarel::test
