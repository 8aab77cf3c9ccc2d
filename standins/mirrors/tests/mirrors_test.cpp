// The mirror stand-ins as a client sees them: certificates that chain to the test CA,
// scripts consumed per request, and the listener faults.
#include "mirror_set.h"
#include "test_pki.h"

#include <httplib.h>

#include <gtest/gtest.h>
#include <openssl/ecdsa.h>

#include <filesystem>
#include <unistd.h>

namespace novarel::mirrors {
namespace {

namespace fs = std::filesystem;

// One MirrorSet with two mirrors serves the whole suite, because making keys and listeners for
// each test would be slow. The tests share its scripts and hit counts, so they must not count on
// hits starting at zero.
class Mirrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The process id in the name keeps test runs that go on at the same time out of each
        // other's folder.
        dir = fs::temp_directory_path() / ("novarel-mirrors-test-" + std::to_string(::getpid()));
        // 200 letters wrap into lines of 76, 76 and 48, which the first mirror test spells out.
        set = std::make_unique<MirrorSet>(2, wrapBase64(std::string(200, 'A')));
        caFile = set->pki().writeCa(dir);
    }
    static void TearDownTestSuite() {
        // The set goes first, so its mirrors have stopped before the folder is removed.
        set.reset();
        fs::remove_all(dir);
    }
    // Putting both scripts back to "ok" ends any stall a test left behind and gives the next test
    // a plain mirror, also after a failed assertion.
    void TearDown() override {
        set->setScript(1, "ok");
        set->setScript(2, "ok");
    }

    // The Result is false when no complete answer came, be it a failed handshake, a reset or a
    // time-out. The limits of two seconds turn the stalling scripts into such failures instead of
    // hanging the test.
    static httplib::Result get(int i, bool verify = true) {
        httplib::SSLClient client("127.0.0." + std::to_string(i), set->port(i));
        client.set_ca_cert_path(caFile.c_str());
        client.enable_server_certificate_verification(verify);
        client.set_connection_timeout(2);
        client.set_read_timeout(2);
        return client.Get("/novarel_v1.json");
    }

    static inline fs::path dir;
    static inline fs::path caFile;
    static inline std::unique_ptr<MirrorSet> set;
};

// Every signature the test CA makes has both halves at the full 32 bytes: a half one byte
// short (one signature in 128) was refused by Wine's certificate check. A few hundred
// certificates nearly always include such a signature without the re-signing.
TEST(TestPkiSignatures, BothHalvesFillTheirThirtyTwoBytes) {
    // An unreadable signature yields the pair (0, 0), so the caller's comparison with (32, 32)
    // fails as well and stops the loop.
    const auto halves = [](const X509 *cert) {
        const ASN1_BIT_STRING *signature = nullptr;
        X509_get0_signature(&signature, nullptr, cert);
        const unsigned char *der = signature->data;
        std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &der, signature->length),
                                                                  ECDSA_SIG_free);
        EXPECT_TRUE(sig);
        return sig ? std::make_pair(BN_num_bytes(ECDSA_SIG_get0_r(sig.get())), BN_num_bytes(ECDSA_SIG_get0_s(sig.get())))
                   : std::make_pair(0, 0);
    };
    // Each round checks two certificates, 600 in all. With one short signature in 128, a run
    // without the re-signing would pass only about once in a hundred times.
    for (int i = 0; i < 300; ++i) {
        const TestPki pki(1);
        for (const Identity *identity : {&pki.trusted(), &pki.untrusted()})
            ASSERT_EQ(halves(identity->cert.get()), std::make_pair(32, 32)) << "certificate " << i;
    }
}

TEST_F(Mirrors, ServesTheWrappedDocumentFromADistinctAddressEach) {
    auto r = get(2);
    ASSERT_TRUE(r) << httplib::to_string(r.error());
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, std::string(76, 'A') + "\n" + std::string(76, 'A') + "\n" + std::string(48, 'A') + "\n");
    EXPECT_EQ(set->url(1).rfind("https://127.0.0.1:", 0), 0u);
    EXPECT_EQ(set->url(2).rfind("https://127.0.0.2:", 0), 0u);
}

TEST_F(Mirrors, ScriptItemsAreTakenPerRequestAndTheLastRepeats) {
    // The blanks around 500 show that items are trimmed. The five requests take 404, 500, ok,
    // bad_base64 and bad_base64 again, so the last three statuses are 200 and only the body tells
    // them apart.
    set->setScript(1, "404, 500 ,ok,bad_base64");
    std::vector<int> statuses;
    std::string last;
    for (int i = 0; i < 5; ++i) {
        auto r = get(1);
        ASSERT_TRUE(r);
        statuses.push_back(r->status);
        last = r->body;
    }
    EXPECT_EQ(statuses, (std::vector<int>{404, 500, 200, 200, 200}));
    EXPECT_EQ(last, "%%%");
}

TEST_F(Mirrors, ListenerFaults) {
    set->setScript(1, "untrusted");
    EXPECT_FALSE(get(1)) << "a self-signed certificate must not verify";
    // With verification off the same mirror answers, which shows that the failure before came from
    // the certificate and not from a dead listener.
    EXPECT_TRUE(get(1, false)) << "yet it serves";
    set->setScript(1, "reset");
    EXPECT_FALSE(get(1));
    set->setScript(2, "stall_tls");
    EXPECT_FALSE(get(2));
    // A connection that never gets through its handshake still counts as a hit.
    EXPECT_GE(set->hits(2), 1);
    set->setScript(2, "ok");
    EXPECT_TRUE(get(2)) << "the same port serves again after a listener change";
}

TEST_F(Mirrors, BodyFaultsEndBeforeTheWholeDocument) {
    for (const char *script : {"stall_body", "drop_body"}) {
        set->setScript(1, script);
        EXPECT_FALSE(get(1)) << script;
    }
    set->setScript(1, "stall_headers");
    EXPECT_FALSE(get(1));
}

TEST_F(Mirrors, RefusesScriptsItDoesNotKnowAndKeepsTheOldOne) {
    set->setScript(1, "404");
    // The list covers an empty script, an unknown word, a listener fault mixed with a request
    // item, a delay that is no number, a status below 100 and a wrong separator. The 404
    // afterwards shows that none of them replaced the script.
    for (const char *bad : {"", "teapot", "ok,reset", "slow_body:x", "99", "slow_body;3"})
        EXPECT_THROW(set->setScript(1, bad), MirrorError) << bad;
    auto r = get(1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 404);
}

} // namespace
} // namespace novarel::mirrors
