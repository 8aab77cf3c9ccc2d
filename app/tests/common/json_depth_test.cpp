// The depth bound that every reader of outside JSON text goes through.
#include "common/json_decode.h"
#include "loop.h"

#include <gtest/gtest.h>

#include <string>

namespace novarel {
namespace {

std::string nested(int depth, const std::string &inner = "1", char open = '[', char close = ']') {
    return std::string(static_cast<std::size_t>(depth), open) + inner + std::string(static_cast<std::size_t>(depth), close);
}

TEST(JsonDepthTest, DocumentsUpToTheLimitParseAndDeeperOnesAreRefused) {
    struct Case {
        std::string text;
        bool accepted;
    };
    const std::string objects = [] {
        std::string s;
        for (int i = 0; i < kMaxJsonDepth; ++i) s += R"({"a":)";
        s += "1";
        for (int i = 0; i < kMaxJsonDepth; ++i) s += "}";
        return s;
    }();
    const Case cases[] = {
        {nested(kMaxJsonDepth), true},
        {nested(kMaxJsonDepth + 1), false},
        {objects, true},
        {"[" + objects + "]", false},
        // The crash seen: a key after a deeply nested value in the stored configuration.
        {R"({"a":)" + nested(5000) + R"(,"b":1})", false},
        {nested(100000), false},
        // Brackets inside strings, escaped quotes included, do not count.
        {R"(["\"[[[[", ")" + std::string(1000, '[') + R"("])", true},
        // Closing brackets never make room for more depth than the document has.
        {"]]]]" + nested(kMaxJsonDepth + 1), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        if (c.accepted) {
            EXPECT_NO_THROW(parseJsonBounded(c.text));
            EXPECT_FALSE(parseJsonBoundedOrDiscarded(c.text).is_discarded());
        } else {
            EXPECT_THROW(parseJsonBounded(c.text), JsonTooDeepError);
            EXPECT_TRUE(parseJsonBoundedOrDiscarded(c.text).is_discarded());
        }
    }
}

TEST(JsonDepthTest, InvalidJsonStillFailsWithTheParseError) {
    EXPECT_THROW(parseJsonBounded("[1,"), nlohmann::ordered_json::parse_error);
    EXPECT_TRUE(parseJsonBoundedOrDiscarded("[1,").is_discarded());
}

TEST(JsonDepthTest, TheWorkerAndTheLoopDecodersRefuseDeepDocumentsAlike) {
    const std::string deepShort = nested(20000);                                // decoded on the loop
    const std::string deepLong = nested(30000, std::string(60000, '1'));         // decoded in a worker
    EXPECT_THROW(test::await(commonToJSON(deepShort)), JsonTooDeepError);
    EXPECT_THROW(test::await(commonToJSON(deepLong)), JsonTooDeepError);
    EXPECT_EQ(test::await(commonToJSON(std::string(R"({"a":[1,2]})")))["a"][1], 2);
}

} // namespace
} // namespace novarel
