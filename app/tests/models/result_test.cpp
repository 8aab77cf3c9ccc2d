// The outcome type of operations that can fail.
#include "models/result.h"

#include <gtest/gtest.h>

#include <string>

namespace novarel {
namespace {

// A failure has a message but no value, so value() throws logic_error rather than returning some
// default; callers must test for success first.
TEST(Result, SuccessCarriesItsValueAndFailureItsMessage) {
    const auto ok = Result<int>::success(3);
    const auto failed = Result<int>::error("timed out");
    EXPECT_TRUE(ok.isSuccess());
    EXPECT_TRUE(static_cast<bool>(ok));
    EXPECT_EQ(ok.value(), 3);
    EXPECT_FALSE(failed.isSuccess());
    EXPECT_FALSE(static_cast<bool>(failed));
    EXPECT_EQ(failed.message, "timed out");
    EXPECT_THROW((void)failed.value(), std::logic_error);
    EXPECT_NE(ok, failed);

    // Without a value to carry, the outcome is just success or a message, and failures with equal
    // messages are equal.
    const auto done = Result<void>::success();
    const auto refused = Result<void>::error("refused");
    EXPECT_TRUE(done.isSuccess());
    EXPECT_FALSE(refused.isSuccess());
    EXPECT_EQ(refused.message, "refused");
    EXPECT_EQ(Result<void>::error("refused"), refused);
}

} // namespace
} // namespace novarel
