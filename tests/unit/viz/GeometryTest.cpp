/*
 * Pins down the small helpers that geometry code leans on: comparing coordinates, turning a point
 * about an axis, naming an entity's type from its dimension, and formatting numbers. The tests
 * call one function on fixed values, mostly from tables whose rows name themselves on failure, and
 * share no data. The locale test differs in that it changes the locale of the whole process while
 * it formats.
 */
#include "ZELVizCore/Entity.h"
#include "ZELVizCore/Geometry.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

using namespace ZELVizCore;

namespace {

TEST(AreCloseTest, ComparesEveryComponentWithinTheTolerance)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Infinities need rows of their own: infinity minus infinity is NaN, and a tolerance scaled by
    // an infinite value would accept the largest float as close.
    const float infinity = std::numeric_limits<float>::infinity();
    const float largest = 3.40282347e38f; // FLT_MAX
    // The rows place the absolute bound near 1e-5, as 9e-6 passes and 1.1e-5 does not, and the
    // relative one near 1e-4: at 1000 a gap of 0.09 passes and 0.11 does not. The absolute bound
    // is what lets values near zero match.
    const struct {
        const char* name;
        float a[3];
        float b[3];
        int count;
        bool close;
    } rows[] = {
        {"equal", {1, 2, 3}, {1, 2, 3}, 3, true},
        {"within the absolute tolerance", {0, 0, 0}, {5e-6f, -5e-6f, 0}, 3, true},
        {"outside it", {0, 0, 0}, {0, 0, 2e-5f}, 3, false},
        {"relative for large values", {10000, 0, 0}, {10000.5f, 0, 0}, 3, true},
        {"too far for large values", {10000, 0, 0}, {10002, 0, 0}, 3, false},
        {"only the first count components", {1, 2, 3}, {1, 2, 99}, 2, true},
        {"NaN is close to nothing", {nan, 0, 0}, {nan, 0, 0}, 3, false},
        {"infinity is close to nothing, not even itself", {0, infinity, 0}, {0, infinity, 0}, 3, false},
        {"nor is minus infinity", {0, 0, -infinity}, {0, 0, -infinity}, 3, false},
        {"infinity is not close to the largest float", {largest, 0, 0}, {infinity, 0, 0}, 3, false},
        {"the largest float is close to itself", {largest, -largest, 0}, {largest, -largest, 0}, 3, true},
        {"absolute bound, just inside", {0, 0, 0}, {0, 9e-6f, 0}, 3, true},
        {"absolute bound, just outside", {0, 0, 0}, {0, 1.1e-5f, 0}, 3, false},
        {"relative bound, just inside", {0, 0, 1000}, {0, 0, 1000.09f}, 3, true},
        {"relative bound, just outside", {0, 0, 1000}, {0, 0, 1000.11f}, 3, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(AreClose(row.a, row.b, row.count), row.close) << row.name;
}

TEST(RotatePointTest, TurnsAboutTheAxisThroughThePoint)
{
    // A quarter turn about the z axis through (1, 0, 0): (2, 0, 5) goes to (1, 1, 5).
    const float point[3] = {2, 0, 5};
    const float axisPoint[3] = {1, 0, 0};
    const float axis[3] = {0, 0, 3}; // length does not matter
    float out[3];
    // The offset from the axis is (1, 0); a quarter turn makes it (0, 1), and adding the axis
    // point gives (1, 1). The 5 lies along the axis and stays.
    RotatePoint(point, 90.0, axisPoint, axis, out);
    EXPECT_NEAR(out[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    EXPECT_NEAR(out[2], 5.0f, 1e-6f);

    // In place, and a zero axis leaves the point where it is.
    float inPlace[3] = {2, 0, 5};
    // Input and output are the same array, so the old x of 2 has to be read before it is
    // overwritten; the new y depends on it.
    RotatePoint(inPlace, 90.0, axisPoint, axis, inPlace);
    EXPECT_NEAR(inPlace[1], 1.0f, 1e-6f);
    const float none[3] = {0, 0, 0};
    // An axis of length zero has no direction, and dividing by its length would give NaN. The
    // point is expected back exactly, hence EXPECT_EQ.
    RotatePoint(point, 45.0, axisPoint, none, out);
    EXPECT_EQ(out[0], 2.0f);
    EXPECT_EQ(out[2], 5.0f);
}

TEST(EntityIdTest, DimensionsMapToTypes)
{
    // The largest 64-bit value would turn into -1 in a narrower signed type, so the range has to
    // be tested on the full value.
    const struct {
        std::uint64_t dimension;
        EntityType type;
    } rows[] = {{0, EntityType::Vertex},
                {1, EntityType::Edge},
                {2, EntityType::Face},
                {3, EntityType::Body},
                {4, EntityType::Unknown},
                {std::numeric_limits<std::uint64_t>::max(), EntityType::Unknown}};
    for (const auto& row : rows)
        EXPECT_EQ(EntityId::GetTypeFromInt(row.dimension), row.type) << row.dimension;
}

TEST(DoubleToWstringTest, FormatsAsPrintfDoes)
{
    // Six is the least width, not a limit: 0.5 is padded to " 0.500", while "123.457" takes seven
    // characters.
    const struct {
        double value;
        const char* format;
        const wchar_t* text;
    } rows[] = {
        {0.5, "%6.3f", L" 0.500"},      {12.3456, "%6.3f", L"12.346"}, {123.4567, "%6.3f", L"123.457"},
        {-2.25, "%6.3f", L"-2.250"},    {0.25, "%g", L"0.25"},         {1250000, "%g", L"1.25e+06"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Utils::DoubleToWstring(row.value, row.format), row.text) << row.format << " " << row.value;
    // Longer than any small buffer: never cut.
    const std::wstring huge = Utils::DoubleToWstring(1e300, "%f");
    EXPECT_EQ(huge.size(), 301u + 7u); // 301 digits, the point and six decimals
    EXPECT_EQ(huge.substr(0, 2), L"10");
}

// A host toolkit sets the process locale to the user's; the formatted numbers must not follow.
TEST(DoubleToWstringTest, IgnoresTheProcessLocale)
{
    const KovaTest::ScratchFolder scratch("kova-locale");
    const std::string& folder = scratch.Root();
    const std::string build = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(build.c_str()) != 0)
        GTEST_SKIP() << "localedef cannot build a locale with a decimal comma here";
    // glibc looks for locales in LOCPATH, so this has to come before setlocale asks for the one
    // just built.
    setenv("LOCPATH", folder.c_str(), 1);
    // Copied into a string because the text setlocale returns may be overwritten by the next call.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr)
        GTEST_SKIP() << "the built locale cannot be set";
    char probe[16];
    // Formatted by plain snprintf under the same locale, as a control: without it, a locale that
    // changed nothing would let the last check pass for no reason.
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::wstring formatted = Utils::DoubleToWstring(1.5, "%6.3f");
    std::setlocale(LC_ALL, previous.c_str());
    unsetenv("LOCPATH");

    EXPECT_STREQ(probe, "1,5"); // the locale is in force for plain printf
    EXPECT_EQ(formatted, L" 1.500");
}

} // namespace
