/*
 * Checks that date texts parse strictly to the expected instant and that Unix seconds and
 * milliseconds convert to and from the same Date scale.
 */
#include "core/Date.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

TEST(Date, InternetDateTimesParseWithAndWithoutFraction) {
    // One instant that several spellings must reach: 12:15:30+02:00 less two hours and
    // 05:15:30-05:00 plus five hours are both 10:15:30Z.
    const double base = dateFromUnix(1740824130);  // 2025-03-01T10:15:30Z
    struct Case {
        const char* text;
        std::optional<double> expected;
    } cases[] = {
        {"2025-03-01T10:15:30Z", base},
        {"2025-03-01T10:15:30.5Z", base + 0.5},
        {"2025-03-01T10:15:30.123456Z", base + 0.123456},
        {"2025-03-01T12:15:30+02:00", base},
        {"2025-03-01T05:15:30-05:00", base},
        {"2025-03-01t10:15:30z", base},
        {"2024-02-29T00:00:00Z", dateFromUnix(1709164800)},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-03-01T10:15:30", std::nullopt},
        {"2025-03-01 10:15:30Z", std::nullopt},
        {"2025-03-01T10:15:30.Z", std::nullopt},
        {"2025-03-01T24:00:00Z", std::nullopt},
        {"2025-13-01T10:15:30Z", std::nullopt},
        {"2025-03-01T10:15:30+0200", std::nullopt},
        {"2025-03-01T10:15:30Zjunk", std::nullopt},
        {"1740824130", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = parseIso8601(c.text);
        // Stops the test when only one side has a value, so both can be dereferenced below.
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
        if (got) {
            // Fractions such as .123456 have no exact double, hence the tolerance.
            EXPECT_NEAR(*got, *c.expected, 1e-6) << c.text;
        }
    }
}

TEST(Date, FractionRuleIsStrictPerForm) {
    EXPECT_FALSE(parseInternetDate("2025-03-01T10:15:30Z", FractionalSeconds::required));
    EXPECT_FALSE(parseInternetDate("2025-03-01T10:15:30.1Z", FractionalSeconds::forbidden));
}

TEST(Date, UnixAndMillisecondConversions) {
    // The constant is the Unix time at which Date reads zero.
    EXPECT_EQ(dateFromUnix(kUnixToReference), 0.0);
    // 1e10 itself still counts as seconds, while 1740824130000 is taken as milliseconds and
    // divided by 1000.
    EXPECT_EQ(dateFromUnixOrMillis(1e10), dateFromUnix(1e10));
    EXPECT_EQ(dateFromUnixOrMillis(1740824130000.0), dateFromUnix(1740824130.0));
    EXPECT_EQ(formatIso8601(dateFromUnix(1740824130)), "2025-03-01T10:15:30Z");
}

}  // namespace
}  // namespace korvane
