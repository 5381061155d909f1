/*
 * Checks the commands that compare the camera, measure the rendering rate, switch the tree view
 * and highlight an entity. A test makes a session with a fake view current, runs a command, and
 * compares its result with the state of the fakes and with Calls(), the shared log in which they
 * record what was called on them. The log is emptied after the session is set, so it holds what
 * the commands did. Time comes from a stepping tick source kept in globals, which makes the
 * measured rate exact.
 */
#include "CommandFixture.h"

#include "commands/TestRenderPerformance.h"
#include "commands/TickSource.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace KovaTest;
using Kova::DebugScriptCommands::SetTickSource;

namespace {

using CameraView = FakeView<WithCamera>;
using FullView = FakeView<WithCamera, WithViewObjects>;

class CameraCheckTest : public CommandFixture {
protected:
    // Null gives a session without a view. The log is cleared last, so that setting up the session
    // leaves no entries in it.
    void Use(ZELVizCore::IView3D* view)
    {
        KovaCore::SessionMgr::Instance().SetCurrentSession(std::make_shared<FakeSession>(view, nullptr));
        Calls().clear();
    }
    // The nine numbers are x, y and z of the position, then of the target, then of the up vector.
    bool Check(std::initializer_list<double> nine) { return Run("CheckCameraPosition", Numbers(nine))->AsBool(); }
};

TEST_F(CameraCheckTest, ComparesPositionTargetAndUpGivenInThatOrder)
{
    CameraView view;
    // The three vectors all differ, so mixing up two of them cannot go unnoticed.
    view.camera.position[0] = 1, view.camera.position[1] = 2, view.camera.position[2] = 3;
    view.camera.target[0] = 4, view.camera.target[1] = 5, view.camera.target[2] = 6;
    view.camera.up[0] = 0, view.camera.up[1] = 0, view.camera.up[2] = 1;
    Use(&view);

    // Near 1 a float moves in steps of about 0.0000001, so 1.00000001 is the same as 1 for the
    // camera and has to match. The last row shifts position and target by the same 0.4: the
    // viewing direction stays the same and the values round to the same whole numbers, yet it must
    // not match.
    const struct {
        const char* name;
        std::initializer_list<double> nine;
        bool matches;
    } rows[] = {
        {"same", {1, 2, 3, 4, 5, 6, 0, 0, 1}, true},
        {"differs beyond float precision only", {1.00000001, 2, 3, 4, 5.000000001, 6, 0, 0, 1}, true},
        {"position and target swapped", {4, 5, 6, 1, 2, 3, 0, 0, 1}, false},
        {"up differs", {1, 2, 3, 4, 5, 6, 0, 1, 0}, false},
        {"target differs", {1, 2, 3, 4, 5, 7, 0, 0, 1}, false},
        // Each of the nine alone, off by 0.01: far beyond the tolerance, far below a whole unit.
        {"position x alone", {1.01, 2, 3, 4, 5, 6, 0, 0, 1}, false},
        {"position y alone", {1, 2.01, 3, 4, 5, 6, 0, 0, 1}, false},
        {"position z alone", {1, 2, 3.01, 4, 5, 6, 0, 0, 1}, false},
        {"target x alone", {1, 2, 3, 4.01, 5, 6, 0, 0, 1}, false},
        {"target y alone", {1, 2, 3, 4, 5.01, 6, 0, 0, 1}, false},
        {"target z alone", {1, 2, 3, 4, 5, 6.01, 0, 0, 1}, false},
        {"up x alone", {1, 2, 3, 4, 5, 6, 0.01, 0, 1}, false},
        {"up y alone", {1, 2, 3, 4, 5, 6, 0, 0.01, 1}, false},
        {"up z alone", {1, 2, 3, 4, 5, 6, 0, 0, 1.01}, false},
        {"position and target both off by 0.4", {1.4, 2.4, 3.4, 4.4, 5.4, 6.4, 0, 0, 1}, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(Check(row.nine), row.matches) << row.name;

    // Reading the camera never moves it.
    EXPECT_EQ(view.camera.position[2], 3);
    // The log spells writing calls with "Set", so finding none means that the command only read.
    for (const auto& call : Calls())
        EXPECT_EQ(call.find("Set"), std::string::npos) << call;
}

TEST_F(CameraCheckTest, NoCameraAnswersFalse)
{
    FakeView<> noProvider;
    CameraView noCamera;
    noCamera.hasCamera = false;
    // Equal to the fake's initial camera, as the final check shows. The false answers before it
    // therefore come from the missing camera and not from wrong numbers.
    const std::initializer_list<double> origin = {0, 0, 10, 0, 0, 0, 0, 1, 0};

    KovaCore::SessionMgr::Instance().ClearCurrentSession();
    EXPECT_FALSE(Check(origin)) << "no session";
    Use(nullptr);
    EXPECT_FALSE(Check(origin)) << "no view";
    Use(&noProvider);
    EXPECT_FALSE(Check(origin)) << "view without camera provider";
    Use(&noCamera);
    EXPECT_FALSE(Check(origin)) << "provider without camera";
    CameraView withCamera;
    Use(&withCamera);
    EXPECT_TRUE(Check(origin));
}

// A tick source that advances by a chosen number of milliseconds per reading.
std::int64_t tickNow = 0;
// With a step of 0 time stands still. Both variables are shared by the tests, so the fixture below
// sets them anew for each one.
std::int64_t tickStep = 0;
// Returns the tick before moving on: starting at 1000 with a step of 2000, the readings are 1000,
// 3000, 5000. A free function, because its address is what gets installed.
std::int64_t SteppingTicks()
{
    const std::int64_t now = tickNow;
    tickNow += tickStep;
    return now;
}

class RenderPerformanceTest : public CommandFixture {
protected:
    RenderPerformanceTest()
    {
        tickNow = 1000;
        tickStep = 2000;
        SetTickSource(&SteppingTicks);
    }
    // Removes the stepping source, so that later tests do not run on it.
    ~RenderPerformanceTest() override { SetTickSource(nullptr); }

    void Use(ZELVizCore::IView3D* view)
    {
        KovaCore::SessionMgr::Instance().SetCurrentSession(std::make_shared<FakeSession>(view, nullptr));
        Calls().clear();
    }
};

TEST_F(RenderPerformanceTest, SwitchesSettingsOffTurnsTheCameraAndRestoresInOrder)
{
    FullView view;
    view.camera.flag = true;
    view.settings.enabled = true;
    Use(&view);

    // The readings are 1000 and 3000, so 120 frames in 2 seconds give 60. The command may read the
    // clock only twice: one more reading between them would make the interval 4000 ms and the rate
    // 30.
    const double fps = Run("testRenderPerformance")->AsNumber();
    EXPECT_DOUBLE_EQ(fps, 60.0); // 120 frames in the 2000 ms between the two readings

    const std::vector<std::string>& calls = Calls();
    // Before the loop: view objects saved and switched off, then the camera setting.
    const std::vector<std::string> before = {
        "ASession::GetView",
        "ASession::GetView",
        "IViewObjectProvider::GetViewObjectSettings",
        "ViewObjectSettings::IsEnabled",
        "IViewObjectProvider::GetViewObjectSettings",
        "ViewObjectSettings::SetEnabled(false)",
        "ASession::GetView",
        "ICameraProvider::GetCamera",
        "Camera::GetFlag",
        "Camera::SetFlag(false)",
    };
    // 10 calls before the loop, 3 for each of the 120 steps and 3 after it make 373. Asserted
    // first, because the slices and indexes below rely on that length.
    ASSERT_EQ(calls.size(), before.size() + 120 * 3 + 3);
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + before.size()), before);
    // Each step: read, set the rotated position with target and up unchanged, draw.
    for (std::size_t step = 0; step < 120; ++step) {
        const std::size_t at = before.size() + step * 3;
        EXPECT_EQ(calls[at], "Camera::GetVectors") << step;
        // Searching backwards from position 0 matches only at the start, which makes this a prefix
        // test.
        EXPECT_EQ(calls[at + 1].rfind("Camera::SetVectors(", 0), 0u) << step;
        EXPECT_NE(calls[at + 1].find("; 0 0 0; 0 1 0)"), std::string::npos) << calls[at + 1];
        EXPECT_EQ(calls[at + 2], "IView3D::Display") << step;
    }
    // The camera flag is restored first and the view objects last, the reverse of the order in
    // which they were switched off.
    const std::vector<std::string> after = {"Camera::SetFlag(true)", "IViewObjectProvider::GetViewObjectSettings",
                                            "ViewObjectSettings::SetEnabled(true)"};
    EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()), after);
    EXPECT_EQ(view.frames, 120);
    EXPECT_TRUE(view.camera.flag);
    EXPECT_TRUE(view.settings.enabled);
}

TEST_F(RenderPerformanceTest, TheCameraTurnsFifteenDegreesPerStepAndKeepsTheLastStep)
{
    CameraView view;
    Use(&view);
    Run("testRenderPerformance");
    // 120 steps of 15.000000238732417 degrees about the up axis through the target is 5 full
    // turns (plus a sliver), so the camera ends where it began.
    EXPECT_NEAR(view.camera.position[0], 0.0f, 1e-3f);
    // The sliver is about 0.00003 degrees over all steps, some 0.000005 units at a distance of 10.
    // The tolerance is far wider, to leave room for float rounding added up over 120 turns.
    EXPECT_NEAR(view.camera.position[2], 10.0f, 1e-3f);
    // One step alone: the position is turned 15 degrees about y through the target.
    const auto first = std::find_if(Calls().begin(), Calls().end(),
                                    [](const std::string& call) { return call.rfind("Camera::SetVectors", 0) == 0; });
    ASSERT_NE(first, Calls().end());
    const std::string firstSet = *first;
    // From (0, 0, 10), 15 degrees about y give x = 10 sin 15 = 2.58819 and z = 10 cos 15 =
    // 9.65926. The sign of x pins the direction of the turn.
    EXPECT_EQ(firstSet.rfind("Camera::SetVectors(2.58819 0 9.65926; ", 0), 0u) << firstSet;
}

// The step is 0.2617993875 radians; a float camera cannot tell it from 15 degrees in one
// frame, so the value itself is pinned, written out.
TEST(RenderPerformanceConstants, StepAngleAndFrameCount)
{
    using Kova::DebugScriptCommands::TestRenderPerformance;
    // The excess over 15 comes from converting with pi cut to 3.1415926, as the next line repeats;
    // with a more precise pi the result would fall just below 15.
    EXPECT_EQ(TestRenderPerformance::kStepAngleDegrees, 15.000000238732417);
    EXPECT_NEAR(TestRenderPerformance::kStepAngleDegrees, 0.2617993875 * 180 / 3.1415926, 1e-12);
    EXPECT_EQ(TestRenderPerformance::kFrameCount, 120);
}

TEST_F(RenderPerformanceTest, SettingsThatWereOffEndOff)
{
    FullView view;
    view.camera.flag = false;
    view.settings.enabled = false;
    Use(&view);
    Run("testRenderPerformance");
    EXPECT_FALSE(view.camera.flag);
    EXPECT_FALSE(view.settings.enabled);
    // The old value is written back even when it was already off, so the sequence of calls does
    // not depend on the starting state.
    EXPECT_EQ(Calls().back(), "ViewObjectSettings::SetEnabled(false)");
}

TEST_F(RenderPerformanceTest, ZeroElapsedTimeGivesInfinity)
{
    // Both readings are now 1000. The rate is a floating-point division by zero, which yields
    // positive infinity and must not turn into an error.
    tickStep = 0;
    CameraView view;
    Use(&view);
    const double fps = Run("testRenderPerformance")->AsNumber();
    EXPECT_TRUE(std::isinf(fps) && fps > 0);
}

TEST_F(RenderPerformanceTest, WithoutACameraFailsAndRestoresTheViewObjects)
{
    FakeView<WithViewObjects> noCameraProvider;
    FullView noCamera;
    noCamera.hasCamera = false;

    // The settings pointer is null where no view exists, and so nothing can be restored.
    const struct {
        const char* name;
        ZELVizCore::IView3D* view;
        FakeViewObjectSettings* settings;
    } rows[] = {
        {"no session", nullptr, nullptr},
        {"no view", nullptr, nullptr},
        {"no camera provider", &noCameraProvider, &noCameraProvider.settings},
        {"provider without camera", &noCamera, &noCamera.settings},
    };
    for (const auto& row : rows) {
        // The first two rows both have a null view, so the name decides which one runs without any
        // session.
        if (std::string(row.name) == "no session")
            KovaCore::SessionMgr::Instance().ClearCurrentSession();
        else
            Use(row.view);
        if (row.settings != nullptr)
            row.settings->enabled = true;
        // This text lacks the "<Error: ...>" wrapping that the other commands in these tests use.
        EXPECT_EQ(FailureOf("testRenderPerformance"), "Debug.testRenderPerformance - no camera available")
            << row.name;
        if (row.settings != nullptr) {
            EXPECT_TRUE(row.settings->enabled) << row.name;
            // The view objects are switched off before the camera is looked up, so this failure
            // happens halfway and still has to undo that step.
            EXPECT_EQ(Calls().back(), "ViewObjectSettings::SetEnabled(true)") << row.name;
        }
    }
}

TEST_F(RenderPerformanceTest, AFailingFrameStillRestoresBothSettingsAndPassesItsError)
{
    FullView view;
    // The seventh draw throws. It is counted too, so frames ends at 7 and not at 6, and no further
    // frame follows.
    view.failingFrame = 7;
    Use(&view);
    EXPECT_EQ(FailureOf("testRenderPerformance"), "the view could not draw");
    EXPECT_EQ(view.frames, 7);
    EXPECT_TRUE(view.camera.flag);
    EXPECT_TRUE(view.settings.enabled);
    // After the failed draw come the same three restoring calls, in the same order, as after a
    // complete run.
    const std::vector<std::string> last = {"IView3D::Display", "Camera::SetFlag(true)",
                                           "IViewObjectProvider::GetViewObjectSettings",
                                           "ViewObjectSettings::SetEnabled(true)"};
    EXPECT_EQ(std::vector<std::string>(Calls().end() - 4, Calls().end()), last);
}

TEST_F(RenderPerformanceTest, ACameraThatRefusesItsFlagBackFailsWithItsOwnErrorAndLeavesNoResult)
{
    FullView view;
    // Makes the fake throw when its flag is switched back on, so the error arises after all frames
    // are drawn, while the settings are being restored.
    view.camera.refuseFlagOn = true;
    Use(&view);
    auto command = CreateAndInitDebugScriptStrongCommands()->FindFactory("testRenderPerformance")();
    try {
        command->Run();
        FAIL() << "the run succeeded";
    } catch (const std::runtime_error& error) {
        // The camera's own error has to come through unchanged, not replaced by a general one.
        EXPECT_STREQ(error.what(), "the camera refused its flag");
    }
    // The view objects are back all the same, and no rate was stored.
    EXPECT_TRUE(view.settings.enabled);
    // Reads 0 although the frames were drawn: the rate may be stored only after the settings are
    // restored.
    EXPECT_EQ(command->GetWeakReturnValue()->AsNumber(), 0.0);
}

TEST_F(RenderPerformanceTest, AFailedRunLeavesThePreviousResult)
{
    CameraView view;
    Use(&view);
    auto command = CreateAndInitDebugScriptStrongCommands()->FindFactory("testRenderPerformance")();
    command->Run();
    const double first = command->GetWeakReturnValue()->AsNumber();
    KovaCore::SessionMgr::Instance().ClearCurrentSession();
    // Without a session the run throws before it measures anything, and the earlier rate must stay
    // readable.
    EXPECT_THROW(command->Run(), std::runtime_error);
    EXPECT_EQ(command->GetWeakReturnValue()->AsNumber(), first);
}

class SessionCommandsTest : public CommandFixture {
protected:
    // The session is built with the address of view, which is declared first and so already
    // constructed at this point.
    SessionCommandsTest() : session(std::make_shared<FakeSession>(&view, nullptr))
    {
        KovaCore::SessionMgr::Instance().SetCurrentSession(session);
        Calls().clear();
    }

    FakeView<> view;
    std::shared_ptr<FakeSession> session;
};

TEST_F(SessionCommandsTest, TreeViewReturnsWhatTheSessionReports)
{
    EXPECT_TRUE(Run("SetEnableTreeView", {WeakValue::FromBool(true)})->AsBool());
    EXPECT_FALSE(Run("SetEnableTreeView", {WeakValue::FromBool(false)})->AsBool());
    // Here the session answers true to a request for false, and the command has to return that
    // answer, not its argument.
    session->treeViewAnswer = true;
    EXPECT_TRUE(Run("SetEnableTreeView", {WeakValue::FromBool(false)})->AsBool());
    EXPECT_EQ(Calls(), (std::vector<std::string>{"ASession::SetTreeViewEnabled(true)",
                                                 "ASession::SetTreeViewEnabled(false)",
                                                 "ASession::SetTreeViewEnabled(false)"}));
}

TEST_F(SessionCommandsTest, TreeViewReadsTrueBeforeItsFirstRun)
{
    const auto command = CreateAndInitDebugScriptStrongCommands()->FindFactory("SetEnableTreeView")();
    // Read without a run: a new command object starts out with true, not with the false a plain
    // bool might suggest.
    EXPECT_TRUE(command->GetWeakReturnValue()->AsBool());
}

// The arguments are body, dimension and cell. Dimension 3 means body, 2 face, 1 edge and 0 vertex;
// others, such as 4 or -1, become Unknown instead of an error. Negative ids are widened with their
// sign: -1 sets all 64 bits, and -2147483648 becomes 0xFFFFFFFF80000000.
TEST_F(SessionCommandsTest, HighlightPassesNegativeValuesAsTheirTwosComplement)
{
    const std::uint64_t all = std::numeric_limits<std::uint64_t>::max();
    const struct {
        std::initializer_list<double> arguments;
        std::uint64_t body;
        ZELVizCore::EntityType type;
        std::uint64_t cell;
    } rows[] = {
        {{1, 3, 0}, 1, ZELVizCore::EntityType::Body, 0},
        {{2, 2, 5}, 2, ZELVizCore::EntityType::Face, 5},
        {{7, 1, 12}, 7, ZELVizCore::EntityType::Edge, 12},
        {{7, 0, 8}, 7, ZELVizCore::EntityType::Vertex, 8},
        {{-1, -1, -1}, all, ZELVizCore::EntityType::Unknown, all},
        {{-2147483648.0, 4, 2147483647.0}, 0xFFFFFFFF80000000ull, ZELVizCore::EntityType::Unknown, 2147483647u},
    };
    for (const auto& row : rows) {
        EXPECT_TRUE(Run("HighlightEntity", Numbers(row.arguments))->AsBool());
        // Stops before back() would be called on an empty list.
        ASSERT_FALSE(session->highlighted.empty());
        EXPECT_EQ(session->highlighted.back(), ZELVizCore::EntityId(row.body, row.type, row.cell));
    }
}

TEST_F(SessionCommandsTest, WithoutASessionTheyFailInsteadOfTouchingIt)
{
    KovaCore::SessionMgr::Instance().ClearCurrentSession();
    // Both commands need nothing but the session, so this is their one missing-object case, each
    // with its own text.
    EXPECT_EQ(FailureOf("SetEnableTreeView", {WeakValue::FromBool(true)}),
              "<Error: Debug.SetEnableTreeView - no session available>");
    EXPECT_EQ(FailureOf("HighlightEntity", Numbers({1, 2, 3})),
              "<Error: Debug.HighlightEntity - no session available>");
}

TEST_F(SessionCommandsTest, HighlightTakesItsArgumentsByName)
{
    // Given in an order different from the positional one. Taken by position, 9, 4, 2 would mean
    // body 9, an unknown type and cell 2, instead of face 9 of body 4.
    runtime.InvokeNamed("Debug", "HighlightEntity",
                        {{"cellID", WeakValue::FromNumber(9)},
                         {"bodyID", WeakValue::FromNumber(4)},
                         {"dimension", WeakValue::FromNumber(2)}});
    ASSERT_EQ(session->highlighted.size(), 1u);
    EXPECT_EQ(session->highlighted[0], ZELVizCore::EntityId(4, ZELVizCore::EntityType::Face, 9));
}

} // namespace
