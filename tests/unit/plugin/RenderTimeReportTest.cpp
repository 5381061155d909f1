/*
 * Checks the commands that return the render time report as text and switch the reporting on or
 * off. A test builds a fake renderer, makes a session with it current through CurrentSessionScope,
 * runs a command by name, and looks at the returned text, the value that reached the renderer, or
 * the failure text. The last two tests drive a command object directly and compare the
 * declarations the runtime lists.
 */
#include "CommandFixture.h"

#include <string>

using namespace KovaTest;

namespace {

// The fake sessions receive the address of view, so it lives in the fixture and outlasts the
// sessions a test body creates.
class RenderTimeReportTest : public CommandFixture {
protected:
    std::wstring ReportText() { return Run("GetRenderTimeReport")->AsString(); }

    FakeView<> view;
};

TEST_F(RenderTimeReportTest, FormatsEachEntryInTheProvidersOrder)
{
    FakeRenderer<WithRenderTimeReport> renderer;
    // Numbers get three decimals and are padded to six characters: 1.5 becomes " 1.500", 12.3456
    // becomes "12.346", and 1000000 is written in full. The second "Draw" and the empty name are
    // there to show that entries are neither merged nor dropped.
    renderer.timeReport = {{L"Draw", 1.5},   {L"Cull", 0.5},         {L"Read back", 12.3456},
                           {L"Total", 123.4567}, {L"Skew", -2.25}, {L"", 0.0},
                           {L"Draw", 1000000.0}};
    // Declared after the renderer and therefore destroyed before it, so the session is not left
    // current with a renderer that is gone.
    CurrentSessionScope current(std::make_shared<FakeSession>(&view, &renderer));

    EXPECT_EQ(ReportText(), L"Draw =  1.500\n"
                            L"Cull =  0.500\n"
                            L"Read back = 12.346\n"
                            L"Total = 123.457\n"
                            L"Skew = -2.250\n"
                            L" =  0.000\n"
                            L"Draw = 1000000.000\n");
}

TEST_F(RenderTimeReportTest, AnEmptyReportIsAnEmptyText)
{
    FakeRenderer<WithRenderTimeReport> renderer;
    CurrentSessionScope current(std::make_shared<FakeSession>(&view, &renderer));
    // No entries give no heading and no line break either.
    EXPECT_EQ(ReportText(), L"");
}

TEST_F(RenderTimeReportTest, LongNamesAndLongReportsAreWrittenWhole)
{
    FakeRenderer<WithRenderTimeReport> renderer;
    const std::wstring longName(300, L'n');
    for (int i = 0; i < 60; ++i)
        renderer.timeReport.emplace_back(L"phase " + std::to_wstring(i), i);
    renderer.timeReport.emplace_back(longName, 2.0);
    CurrentSessionScope current(std::make_shared<FakeSession>(&view, &renderer));

    const std::wstring text = ReportText();
    // The 60 phase lines take 1070 characters and the long one 310, so 1380 in all. A text cut off
    // at 1023 characters would fail here.
    EXPECT_GT(text.size(), 1023u);
    EXPECT_NE(text.find(L"phase 59 = 59.000\n"), std::wstring::npos);
    // The 10 is the length of " =  2.000\n", which follows the 300 letters of the name.
    EXPECT_EQ(text.substr(text.size() - longName.size() - 10), longName + L" =  2.000\n");
}

TEST_F(RenderTimeReportTest, SwitchingPassesTheValueAndReturnsNothing)
{
    FakeRenderer<WithRenderTimeReport> renderer;
    CurrentSessionScope current(std::make_shared<FakeSession>(&view, &renderer));
    for (bool on : {true, false}) {
        const auto result = Run("SetRenderTimeReport", {WeakValue::FromBool(on)});
        EXPECT_EQ(result->GetKind(), WeakValue::Kind::Undefined);
        // An optional tells a call that never arrived from one that passed false.
        ASSERT_TRUE(renderer.enabled.has_value());
        EXPECT_EQ(*renderer.enabled, on);
    }
}

TEST_F(RenderTimeReportTest, WithoutATimeReportProviderBothFailWithTheirOwnTexts)
{
    FakeRenderer<WithRendererReport> otherRenderer;
    // Three ways to lack a provider: no session, a session without a renderer, and a renderer that
    // offers only the other kind of report.
    const struct {
        const char* name;
        std::shared_ptr<KovaCore::ASession> session;
    } rows[] = {
        {"no session", nullptr},
        {"no renderer", std::make_shared<FakeSession>(&view, nullptr)},
        {"renderer without time report", std::make_shared<FakeSession>(&view, &otherRenderer)},
    };
    for (const auto& row : rows) {
        CurrentSessionScope current(row.session);
        // The texts begin the command names with a small letter, unlike the names used to run
        // them, and are compared in full.
        EXPECT_EQ(FailureOf("SetRenderTimeReport", {WeakValue::FromBool(true)}),
                  "<Error: Debug.setRenderTimeReport - no renderer available>")
            << row.name;
        EXPECT_EQ(FailureOf("GetRenderTimeReport"), "<Error: Debug.getRenderTimeReport - no renderer available>")
            << row.name;
    }
}

TEST_F(RenderTimeReportTest, AFailedRunLeavesThePreviousTextInPlace)
{
    FakeRenderer<WithRenderTimeReport> renderer;
    renderer.timeReport = {{L"Draw", 1.0}};
    auto session = std::make_shared<FakeSession>(&view, &renderer);
    CurrentSessionScope current(session);

    // The same command object run twice: the framework's factory makes one per call, so drive
    // the object directly here.
    auto command = CreateAndInitDebugScriptStrongCommands()->FindFactory("GetRenderTimeReport")();
    command->Run();
    KovaCore::SessionMgr::Instance().ClearCurrentSession();
    // Called directly, a failing command throws. The text of the first run has to survive, so the
    // command must not clear its result before it knows that a renderer exists.
    EXPECT_THROW(command->Run(), std::runtime_error);
    EXPECT_EQ(command->GetWeakReturnValue()->AsString(), L"Draw =  1.000\n");
}

TEST_F(RenderTimeReportTest, DeclarationsMatchTheCommandTable)
{
    const auto namespaces = runtime.List();
    ASSERT_EQ(namespaces.size(), 1u);
    const auto& commands = namespaces[0].commands;
    // At least two, because the namespace holds other commands as well; the loop below finds the
    // pair by name, whatever their position.
    ASSERT_GE(commands.size(), 2u);
    const CommandInfo* get = nullptr;
    const CommandInfo* set = nullptr;
    for (const auto& command : commands) {
        if (command.name == "GetRenderTimeReport") get = &command;
        if (command.name == "SetRenderTimeReport") set = &command;
    }
    // Guards the pointers, which stay null when a name is not listed.
    ASSERT_TRUE(get && set);
    EXPECT_EQ(get->description, L"Gets a report about render timing");
    EXPECT_TRUE(get->inputs.empty());
    EXPECT_TRUE(get->argumentOrder.empty());
    ASSERT_TRUE(get->hasReturnValue);
    EXPECT_EQ(get->returnValue.typeName, "string");
    EXPECT_EQ(get->returnValue.description, L"The report.");

    EXPECT_EQ(set->description, L"Turns render time reporting on or off");
    ASSERT_EQ(set->inputs.size(), 1u);
    EXPECT_EQ(set->inputs[0].name, "on");
    EXPECT_EQ(set->inputs[0].typeName, "bool");
    EXPECT_TRUE(set->inputs[0].isRequired);
    EXPECT_EQ(set->inputs[0].description, L"Boolean, true indicates on");
    EXPECT_EQ(set->argumentOrder, std::vector<std::string>{"on"});
    EXPECT_FALSE(set->hasReturnValue);
}

} // namespace
