// GetSceneGraphReport and CompareSceneGraphReport, run through the framework runtime against a
// fake view that writes a known scene graph.

#include "Fakes.h"
#include "ReportTestSupport.h"

#include "module/Entry.h"
#include "report/QtXmlReport.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace Kova::DebugScriptCommands;
using KovaReportTest::FixturePath;
using KovaReportTest::ReadBytes;
using KovaReportTest::ScratchFolder;

namespace {

// Writes the four-element scene that most tests here give to the fake view. UseView puts the view
// into the current session; the command, invoked through the runtime, finds it there and has it
// fill a report, which comes back as quoted text or goes to a file. The comparison tests then pass
// file paths to the second command, which answers true or throws the difference as its error text.
// Elements get their IDs in the order they are opened, 1 to 4, and the text and the comment take
// none. kSmallSceneText is the exact output of these calls, so the two must change together.
void WriteSmallScene(ZELVizCore::AReport& report)
{
    report.StartReport("scene");
    report.OpenElement("body");
    report.AddText(L"box");
    report.OpenElement("face");
    report.CloseElement();
    report.CloseElement();
    report.AddComment(L"lights follow");
    report.OpenElement("light");
    report.CloseElement();
    report.EndReport();
}

// One space of indent per level. The text "box" stands directly after the body's start tag, so the
// face follows it on the same line instead of getting a line of its own.
const std::wstring kSmallSceneText = L"<!DOCTYPE scene>\n"
                                     L"<scene ElementID=\"1\">\n"
                                     L" <body ElementID=\"2\">box<face ElementID=\"3\"/>\n"
                                     L" </body>\n"
                                     L" <!--lights follow-->\n"
                                     L" <light ElementID=\"4\"/>\n"
                                     L"</scene>\n";

// Holds a runtime with the module loaded and the fake view, and gives the tests short ways to run
// the two commands. The current session lives in a process-wide singleton and points at this
// fixture's view, so it must not outlast the fixture.
class SceneGraphCommands : public ::testing::Test {
protected:
    SceneGraphCommands() { runtime.AddModule(CreateAndInitDebugScriptStrongCommands()); }
    // The destructor's body runs before the members are destroyed, so the session lets go of its
    // pointer to the view while the view still exists.
    ~SceneGraphCommands() override { KovaCore::SessionMgr::Instance().ClearCurrentSession(); }

    // May be called again within a test: the same view gets the new scene, and a fresh session
    // replaces the current one. A null scene stands for a view that writes nothing.
    void UseView(std::function<void(ZELVizCore::AReport&)> scene)
    {
        view.scene = std::move(scene);
        KovaCore::SessionMgr::Instance().SetCurrentSession(std::make_shared<KovaTest::FakeSession>(&view, nullptr));
    }

    // For calls that should succeed; an error thrown by the command passes through and fails the
    // test.
    std::wstring GetReport(const std::vector<std::shared_ptr<WeakValue>>& arguments = {})
    {
        return runtime.Invoke("Debug", "GetSceneGraphReport", arguments)->AsString();
    }

    // Answers with the command's value when the files match. A difference arrives as an exception,
    // so tests that expect one use CompareFailure.
    std::shared_ptr<WeakValue> CompareFiles(const std::wstring& baseFile, const std::wstring& highlightedFile)
    {
        return runtime.Invoke("Debug", "CompareSceneGraphReport",
                              {WeakValue::FromString(baseFile), WeakValue::FromString(highlightedFile)});
    }

    // The text of the failure, or "no failure".
    std::string FailureOf(const std::string& command, const std::vector<std::shared_ptr<WeakValue>>& arguments)
    {
        try {
            runtime.Invoke("Debug", command, arguments);
        } catch (const std::runtime_error& error) {
            // Takes std::runtime_error and what derives from it; an exception of another kind
            // passes through and fails the test, so it is not mistaken for the command's own error
            // text.
            return error.what();
        }
        return "no failure";
    }

    std::string CompareFailure(const std::wstring& baseFile, const std::wstring& highlightedFile)
    {
        return FailureOf("CompareSceneGraphReport",
                         {WeakValue::FromString(baseFile), WeakValue::FromString(highlightedFile)});
    }

    CommandRuntime runtime;
    KovaTest::FakeView<> view;
};

TEST_F(SceneGraphCommands, DeclareTheirPropertiesAndTheOptionsForm)
{
    // The two commands sit fourth and fifth in the module, GetSceneGraphReport's options form
    // right after it.
    const std::shared_ptr<ZELStrongModule> module = CreateAndInitDebugScriptStrongCommands();
    const std::vector<ZELStrongModule::Registration>& registrations = module->GetRegistrations();
    // Stops here if there are too few registrations, because the fixed indexes 3 to 5 below would
    // otherwise read past the end.
    ASSERT_GE(registrations.size(), 6u);
    EXPECT_EQ(registrations[3].commandName, "CompareSceneGraphReport");
    EXPECT_FALSE(registrations[3].isOptionsConstructor);
    EXPECT_EQ(registrations[4].commandName, "GetSceneGraphReport");
    EXPECT_FALSE(registrations[4].isOptionsConstructor);
    EXPECT_EQ(registrations[5].commandName, "GetSceneGraphReport");
    EXPECT_TRUE(registrations[5].isOptionsConstructor);

    const std::vector<NamespaceInfo> namespaces = runtime.List();
    ASSERT_EQ(namespaces.size(), 1u);
    const std::vector<CommandInfo>& commands = namespaces[0].commands;
    // Finds a command by name and gives end() for an unknown one, so the two assertions that
    // follow must come before the iterators are dereferenced.
    const auto named = [&](const std::string& name) {
        return std::find_if(commands.begin(), commands.end(), [&](const CommandInfo& c) { return c.name == name; });
    };
    ASSERT_NE(named("CompareSceneGraphReport"), commands.end());
    ASSERT_NE(named("GetSceneGraphReport"), commands.end());

    const CommandInfo& compare = *named("CompareSceneGraphReport");
    EXPECT_EQ(compare.name, "CompareSceneGraphReport");
    EXPECT_EQ(compare.description, L"Returns a string stating the difference between two string files.");
    ASSERT_EQ(compare.inputs.size(), 2u);
    EXPECT_EQ(compare.inputs[0].name, "basefile");
    EXPECT_EQ(compare.inputs[0].description, L"The base file to compare with.");
    EXPECT_TRUE(compare.inputs[0].isRequired);
    EXPECT_EQ(compare.inputs[1].name, "highlightedfile");
    EXPECT_EQ(compare.inputs[1].description, L"The target file to compare with.");
    EXPECT_TRUE(compare.inputs[1].isRequired);
    // The order in which positional arguments are matched to names: CompareFiles relies on the
    // base file coming first.
    EXPECT_EQ(compare.argumentOrder, (std::vector<std::string>{"basefile", "highlightedfile"}));
    ASSERT_TRUE(compare.hasReturnValue);
    EXPECT_EQ(compare.returnValue.typeName, "bool");
    EXPECT_EQ(compare.returnValue.description, L"Success or Failure.");
    EXPECT_FALSE(compare.hasOptionsForm);

    const CommandInfo& get = *named("GetSceneGraphReport");
    EXPECT_EQ(get.name, "GetSceneGraphReport");
    EXPECT_EQ(get.description, L"Returns an XML Report describing the scene graph. You can also specify the path to "
                               L"save the XML report to.");
    ASSERT_EQ(get.inputs.size(), 1u);
    EXPECT_EQ(get.inputs[0].name, "Filepath");
    EXPECT_EQ(get.inputs[0].description, L"The filepath to save the XML report to");
    EXPECT_TRUE(get.inputs[0].isInput);
    // Filepath is optional, which is what lets GetReport run the command with no arguments at all.
    EXPECT_FALSE(get.inputs[0].isRequired);
    EXPECT_EQ(get.argumentOrder, (std::vector<std::string>{"Filepath"}));
    ASSERT_TRUE(get.hasReturnValue);
    EXPECT_EQ(get.returnValue.description, L"XML report");
    // The return value is either the report or a message, both text, so its type must be the same
    // as that of the path input.
    EXPECT_EQ(get.returnValue.typeName, get.inputs[0].typeName);
    // The third registration checked above is no separate command in the listing; it shows up as
    // this flag on GetSceneGraphReport.
    EXPECT_TRUE(get.hasOptionsForm);
}

// No argument, an undefined one and an empty string all mean that no path was given, so each
// returns the report's text between quotes.
TEST_F(SceneGraphCommands, GetReportWithoutPathReturnsTheQuotedText)
{
    UseView(WriteSmallScene);
    EXPECT_EQ(GetReport(), L"\"" + kSmallSceneText + L"\"");
    EXPECT_EQ(GetReport({WeakValue::Undefined()}), L"\"" + kSmallSceneText + L"\"");
    EXPECT_EQ(GetReport({WeakValue::FromString(L"")}), L"\"" + kSmallSceneText + L"\"");
    // The log must hold exactly one view lookup and one fill for each of the three calls, in that
    // order.
    EXPECT_EQ(KovaTest::Calls(), (std::vector<std::string>{"ASession::GetView", "IView3D::FillReport",
                                                           "ASession::GetView", "IView3D::FillReport",
                                                           "ASession::GetView", "IView3D::FillReport"}));
}

TEST_F(SceneGraphCommands, GetReportOfAViewThatWritesNothingIsTwoQuotes)
{
    // With no scene the report stays empty, and only the surrounding quotes are left.
    UseView(nullptr);
    EXPECT_EQ(GetReport(), L"\"\"");
}

TEST_F(SceneGraphCommands, GetReportWithPathSavesAFileThatRestoresToTheSameReport)
{
    UseView(WriteSmallScene);
    ScratchFolder folder;
    // A space and a non-ASCII letter in the name check that the path arrives unchanged both in the
    // file system and in the answer.
    const std::wstring path = folder.Path("sc\u00E8ne report.xml");
    EXPECT_EQ(GetReport({WeakValue::FromString(path)}), L"Saved report to " + path);
    // The file holds the bare text, without the quotes that the command puts round a report it
    // returns.
    EXPECT_EQ(ReadBytes(path), QString::fromStdWString(kSmallSceneText).toUtf8());

    // Passing the path by name must give the same result as passing it by position.
    const auto named = runtime.InvokeNamed("Debug", "GetSceneGraphReport", {{"Filepath", WeakValue::FromString(path)}});
    EXPECT_EQ(named->AsString(), L"Saved report to " + path);

    QtXmlReport restored;
    KovaReportTest::RestoreFrom(restored, path);
    // Compares the exact text rather than a canonical form, so layout must survive the round trip
    // too.
    EXPECT_EQ(restored.ToText(), kSmallSceneText);
}

TEST_F(SceneGraphCommands, GetReportFailures)
{
    ScratchFolder folder;
    // The parent folder does not exist, so the file cannot be created there.
    const std::wstring unwritable = folder.Path("missing/report.xml");

    UseView(WriteSmallScene);
    EXPECT_EQ(FailureOf("GetSceneGraphReport", {WeakValue::FromString(unwritable)}), "Could not save report");
    // A view that writes nothing leaves nothing to save.
    UseView(nullptr);
    EXPECT_EQ(FailureOf("GetSceneGraphReport", {WeakValue::FromString(folder.Path("empty.xml"))}),
              "Could not save report");
    // The failed save must not leave an empty file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdWString(folder.Path("empty.xml"))));

    // The report's own refusals reach the script, and the report is released (the sanitizer
    // build would report it leaked otherwise).
    UseView([](ZELVizCore::AReport& report) {
        // The second start is refused with an exception thrown from inside the view's own fill,
        // which has to travel through the command to the caller.
        report.StartReport("scene");
        report.StartReport("scene");
    });
    EXPECT_EQ(FailureOf("GetSceneGraphReport", {}), "Trying to start report but there is already started");

    const std::string noView = "<Error: Debug.GetSceneGraphReport - no view available>";
    // A session without a view and no session at all must end in the same message, with or without
    // a path.
    KovaCore::SessionMgr::Instance().SetCurrentSession(std::make_shared<KovaTest::FakeSession>(nullptr, nullptr));
    EXPECT_EQ(FailureOf("GetSceneGraphReport", {}), noView);
    KovaCore::SessionMgr::Instance().ClearCurrentSession();
    EXPECT_EQ(FailureOf("GetSceneGraphReport", {}), noView);
    EXPECT_EQ(FailureOf("GetSceneGraphReport", {WeakValue::FromString(folder.Path("x.xml"))}), noView);
}

// A report is written to its file as the view makes it; one the streaming writer declines (here
// a lone surrogate, or an attribute set once the element has a child) is saved through the
// document, so the file holds the same bytes either way.
TEST_F(SceneGraphCommands, GetReportWithPathSavesWhatTheDocumentSaves)
{
    // fillsExpected is how often the view is asked for its report: once when streaming succeeds,
    // twice when the streaming writer declines and the view fills a document instead. A scene
    // therefore has to write the same thing each time it is run.
    const struct {
        const char* what;
        std::function<void(ZELVizCore::AReport&)> scene;
        int fillsExpected;
    } cases[] = {
        {"a plain scene", WriteSmallScene, 1},
        {"a view that fails once it has written its report",
         [](ZELVizCore::AReport& report) {
             WriteSmallScene(report);
             report.StartReport("again");
         },
         1},
        {"a lone surrogate",
         [](ZELVizCore::AReport& report) {
             report.StartReport("scene");
             report.OpenElement("body");
             // 0xD83D is the first half of a surrogate pair, and the "b" after it is no second
             // half, so the name has no valid UTF-8 form.
             report.SetAttribute("Name", std::wstring(L"a") + wchar_t(0xD83D) + L"b");
             report.CloseElement();
             report.EndReport();
         },
         2},
        {"an attribute after a child",
         [](ZELVizCore::AReport& report) {
             report.StartReport("scene");
             report.OpenElement("body");
             report.CloseElement();
             // The body is closed by now, so the attribute goes to the scene element, which
             // already has a child.
             report.SetAttribute("Name", std::wstring(L"late"));
             report.EndReport();
         },
         2},
    };
    ScratchFolder folder;
    for (const auto& c : cases) {
        UseView(c.scene);
        QtXmlReport expected;
        // Runs the scene directly on a document report first. That gives both the content to
        // expect and, for a view that fails, the error text the command must pass on.
        const std::string failure = KovaReportTest::FailureText([&] { c.scene(expected); });
        const std::wstring expectedPath = folder.Path("expected.xml");
        const std::wstring path = folder.Path("report.xml");
        // Clears the calls logged by earlier rows, since the count at the end is for this row
        // alone.
        KovaTest::Calls().clear();
        if (!failure.empty()) {
            // The view's own failure ends the command; the file it was writing is not put in place.
            folder.Write("report.xml", "old");
            EXPECT_EQ(FailureOf("GetSceneGraphReport", {WeakValue::FromString(path)}), failure) << c.what;
            // The view had already written a whole report when it failed, yet the old content must
            // still be at the path.
            EXPECT_EQ(ReadBytes(path), "old") << c.what;
            continue;
        }
        ASSERT_TRUE(expected.SaveTo(expectedPath)) << c.what;
        EXPECT_EQ(GetReport({WeakValue::FromString(path)}), L"Saved report to " + path) << c.what;
        // Compares the command's file with the document's own save byte for byte, whichever of the
        // two ways wrote it.
        EXPECT_EQ(ReadBytes(path), ReadBytes(expectedPath)) << c.what;
        EXPECT_EQ(std::count(KovaTest::Calls().begin(), KovaTest::Calls().end(), "IView3D::FillReport"),
                  c.fillsExpected)
            << c.what;
    }
}

// Two saves of an unchanged scene must compare as equal, and so must two fixtures that are not the
// same file.
TEST_F(SceneGraphCommands, CompareReportsSavedFromTheSameSceneMatch)
{
    UseView(WriteSmallScene);
    ScratchFolder folder;
    const std::wstring first = folder.Path("first.xml");
    const std::wstring second = folder.Path("second.xml");
    GetReport({WeakValue::FromString(first)});
    GetReport({WeakValue::FromString(second)});
    EXPECT_TRUE(CompareFiles(first, second)->AsBool());
    EXPECT_TRUE(CompareFiles(FixturePath("base.xml"), FixturePath("cosmetic.xml"))->AsBool());
}

TEST_F(SceneGraphCommands, CompareFailsWithTheDifferenceAndWhereItLies)
{
    // The IDs are given with Report 2, the highlighted file, first. "10,9" therefore means ID 10
    // in the highlighted file and 9 in the base file, while the sentence about the colours names
    // Report 1 first.
    const std::string suffix = " in Report 2 and Report 1 respectively.";
    struct Case {
        const char* base;
        const char* highlighted;
        std::string expected;
    };
    // Rows that reach a numbered element give a pair of IDs; those that fail at the root, before
    // any ID is compared, keep "Not Defined".
    const Case cases[] = {
        {"base.xml", "different_color.xml",
         "Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: green, the two reports "
         "don't match at Element IDs: 3,3" + suffix},
        {"base.xml", "different_id.xml",
         "Nodes have different element id, the two reports don't match at Element IDs: 10,9" + suffix},
        // Each UTF-16 unit keeps its low 8 bits: u-umlaut, a CJK character, and the two
        // surrogates of a character beyond the Basic Multilingual Plane.
        {"base.xml", "non_ascii_color.xml",
         "Nodes have different Color. Report 1 node has Color: red. Report 2 node has Color: gr\xFCn \xFF =\xE2, the "
         "two reports don't match at Element IDs: 3,3" + suffix},
        {"root_without_id.xml", "root_id_not_integer.xml",
         "Nothing to compare, the two reports don't match at Element IDs: Not Defined" + suffix},
        {"base.xml", "root_without_id.xml",
         "Root nodes are of different sizes, the two reports don't match at Element IDs: Not Defined" + suffix},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CompareFailure(FixturePath(c.base), FixturePath(c.highlighted)), c.expected) << c.highlighted;
}

TEST_F(SceneGraphCommands, CompareFailsWhenAFileCannotBeRestored)
{
    ScratchFolder folder;
    const std::wstring missing = folder.Path("absent.xml");
    const std::wstring malformed = folder.Write("cut.xml", "<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <body");
    QByteArray deepXml;
    // Counting from 0 up to and including the limit opens kMaxReportDepth + 1 nested elements, one
    // more than the limit.
    for (int level = 0; level <= kMaxReportDepth; ++level)
        deepXml += "<e ElementID=\"1\">";
    // None of these elements is closed, so a parse that reached the end would complain of an
    // unexpected end of file. The different message expected below shows that the depth stops it
    // earlier.
    const std::wstring deep = folder.Write("deep.xml", deepXml);
    const std::wstring base = FixturePath("base.xml");

    EXPECT_EQ(CompareFailure(missing, base), "could not restore report");
    // The base file is read first: its failure is the one reported.
    EXPECT_EQ(CompareFailure(missing, malformed), "could not restore report");
    // The third line, " <body", has six characters, so the input ends at column 7. The missing
    // second file is not mentioned, because the base file has already failed.
    EXPECT_EQ(CompareFailure(malformed, missing), "unexpected end of file at line 3, column 7");
    EXPECT_EQ(CompareFailure(base, missing), "could not restore report");
    EXPECT_EQ(CompareFailure(base, malformed), "unexpected end of file at line 3, column 7");
    // rfind with position 0 can match only at the start, so this tests the prefix and leaves the
    // rest of the message open.
    EXPECT_EQ(CompareFailure(base, deep).rfind("could not restore report: ", 0), 0u);
}

} // namespace
