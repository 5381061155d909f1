// CheckCameraPosition at the edges of its closeness test: values beyond float range or not
// finite, and the two tolerances pinned with their literal values, one component at a time.

#include "CommandFixture.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace KovaTest;

namespace {

const char* const kPlaces[9] = {"positionX", "positionY", "positionZ", "targetX", "targetY",
                                "targetZ",   "upX",       "upY",       "upZ"};

class CameraBoundsTest : public CommandFixture {
protected:
    CameraBoundsTest()
    {
        SetCamera(kCamera);
        KovaCore::SessionMgr::Instance().SetCurrentSession(std::make_shared<FakeSession>(&view, nullptr));
    }

    void SetCamera(const std::vector<double>& nine)
    {
        for (int i = 0; i < 3; ++i) {
            view.camera.position[i] = static_cast<float>(nine[i]);
            view.camera.target[i] = static_cast<float>(nine[3 + i]);
            view.camera.up[i] = static_cast<float>(nine[6 + i]);
        }
    }

    bool Check(const std::vector<double>& nine)
    {
        Arguments arguments;
        for (double value : nine)
            arguments.push_back(WeakValue::FromNumber(value));
        return Run("CheckCameraPosition", arguments)->AsBool();
    }

    // Position (1,2,3), target (0,0,0), up (0,0,1).
    const std::vector<double> kCamera = {1, 2, 3, 0, 0, 0, 0, 0, 1};
    FakeView<WithCamera> view;
};

TEST_F(CameraBoundsTest, NoValueBeyondFloatRangeOrNotFiniteMatchesAFiniteCamera)
{
    ASSERT_TRUE(Check(kCamera));
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        double value;
    } values[] = {
        {"1e39", 1e39},
        {"-1e39", -1e39},
        {"Number.MAX_VALUE", DBL_MAX},
        {"Infinity", infinity},
        {"-Infinity", -infinity},
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
    };
    for (int place = 0; place < 9; ++place) {
        for (const auto& value : values) {
            std::vector<double> nine = kCamera;
            nine[place] = value.value;
            EXPECT_FALSE(Check(nine)) << kPlaces[place] << " = " << value.name;
        }
    }
}

TEST_F(CameraBoundsTest, TheLargestFloatMatchesACameraStandingThere)
{
    for (int place = 0; place < 9; ++place) {
        std::vector<double> nine = kCamera;
        nine[place] = 3.4028234663852886e38; // FLT_MAX written out
        SetCamera(nine);
        EXPECT_TRUE(Check(nine)) << kPlaces[place];
        // Just above it, a double still rounds down to the largest float...
        nine[place] = 3.4028235e38;
        EXPECT_TRUE(Check(nine)) << kPlaces[place] << " just above FLT_MAX";
        // ...and from halfway to 2^128 on it rounds to infinity.
        nine[place] = 3.4028236e38;
        EXPECT_FALSE(Check(nine)) << kPlaces[place] << " rounding to infinity";
    }
    SetCamera(kCamera);
}

// |camera - expected| <= max(1e-5, 1e-4 * max(|camera|, |expected|)): rows just inside and just
// outside the absolute bound (near 0) and the relative bound (near 1000), for each component.
TEST_F(CameraBoundsTest, EachComponentAloneIsHeldToBothTolerances)
{
    const struct {
        const char* name;
        double camera;
        double expected;
        bool close;
    } rows[] = {
        {"absolute, just inside", 0.0, 0.000009, true},
        {"absolute, just inside below", 0.0, -0.000009, true},
        {"absolute, just outside", 0.0, 0.000011, false},
        {"absolute, just outside below", 0.0, -0.000011, false},
        {"relative, just inside", 1000.0, 1000.09, true},
        {"relative, just inside below", 1000.0, 999.91, true},
        {"relative, just outside", 1000.0, 1000.11, false},
        {"relative, just outside below", 1000.0, 999.89, false},
        {"relative, negative, just inside", -1000.0, -1000.09, true},
        {"relative, negative, just outside", -1000.0, -1000.11, false},
    };
    for (int place = 0; place < 9; ++place) {
        for (const auto& row : rows) {
            std::vector<double> camera = kCamera;
            camera[place] = row.camera;
            SetCamera(camera);
            std::vector<double> expected = camera;
            expected[place] = row.expected;
            EXPECT_EQ(Check(expected), row.close) << kPlaces[place] << ": " << row.name;
        }
    }
}

} // namespace
