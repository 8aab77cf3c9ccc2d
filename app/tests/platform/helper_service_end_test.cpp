// Who accepted a connection to the helper service's port, and whether that is the service.
#include "platform/helper_service_end.h"

#include "helper_port_squatter.h"
#include "loop.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace novarel {
namespace {

using namespace std::chrono_literals;

TEST(HelperServiceEnd, OnlyTheServicesOwnerPasses) {
    const auto root = AcceptingEnd{true, 0u, std::nullopt};
    const auto nobody = AcceptingEnd{true, 65534u, 4242};
    const auto closedRoot = AcceptingEnd{false, 0u, std::nullopt};
    const auto process = [](std::int64_t pid) { return AcceptingEnd{true, std::nullopt, pid}; };
    const struct {
        const char *name;
        AcceptingEnd end;
        HelperServiceOwner rule;
        std::optional<std::int64_t> service;
        bool passes;
    } cases[] = {
        {"root's connection", root, HelperServiceOwner::rootAccount, std::nullopt, true},
        {"another account's", nobody, HelperServiceOwner::rootAccount, std::nullopt, false},
        {"root's, no longer open", closedRoot, HelperServiceOwner::rootAccount, std::nullopt, false},
        {"no account named", process(4242), HelperServiceOwner::rootAccount, std::nullopt, false},
        {"the service's process", process(812), HelperServiceOwner::serviceProcess, 812, true},
        {"another process", process(4242), HelperServiceOwner::serviceProcess, 812, false},
        {"the service does not run", process(812), HelperServiceOwner::serviceProcess, std::nullopt, false},
        {"a table that names no process", process(0), HelperServiceOwner::serviceProcess, 0, false},
        {"the service's process, no longer open", AcceptingEnd{false, std::nullopt, 812},
         HelperServiceOwner::serviceProcess, 812, false},
    };
    for (const auto &c : cases) EXPECT_EQ(isHelperServiceEnd(c.end, c.rule, c.service), c.passes) << c.name;
}

TEST(HelperServiceEnd, TheLogNamesTheOwner) {
    EXPECT_EQ(describeAcceptingEnd(AcceptingEnd{true, 65534u, 4242}), "process 4242 of account 65534");
    EXPECT_EQ(describeAcceptingEnd(AcceptingEnd{true, 65534u, std::nullopt}), "a process of account 65534");
    EXPECT_EQ(describeAcceptingEnd(AcceptingEnd{true, std::nullopt, 4242}), "process 4242");
    EXPECT_EQ(describeAcceptingEnd(AcceptingEnd{true, std::nullopt, 0}), "a process the system does not name");
    EXPECT_EQ(describeAcceptingEnd(AcceptingEnd{false, 0u, std::nullopt}), "nothing listed");
}

// Connects to 127.0.0.1:port and gives the connection's own port once it is open.
quint16 dial(QTcpSocket &socket, quint16 port) {
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(5000)) return 0;
    return socket.localPort();
}

TEST(HelperServiceEnd, TheAcceptingSocketOfThisConnectionIsLookedUp) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket socket;
    const quint16 from = dial(socket, server.serverPort());
    ASSERT_NE(from, 0);
    ASSERT_TRUE(test::waitUntil([&] { return server.hasPendingConnections(); }, 5s));
    std::unique_ptr<QTcpSocket> accepted(server.nextPendingConnection());
    const AcceptingEnd end = acceptingEnd(server.serverPort(), from);
    EXPECT_TRUE(end.established);
    EXPECT_EQ(end.account, static_cast<std::uint32_t>(::getuid()));

    // A connection nobody made is listed for nobody.
    EXPECT_FALSE(acceptingEnd(server.serverPort(), static_cast<quint16>(from + 1)).established);

    // Once the accepting side has closed its socket, the connection is nobody's.
    accepted->abort();
    accepted.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !acceptingEnd(server.serverPort(), from).established; }, 5s));
}

TEST(HelperServiceEnd, AnotherAccountsListenerIsNamedWithItsProcess) {
    if (const auto why = test::HelperPortSquatter::cannotRun(); !why.isEmpty()) GTEST_SKIP() << why.toStdString();
    test::HelperPortSquatter squatter;
    ASSERT_NE(squatter.port(), 0);
    QTcpSocket socket;
    const quint16 from = dial(socket, squatter.port());
    ASSERT_NE(from, 0);
    AcceptingEnd end;
    // Listed once the squatter has taken the connection off its queue or the kernel has
    // made it; either way the socket is the squatter's.
    ASSERT_TRUE(test::waitUntil([&] { return (end = acceptingEnd(squatter.port(), from)).established; }, 5s));
    EXPECT_EQ(end.account, static_cast<std::uint32_t>(test::HelperPortSquatter::account));
    if (::geteuid() == 0) {
        // Root may look into every process; the squatter accepts at once, so its process
        // holds the socket.
        ASSERT_TRUE(test::waitUntil(
            [&] { return (end = acceptingEnd(squatter.port(), from)).process == squatter.pid(); }, 5s))
            << describeAcceptingEnd(end);
    }
    EXPECT_FALSE(isHelperServiceEnd(end, HelperServiceOwner::rootAccount, std::nullopt));
}

} // namespace
} // namespace novarel
