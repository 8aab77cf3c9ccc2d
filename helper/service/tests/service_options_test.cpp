/*
 * Checks how portSetting reads a port from text: null or empty means no setting, plain decimal
 * from 1 to 65535 gives the port, and anything else throws.
 */
#include "service_options.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace novarel::hub {
namespace {

TEST(ServiceOptionsTest, ThePortVariableNamesADecimalPortOrNothing) {
    EXPECT_EQ(portSetting(nullptr), std::nullopt);
    EXPECT_EQ(portSetting(""), std::nullopt);
    const std::pair<const char *, std::uint16_t> good[] = {{"1", 1}, {"40123", 40123}, {"52369", 52369}, {"65535", 65535}};
    for (const auto &[text, port] : good) EXPECT_EQ(portSetting(text), port) << text;
    // Leading zeros, signs, spaces and trailing text are refused, as is a number too long for any
    // integer type.
    for (const char *bad : {"0", "65536", "052369", "+80", "-1", " 80", "80 ", "80x", "99999999999999999999"}) {
        EXPECT_THROW(portSetting(bad), std::runtime_error) << bad;
    }
}

} // namespace
} // namespace novarel::hub
