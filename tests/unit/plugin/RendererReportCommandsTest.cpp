/*
 * Checks the commands that print, compare and clear the renderer's counters and switch the report
 * mode. Twelve counters travel in two orders: record order (new, unchanged, deleted) in Counted,
 * in the declared properties and in the mismatch text; text order (new, deleted, unchanged) in the
 * printed report, the returned array and the positional arguments. A test fills the fake
 * renderer's report, makes a session current with UseRenderer, runs a command, and looks at its
 * result, the captured messages or the call log.
 */
#include "CommandFixture.h"

#include <string>
#include <vector>

using namespace KovaTest;

namespace {

// Needs exactly twelve values, as the list is indexed up to 11 without a check. Within each group
// the order is bodies, faces, edges, vertices: from 1 to 12, newBodies gets 1, unchangedBodies 5
// and deletedBodies 9.
ZELVizCore::RendererReport Counted(std::initializer_list<int> recordOrder)
{
    std::vector<int> v(recordOrder);
    ZELVizCore::RendererReport r;
    r.newBodies = v[0], r.newFaces = v[1], r.newEdges = v[2], r.newVertices = v[3];
    r.unchangedBodies = v[4], r.unchangedFaces = v[5], r.unchangedEdges = v[6], r.unchangedVertices = v[7];
    r.deletedBodies = v[8], r.deletedFaces = v[9], r.deletedEdges = v[10], r.deletedVertices = v[11];
    return r;
}

// Turns an array value into plain ints, so that whole reports can be compared in one expectation.
std::vector<int> Ints(const WeakValue& value)
{
    std::vector<int> ints;
    for (const auto& item : value.AsArray())
        ints.push_back(static_cast<int>(item.AsNumber()));
    return ints;
}

class RendererReportCommandsTest : public CommandFixture {
protected:
    RendererReportCommandsTest()
    {
        // The sink captures this fixture, so the destructor has to replace it before printed goes
        // away; otherwise a later message would write into a dead object.
        SetMessageSink([this](const std::wstring& text) { printed.push_back(text); });
    }
    ~RendererReportCommandsTest() override { SetMessageSink({}); }

    // Makes a session with the given renderer current; null gives a session without one. The call
    // log is emptied after the session is built, so that each use starts a fresh record. The
    // renderer is passed by address and must stay alive while commands run.
    void UseRenderer(KovaCore::IContentRenderer* renderer)
    {
        session = std::make_shared<FakeSession>(&view, renderer);
        Calls().clear();
        KovaCore::SessionMgr::Instance().SetCurrentSession(session);
    }

    FakeView<> view;
    FakeRenderer<WithRendererReport> renderer;
    std::shared_ptr<FakeSession> session;
    std::vector<std::wstring> printed;
};

TEST_F(RendererReportCommandsTest, GetPrintsFourLinesAndReturnsNewDeletedUnchanged)
{
    renderer.report = Counted({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    UseRenderer(&renderer);

    const auto values = Run("GetRendererReport");

    // Counted put 5 to 8 into the unchanged fields and 9 to 12 into the deleted ones. The array
    // lists deleted before unchanged, so 9 to 12 come first.
    EXPECT_EQ(Ints(*values), (std::vector<int>{1, 2, 3, 4, 9, 10, 11, 12, 5, 6, 7, 8}));
    // The whole report arrives as one message with four lines, not as four messages.
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0], L"Renderer Report\n"
                          L"NB = 1\tNF = 2\tNE = 3\tNV = 4\n"
                          L"DB = 9\tDF = 10\tDE = 11\tDV = 12\n"
                          L"UB = 5\tUF = 6\tUE = 7\tUV = 8\n");
}

TEST_F(RendererReportCommandsTest, GetPrintsZerosAndTheSmallestValuesWithTheirSigns)
{
    // The first run uses the fake's untouched report and covers the zeros.
    UseRenderer(&renderer);
    Run("GetRendererReport");
    const int low = INT32_MIN;
    // The longest possible text: a heading of 16 characters plus 12 counters of 17 each ("NB = ",
    // 11 characters of number, one separator) is 220. The -1 takes 2 characters instead of 11,
    // hence the 9 fewer below.
    renderer.report = Counted({low, -1, low, low, low, low, low, low, low, low, low, low});
    const auto values = Run("GetRendererReport");

    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0], L"Renderer Report\nNB = 0\tNF = 0\tNE = 0\tNV = 0\nDB = 0\tDF = 0\tDE = 0\tDV = 0\n"
                          L"UB = 0\tUF = 0\tUE = 0\tUV = 0\n");
    EXPECT_EQ(printed[1].size(), 220u - 9u); // the longest text (220), with one counter at -1
    EXPECT_NE(printed[1].find(L"NB = -2147483648\tNF = -1\t"), std::wstring::npos);
    EXPECT_EQ(Ints(*values)[1], -1);
    // Values pass through double on the way out, which holds any 32-bit int exactly, so even the
    // smallest one comes back unchanged.
    EXPECT_EQ(Ints(*values)[0], low);
}

TEST_F(RendererReportCommandsTest, GetRunTwiceOnOneObjectReturnsTheSecondRunOnly)
{
    renderer.report = Counted({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    UseRenderer(&renderer);
    auto command = CreateAndInitDebugScriptStrongCommands()->FindFactory("GetRendererReport")();
    command->Run();
    renderer.report = Counted({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    command->Run();
    const auto values = Ints(*command->GetWeakReturnValue());
    // Twelve values starting with 2: had the second run appended to the first, there would be 24.
    EXPECT_EQ(values, (std::vector<int>{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// The array from GetRendererReport can be handed on as it is, because its order is also the
// argument order of CheckRendererReport. All twelve numbers differ, so any two exchanged counters
// would be noticed.
TEST_F(RendererReportCommandsTest, ValuesReadBackPassTheCheckUnchanged)
{
    renderer.report = Counted({3, 14, 15, 92, 65, 35, 89, 79, 32, 38, 46, 26});
    UseRenderer(&renderer);
    const auto values = Run("GetRendererReport");
    Arguments arguments;
    for (const auto& item : values->AsArray())
        arguments.push_back(std::make_shared<WeakValue>(item));
    const auto result = Run("CheckRendererReport", arguments);
    EXPECT_TRUE(result->AsBool());
}

// One comparison to try. An empty failure means that the command should succeed and return true.
struct CheckCase {
    const char* name;
    std::vector<double> expected; // positional: new, deleted, unchanged
    std::string failure;
};

void PrintTo(const CheckCase& row, std::ostream* out)
{
    *out << row.name;
}

// Uses WithParamInterface because the fixture already derives from the test base class;
// TestWithParam would bring in a second one.
class CheckRendererReportTest : public RendererReportCommandsTest,
                                public ::testing::WithParamInterface<CheckCase> {};

TEST_P(CheckRendererReportTest, ListsEveryDifferenceInRecordOrder)
{
    // Counted: new 2 6 12 8, unchanged 0 0 0 0, deleted 1 6 12 8.
    renderer.report = Counted({2, 6, 12, 8, 0, 0, 0, 0, 1, 6, 12, 8});
    UseRenderer(&renderer);
    Arguments arguments;
    // Passed by position, so the numbers in a case follow text order, not the order of Counted.
    for (double value : GetParam().expected)
        arguments.push_back(WeakValue::FromNumber(value));
    if (GetParam().failure.empty()) {
        EXPECT_TRUE(Run("CheckRendererReport", arguments)->AsBool());
    } else {
        EXPECT_EQ(FailureOf("CheckRendererReport", arguments), GetParam().failure);
    }
    // The differences travel in the error text alone; neither outcome prints a message.
    EXPECT_TRUE(printed.empty());
}

// Two cases pin the order of the lines. In UnchangedBeforeDeletedInTheText the deleted bodies (5)
// are the fifth argument and the unchanged vertices (-4) the last, yet the vertices are reported
// first. Everything uses -1, which no counter holds, to get all twelve lines in record order.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckRendererReportTest,
    ::testing::Values(
        CheckCase{"AllEqual", {2, 6, 12, 8, 1, 6, 12, 8, 0, 0, 0, 0}, ""},
        CheckCase{"NewBodiesOnly", {3, 6, 12, 8, 1, 6, 12, 8, 0, 0, 0, 0}, "Expected 3 new Bodies, got 2\n"},
        CheckCase{"DeletedEdgesBeforeNewFacesInArguments",
                  {2, 7, 12, 8, 1, 6, 99, 8, 0, 0, 0, 0},
                  "Expected 7 new Faces, got 6\nExpected 99 deleted Edges, got 12\n"},
        CheckCase{"UnchangedBeforeDeletedInTheText",
                  {2, 6, 12, 8, 5, 6, 12, 8, 0, 0, 0, -4},
                  "Expected -4 unchanged Vertices, got 0\nExpected 5 deleted Bodies, got 1\n"},
        CheckCase{"Everything",
                  {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1},
                  "Expected -1 new Bodies, got 2\nExpected -1 new Faces, got 6\nExpected -1 new Edges, got 12\n"
                  "Expected -1 new Vertices, got 8\nExpected -1 unchanged Bodies, got 0\n"
                  "Expected -1 unchanged Faces, got 0\nExpected -1 unchanged Edges, got 0\n"
                  "Expected -1 unchanged Vertices, got 0\nExpected -1 deleted Bodies, got 1\n"
                  "Expected -1 deleted Faces, got 6\nExpected -1 deleted Edges, got 12\n"
                  "Expected -1 deleted Vertices, got 8\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RendererReportCommandsTest, CheckLeavesItsResultFalseAfterAMismatch)
{
    UseRenderer(&renderer);
    auto command = CreateAndInitDebugScriptStrongCommands()->FindFactory("CheckRendererReport")();
    // Sets the properties directly, by name, and so does not depend on either order. The fake's
    // counters are all zero, so newEdges, expected to be 1, is the only mismatch.
    for (const auto& property : command->GetReflectionInfo().GetProperties())
        ASSERT_TRUE(property->SetFrom(WeakValue::FromNumber(property->GetName() == "newEdges" ? 1 : 0)));
    EXPECT_THROW(command->Run(), std::runtime_error);
    // The result is read from the object itself, since a failed run hands nothing back.
    EXPECT_FALSE(command->GetWeakReturnValue()->AsBool());
}

TEST_F(RendererReportCommandsTest, ClearClearsAndSaysSo)
{
    renderer.report = Counted({1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
    UseRenderer(&renderer);
    EXPECT_EQ(Run("ClearRenderReport")->AsString(), L"Cleared!");
    EXPECT_EQ(renderer.report.deletedVertices, 0);
    // Clearing an already empty report succeeds with the same answer, and the count below shows
    // that the provider is called again.
    EXPECT_EQ(Run("ClearRenderReport")->AsString(), L"Cleared!");
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "IRendererReportProvider::ClearReport"), 2);
}

TEST_F(RendererReportCommandsTest, ModeReturnsWhatWasAskedWhateverTheSessionAnswers)
{
    for (KovaCore::IContentRenderer* target : {static_cast<KovaCore::IContentRenderer*>(&renderer),
                                               static_cast<KovaCore::IContentRenderer*>(nullptr)}) {
        UseRenderer(target);
        for (bool answer : {true, false}) {
            // The session's answer is set against the argument in half of the runs, so a command
            // that returned it would fail.
            session->renderReportAnswer = answer;
            EXPECT_TRUE(Run("SetRendererReportMode", {WeakValue::FromBool(true)})->AsBool());
            EXPECT_FALSE(Run("SetRendererReportMode", {WeakValue::FromBool(false)})->AsBool());
        }
        // UseRenderer emptied the log, so each target accounts for exactly four calls: two answers
        // times two arguments.
        EXPECT_EQ(Calls(), (std::vector<std::string>{
                               "ASession::SetRenderReportMode(true)", "ASession::SetRenderReportMode(false)",
                               "ASession::SetRenderReportMode(true)", "ASession::SetRenderReportMode(false)"}));
    }
}

TEST_F(RendererReportCommandsTest, WithoutAReportProviderEachFailsWithItsOwnText)
{
    FakeRenderer<WithRenderTimeReport> timingOnly;
    // A full set of arguments, so that the failure comes from the missing provider and not from
    // the argument count.
    const Arguments twelve = Numbers({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    const struct {
        const char* command;
        Arguments arguments;
        const char* text;
    } commands[] = {
        {"ClearRenderReport", {}, "<Error: Debug.ClearRendererReport - no renderer available>"},
        {"GetRendererReport", {}, "<Error: Debug.GetRendererReport - no renderer available>"},
        {"CheckRendererReport", twelve, "<Error: Debug.CheckRendererReport - no renderer available>"},
    };
    // Setup 0 has no session, 1 a session without a renderer, 2 a renderer that offers only the
    // time report.
    for (int setup = 0; setup < 3; ++setup) {
        if (setup == 0)
            KovaCore::SessionMgr::Instance().ClearCurrentSession();
        else
            UseRenderer(setup == 1 ? nullptr : &timingOnly);
        for (const auto& row : commands)
            EXPECT_EQ(FailureOf(row.command, row.arguments), row.text) << row.command << ", setup " << setup;
    }
    EXPECT_TRUE(printed.empty());
    // Setting the mode needs a session but no report provider, so it works with the time-only
    // renderer left from the last setup and fails once the session is cleared.
    EXPECT_EQ(FailureOf("SetRendererReportMode", {WeakValue::FromBool(true)}), "no failure");
    KovaCore::SessionMgr::Instance().ClearCurrentSession();
    EXPECT_EQ(FailureOf("SetRendererReportMode", {WeakValue::FromBool(true)}),
              "<Error: Debug.SetRendererReportMode - no session available>");
}

// Pins both orders side by side. Position 4 is unchangedBodies among the properties but
// deletedBodies among the arguments, so code that uses an index has to know which list it belongs
// to.
TEST_F(RendererReportCommandsTest, CheckDeclaresInRecordOrderButTakesArgumentsInTextOrder)
{
    const auto command = CreateAndInitDebugScriptStrongCommands()->FindFactory("CheckRendererReport")();
    std::vector<std::string> declared;
    for (const auto& property : command->GetReflectionInfo().GetProperties())
        declared.push_back(property->GetName());
    EXPECT_EQ(declared, (std::vector<std::string>{"newBodies", "newFaces", "newEdges", "newVertices",
                                                  "unchangedBodies", "unchangedFaces", "unchangedEdges",
                                                  "unchangedVertices", "deletedBodies", "deletedFaces",
                                                  "deletedEdges", "deletedVertices"}));
    EXPECT_EQ(command->GetReflectionInfo().GetArgumentNames(),
              (std::vector<std::string>{"newBodies", "newFaces", "newEdges", "newVertices", "deletedBodies",
                                        "deletedFaces", "deletedEdges", "deletedVertices", "unchangedBodies",
                                        "unchangedFaces", "unchangedEdges", "unchangedVertices"}));
    // Compared letter for letter, spelling included.
    EXPECT_EQ(command->GetReflectionInfo().GetProperties()[4]->GetDescription(),
              L"Expected number of unChanged bodies renderered");
    EXPECT_EQ(command->GetDescription(), L"Compare contents of renderer report with input, error if any difference.");
}

} // namespace
