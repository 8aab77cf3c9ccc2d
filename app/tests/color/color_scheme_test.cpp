/*
 * Checks generated colour schemes against stored reference values, and the colour conversion
 * against itself. The fixture test first matches the stored role names with colorRoles() by
 * position, then generates a scheme for each entry and compares it role by role through member
 * pointers, gathering differences into one report. The other tests need no fixture: one compares
 * schemes for unusual contrast levels with those for ordinary ones, the other converts a grid of
 * colours to HCT and back.
 */
#include "common/color/color_scheme.h"
#include "common/color/hct.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

using namespace novarel;

namespace {

// The path starts at NOVAREL_SOURCE_DIR, or at the working directory when that is unset. A file
// that cannot be opened records a failure and gives a null value, which has no "schemes" member,
// so the calling test stops at its first assertion.
nlohmann::json readFixture() {
    const char *root = std::getenv("NOVAREL_SOURCE_DIR");
    const std::string path =
        std::string(root ? root : ".") + "/app/tests/color/color_scheme_fixture.json";
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    return nlohmann::json::parse(in);
}

std::string hex(uint32_t argb) {
    // Eight hex digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof text, "%08X", argb);
    return text;
}

// The largest difference in any of the four bytes, alpha included: 0xFF102030 and 0xFF112530
// differ by 1, 5 and 0 in their colour bytes, giving 5. The casts to int let a difference be
// negative before abs; unsigned subtraction would wrap.
int channelDistance(uint32_t a, uint32_t b) {
    int most = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        most = std::max(most, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                       static_cast<int>((b >> shift) & 0xFF)));
    }
    return most;
}

} // namespace

// Every role of every fixture scheme must be the reference implementation's colour exactly.
TEST(ColorSchemeTest, MatchesTheReferenceImplementation) {
    const nlohmann::json fixture = readFixture();
    ASSERT_TRUE(fixture.contains("schemes"));
    const auto roles = colorRoles();
    ASSERT_EQ(fixture["roles"].size(), roles.size());
    // Stored colours carry no role name and are found by index alone, so the two orders must agree
    // before any colour is compared.
    for (size_t i = 0; i < roles.size(); ++i) {
        ASSERT_EQ(fixture["roles"][i].get<std::string>(), roles[i].name);
    }
    int compared = 0, exact = 0, worst = 0;
    std::ostringstream report;
    int reported = 0;
    for (const auto &entry : fixture["schemes"]) {
        const auto seed = static_cast<uint32_t>(std::stoul(entry["seed"].get<std::string>(), nullptr, 16));
        const auto variant = fromEnumName<SchemeVariant>(entry["variant"].get<std::string>());
        ASSERT_TRUE(variant.has_value());
        const bool dark = entry["dark"].get<bool>();
        const double contrast = entry["contrast"].get<double>();
        const ColorScheme scheme = generateColorScheme(seed, dark, *variant, contrast);
        EXPECT_EQ(scheme.dark, dark);
        for (size_t i = 0; i < roles.size(); ++i) {
            const auto expected =
                static_cast<uint32_t>(std::stoul(entry["colors"][i].get<std::string>(), nullptr, 16));
            const uint32_t actual = scheme.*roles[i].member;
            ++compared;
            if (actual == expected) {
                ++exact;
                continue;
            }
            worst = std::max(worst, channelDistance(actual, expected));
            // Caps the text at 40 lines; the counts and the worst distance still take in the
            // differences beyond that.
            if (reported++ < 40) {
                report << entry["seed"].get<std::string>() << ' ' << entry["variant"].get<std::string>()
                       << (dark ? " dark" : " light") << " contrast " << contrast << ' '
                       << roles[i].name << ": ours " << hex(actual) << ", reference "
                       << entry["colors"][i].get<std::string>() << '\n';
            }
        }
    }
    // Without this an empty list of schemes would pass, as zero exact out of zero compared.
    EXPECT_GT(compared, 10000);
    EXPECT_EQ(exact, compared) << compared - exact << " of " << compared
                               << " colours differ, by at most " << worst
                               << " per channel:\n" << report.str();
}

TEST(ColorSchemeTest, ContrastLevelsOutsideTheRangeActAsItsEnds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double given, actsAs;
    };
    // NaN needs a rule of its own, as it compares false with both ends of a range; it acts as the
    // middle level, 0.0.
    for (const Case &c : {Case{-5.0, -1.0}, Case{5.0, 1.0}, Case{nan, 0.0},
                          Case{std::numeric_limits<double>::infinity(), 1.0}}) {
        for (const bool dark : {false, true}) {
            EXPECT_EQ(generateColorScheme(0xFF795548u, dark, SchemeVariant::content, c.given),
                      generateColorScheme(0xFF795548u, dark, SchemeVariant::content, c.actsAs))
                << c.given;
        }
    }
    // The levels differ at all, so the comparison above can fail.
    EXPECT_NE(generateColorScheme(0xFF795548u, false, SchemeVariant::content, 1.0),
              generateColorScheme(0xFF795548u, false, SchemeVariant::content, 0.0));
}

// HCT to sRGB inverts sRGB to HCT: every colour of a lattice through the sRGB cube comes
// back unchanged, including the greys, the cube's corners and its edges.
TEST(ColorSchemeTest, HctSolverReturnsTheColourItWasMeasuredFrom) {
    int failures = 0;
    std::ostringstream report;
    // 15 divides 255 exactly, so each channel takes 18 values with both ends included, 5832
    // colours in all.
    for (int r = 0; r <= 255; r += 15) {
        for (int g = 0; g <= 255; g += 15) {
            for (int b = 0; b <= 255; b += 15) {
                const uint32_t argb = color::argbFromRgb(r, g, b);
                const color::Hct hct(argb);
                const uint32_t back = color::Hct::from(hct.hue(), hct.chroma(), hct.tone()).argb();
                // The count rises on a mismatch alone, and the first ten are written out.
                if (back != argb && failures++ < 10) {
                    report << hex(argb) << " -> " << hex(back) << '\n';
                }
            }
        }
    }
    EXPECT_EQ(failures, 0) << report.str();
}
