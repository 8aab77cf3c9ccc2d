// Oversized panel replies against the stand-in panel through the real stand-in library, as a
// table: each size is read or refused as the bounds say, what the process holds while the
// reply arrives stays bounded, and a refused reply's memory goes back to the system.
#include "common/memory_release.h"
#include "loop.h"
#include "panel_fixture.h"
#include "providers/request.h"
#include "resident_memory.h"

#include <gtest/gtest.h>

#include <string>

namespace novarel {
namespace {

using namespace std::chrono_literals;

using test::kMemoryMeasurable;
using test::kMiB;
using test::resetPeak;
using test::statusKb;

std::string noticeReply(std::size_t contentBytes) {
    return R"({"data": [{"id": 1, "title": "t", "content": ")" + std::string(contentBytes, 'x') +
           R"(", "tags": ["弹窗"], "created_at": 1}]})";
}

class PanelReplyBoundsTest : public test::StandInPanelTest {};

TEST_F(PanelReplyBoundsTest, RepliesAreBoundedBeforeTheyAreHeldAndReleasedWhenRefused) {
    if (!resetPeak()) GTEST_SKIP() << "the peak resident size cannot be reset here";
    returnLargeBlocksWhenFreed(); // as the app's start does
    const struct {
        const char *name;
        panel::Fault fault;
        bool read;
        long peakKb; // the most the process may grow while the reply arrives
    } cases[] = {
        // The panel keeps a scripted body in this process: the small case allows for it; the
        // large ones are made as they are sent.
        {"a 1 MiB notice", {panel::FaultKind::body, 0, 200, -1, noticeReply(1024 * 1024)}, true, 40 * kMiB},
        {"a 6 MB notice", {panel::FaultKind::endless, 0, 200, -1, {}, 6 * 1000 * 1000}, false, 64 * kMiB},
        {"a 20 MB notice", {panel::FaultKind::endless, 0, 200, -1, {}, 20 * 1000 * 1000}, false, 48 * kMiB},
        {"an endless reply", {panel::FaultKind::endless}, false, 48 * kMiB},
    };
    const auto reader = [](const Json &value) { return value.dump().size(); };
    // What the first call sets up once (the library's transfer threads) is not the reply's.
    auto first = test::await(request().get<std::size_t>("/user/notice/fetch", reader), 60s);
    EXPECT_TRUE(first.statusCode.has_value());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        releaseFreedMemory();
        test::spin(50ms);
        const long before = statusKb("VmRSS");
        ASSERT_TRUE(resetPeak());
        fault("/user/notice/fetch", c.fault);
        auto response = test::await(request().get<std::size_t>("/user/notice/fetch", reader), 60s);
        const long peak = statusKb("VmHWM");
        EXPECT_EQ(response.data.has_value(), c.read);
        if (!c.read) {
            EXPECT_EQ(response.error, Json("HTTP_INVALID_RESPONSE"));
            EXPECT_EQ(response.message, "Invalid server response") << "the text the screens show for it";
        }
        if (kMemoryMeasurable) {
            EXPECT_LT(peak - before, c.peakKb) << "grew by " << (peak - before) / kMiB << " MiB while the reply arrived";
        }
        server->setFault("/user/notice/fetch", {});
        // A refused reply leaves the process no larger than a little above where it began
        // (the library's thread may still be winding its transfer down meanwhile).
        response = {};
        long after = 0;
        if (!c.read && kMemoryMeasurable) {
            EXPECT_TRUE(test::waitUntil([&] { return (after = statusKb("VmRSS")) - before < 8 * kMiB; }, 20s))
                << "stayed larger by " << (after - before) / kMiB << " MiB";
        }
    }
}

} // namespace
} // namespace novarel
