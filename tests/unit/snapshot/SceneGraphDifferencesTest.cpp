// The scene-graph difference list: its entries on small reports, and its one promise, that it is
// empty exactly when the plug-in's own comparison (the code behind Debug.CompareSceneGraphReport)
// finds the reports equal.

#include "SnapshotTestSupport.h"

#include "report/QtXmlReport.h"
#include "snapshot/SceneGraphDifferences.h"

#include <QDir>
#include <QDomElement>

#include <gtest/gtest.h>

#include <stdexcept>

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Compares pairs of XML scene reports and checks the text of the differences found.
// ListSceneGraphDifferences is held against the plug-in's own verdict, which CommandVerdict
// fetches from report files, while ListReportDifferences also covers attributes and subtrees that
// the plug-in skips. Small helpers load the reports and turn a difference list into described
// lines, so the expectations can be plain strings. RemoveSubtrees and RemoveAttributes change a
// report in place, so the tests that use them depend on the order of their calls.
std::string Fixture(const std::string& folder, const std::string& name)
{
    // An empty name gives the folder itself with a slash at the end, which is how the pair test
    // below asks for a directory to list.
    return std::string(KOVA_FIXTURES_DIR) + "/" + folder + "/" + name;
}

std::string Assembly(const std::string& name) { return Fixture("snapshot", name); }

// The plug-in's verdict, with the baseline as report 1, as the command compares.
bool CommandVerdict(const std::string& baselinePath, const std::string& actualPath)
{
    Kova::DebugScriptCommands::QtXmlReport baseline;
    Kova::DebugScriptCommands::QtXmlReport actual;
    baseline.Restore(QString::fromStdString(baselinePath).toStdWString());
    actual.Restore(QString::fromStdString(actualPath).toStdWString());
    std::wstring message = L"Same Reports";
    std::string ids = "Not Defined";
    return actual.Compare(baseline, message, ids);
}

// The first path is the baseline, and the order decides which side a line calls "the baseline".
// Both files are read anew on each call, so a report changed in memory has to be saved before it
// is compared here.
SceneGraphDifferenceList List(const std::string& baselinePath, const std::string& actualPath)
{
    return ListSceneGraphDifferences(SceneGraphReport::Read(baselinePath), SceneGraphReport::Read(actualPath));
}

// Gives the bare entries, without the heading and the two-space indent that
// DescribeSceneGraphDifferences adds. Entries cut off by a limit are missing here, although the
// list's total still counts them.
std::vector<std::string> Lines(const SceneGraphDifferenceList& list)
{
    std::vector<std::string> lines;
    for (const SceneGraphDifference& difference : list.listed)
        lines.push_back(DescribeSceneGraphDifference(difference));
    return lines;
}

TEST(SceneGraphDifferences, EmptyExactlyWhenTheCommandsVerdictIsTrue)
{
    // Every ordered pair of the report fixtures (each made to show one rule of the comparison) and
    // of the assemblies below, both ways round.
    std::vector<std::string> paths;
    for (const char* folder : {"report", "snapshot"}) {
        const QDir directory(QString::fromStdString(Fixture(folder, "")));
        // Sorting by name keeps the order of the pairs the same from one machine to the next.
        for (const QString& name : directory.entryList({"*.xml"}, QDir::Files, QDir::Name))
            paths.push_back(Fixture(folder, name.toStdString()));
    }
    // A wrong fixtures path would leave the list empty, and the loops below would then pass
    // without comparing anything. With 21 files there are already 441 ordered pairs.
    ASSERT_GT(paths.size(), 20u);
    int matching = 0, differing = 0;
    for (const std::string& baseline : paths) {
        for (const std::string& actual : paths) {
            SCOPED_TRACE(baseline + " against " + actual);
            const bool verdict = CommandVerdict(baseline, actual);
            const SceneGraphDifferenceList list = List(baseline, actual);
            EXPECT_EQ(list.Empty(), verdict) << DescribeSceneGraphDifferences(list);
            // No limit is passed, so the list is expected to hold each difference it counts. The
            // two numbers part only when a limit cuts the list short.
            EXPECT_EQ(list.total, list.listed.size());
            // The conditional yields one of the two counters itself, not a copy, so the increment
            // reaches the chosen one.
            ++(verdict ? matching : differing);
        }
    }
    // Both verdicts occur well beyond the pairs of a file with itself.
    EXPECT_GT(matching, static_cast<int>(paths.size()) + 10);
    // A comparison that called everything equal would agree with a list that is always empty;
    // enough differing pairs rule that out.
    EXPECT_GT(differing, 100);
}

TEST(SceneGraphDifferences, ListsEveryDifferenceWithItsPathAndBothValues)
{
    // A row names the actual report, which is compared with assembly.xml as the baseline, and the
    // lines expected in document order.
    struct Case {
        const char* actual;
        std::vector<std::string> lines;
    };
    // A path runs from the root down, giving an element's Name, or its tag in angle brackets if it
    // has none, and then its ElementID. An extra child makes two entries, one for the parent's
    // number of children (2 against 3 for the bolt) and one for the child itself. Children are
    // paired by their place, so a changed eye is reported as well as an added target.
    const Case cases[] = {
        {"assembly.xml", {}},
        {"assembly-recoloured.xml",
         {"<scene>#1 / bolt#5: Color: \"0.2 0.2 0.25\" in the baseline, \"1 0 0\" in the actual report"}},
        // The bolt head's element name and colour both differ; the overlay is not compared.
        {"assembly-several.xml",
         {"<scene>#1 / bracket#2 / bracket face 2#4: Type: \"cylinder\" in the baseline, \"cone\" in the actual report",
          "<scene>#1 / bolt#5 / bolt head#6: element name: \"face\" in the baseline, \"edge\" in the actual report",
          "<scene>#1 / bolt#5 / bolt head#6: Color: \"0.2 0.2 0.25\" in the baseline, \"0.9 0.2 0.25\" in the actual "
          "report"}},
        {"assembly-extra-face.xml",
         {"<scene>#1 / bolt#5: number of children: 2 in the baseline, 3 in the actual report",
          "<scene>#1 / bolt#5 / bolt thread#12: only in the actual report"}},
        {"assembly-camera-moved.xml",
         {"<scene>#1 / camera#8: number of children: 1 in the baseline, 2 in the actual report",
          "<scene>#1 / camera#8 / eye#9: Type: \"point\" in the baseline, \"vector\" in the actual report",
          "<scene>#1 / camera#8 / target#12: only in the actual report"}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.actual);
        const SceneGraphDifferenceList list = List(Assembly("assembly.xml"), Assembly(row.actual));
        // The whole list is compared, so a surplus line or a changed order fails as well as a
        // missing line.
        EXPECT_EQ(Lines(list), row.lines);
        EXPECT_EQ(list.total, row.lines.size());
    }
    // The other way round, the face is the baseline's only.
    EXPECT_EQ(Lines(List(Assembly("assembly-extra-face.xml"), Assembly("assembly.xml"))),
              (std::vector<std::string>{"<scene>#1 / bolt#5: number of children: 3 in the baseline, 2 in the actual report",
                                        "<scene>#1 / bolt#5 / bolt thread#12: only in the baseline"}));
}

TEST(SceneGraphDifferences, ElementsWithoutNameAndShiftedIds)
{
    // No element has a Name, so the paths fall back to the tags. The second part has id 4 here and
    // 5 in the actual report: the two are still paired by place, the id becomes a difference, and
    // the path shows the baseline's id.
    const SceneGraphReport baseline = SceneGraphReport::FromText(
        "<scene ElementID=\"1\"><part ElementID=\"2\"><leaf ElementID=\"3\" Color=\"a\"/></part>"
        "<part ElementID=\"4\"/></scene>",
        "baseline");
    const SceneGraphReport actual = SceneGraphReport::FromText(
        "<scene ElementID=\"1\"><part ElementID=\"2\"><leaf ElementID=\"3\" Color=\"b\"/></part>"
        "<part ElementID=\"5\"/></scene>",
        "actual");
    EXPECT_EQ(Lines(ListSceneGraphDifferences(baseline, actual)),
              (std::vector<std::string>{
                  "<scene>#1 / <part>#2 / <leaf>#3: Color: \"a\" in the baseline, \"b\" in the actual report",
                  "<scene>#1 / <part>#4: element id: 4 in the baseline, 5 in the actual report"}));
    // A root without an ElementID counts as no root at all. The comparison then gives one entry
    // for the document and does not go on to list the baseline's parts one by one.
    const SceneGraphReport rootless = SceneGraphReport::FromText("<scene/>", "rootless");
    EXPECT_EQ(Lines(ListSceneGraphDifferences(baseline, rootless)),
              (std::vector<std::string>{"(document): root element: an element with an ElementID in the baseline, "
                                        "none in the actual report"}));
}

// A scene of `bodies` bodies, each with two faces; `colour` gives each body's colour.
std::string Scene(int bodies, const std::function<std::string(int)>& colour)
{
    std::string xml = "<!DOCTYPE scene>\n<scene ElementID=\"1\">\n";
    // The scene itself has id 1, and a body with its two faces uses three ids, so body n gets 2 +
    // 3 * n. Body 49 therefore has id 149, the number expected in the message test below.
    int id = 2;
    for (int body = 0; body < bodies; ++body) {
        xml += " <body ElementID=\"" + std::to_string(id++) + "\" Name=\"body " + std::to_string(body) +
               "\" Type=\"solid\" Color=\"" + colour(body) + "\">\n";
        for (int face = 0; face < 2; ++face)
            xml += "  <face ElementID=\"" + std::to_string(id++) + "\" Type=\"plane\"/>\n";
        xml += " </body>\n";
    }
    return xml + "</scene>\n";
}

TEST(SceneGraphDifferences, MessageShowsFiftyThenHowManyMore)
{
    ScratchFolder folder;
    SceneGraphReport::FromText(Scene(60, [](int) { return std::string("grey"); }), "baseline")
        .Save(folder.Path("baseline.xml"));
    // Every third body turns red and the others blue, so none keeps its grey and the 60 bodies
    // give 60 differences.
    SceneGraphReport::FromText(Scene(60, [](int body) { return body % 3 == 0 ? "red" : "blue"; }), "actual")
        .Save(folder.Path("actual.xml"));
    EXPECT_FALSE(CommandVerdict(folder.Path("baseline.xml"), folder.Path("actual.xml")));
    const SceneGraphDifferenceList list = List(folder.Path("baseline.xml"), folder.Path("actual.xml"));
    ASSERT_EQ(list.total, 60u);
    const std::string message = DescribeSceneGraphDifferences(list);
    const auto lines = QString::fromStdString(message).split('\n');
    // A heading, 50 entries and a closing line make 52. This has to be an ASSERT, because the
    // lines are read by index up to 51 below.
    ASSERT_EQ(lines.size(), 52);
    EXPECT_EQ(lines[0].toStdString(), "the scene graph differs from the baseline in 60 places:");
    EXPECT_EQ(lines[1].toStdString(), "  <scene>#1 / body 0#2: Color: \"grey\" in the baseline, \"red\" in the actual report");
    // The entries start at index 1 with body 0, so index 50 holds body 49. 49 % 3 is 1, which
    // makes it blue.
    EXPECT_EQ(lines[50].toStdString(),
              "  <scene>#1 / body 49#149: Color: \"grey\" in the baseline, \"blue\" in the actual report");
    EXPECT_EQ(lines[51].toStdString(), "  \xE2\x80\xA6 and 10 more");

    // Keeping fewer than there are still counts them all.
    const SceneGraphDifferenceList few = ListSceneGraphDifferences(SceneGraphReport::Read(folder.Path("baseline.xml")),
                                                                   SceneGraphReport::Read(folder.Path("actual.xml")), 3);
    // The limit of 3 cuts what is kept but not what is counted. The message then counts from the
    // entries it shows, 60 - 3 = 57, and not from its own most of 50.
    EXPECT_EQ(few.listed.size(), 3u);
    EXPECT_EQ(few.total, 60u);
    EXPECT_NE(DescribeSceneGraphDifferences(few).find("\n  \xE2\x80\xA6 and 57 more"), std::string::npos);
}

// The two reports differ inside the camera only, so taking that subtree out of both must leave
// them equal.
TEST(SceneGraphDifferences, IgnoredSubtreesLeaveBothReports)
{
    ScratchFolder folder;
    SceneGraphReport baseline = SceneGraphReport::Read(Assembly("assembly.xml"));
    SceneGraphReport actual = SceneGraphReport::Read(Assembly("assembly-camera-moved.xml"));
    // A name that matches no element is passed over without an error, so one ignore list can serve
    // reports that lack some of its names.
    baseline.RemoveSubtrees({"camera", "no such name"});
    actual.RemoveSubtrees({"camera", "no such name"});
    EXPECT_TRUE(ListSceneGraphDifferences(baseline, actual).Empty());
    // The subtree is gone from the report's text and not merely skipped while comparing. That is
    // what lets the plug-in, which reads saved files, agree below.
    EXPECT_EQ(baseline.Text().find("camera"), std::string::npos);
    // The reduced reports are what the command compares, and it agrees.
    baseline.Save(folder.Path("baseline.xml"));
    actual.Save(folder.Path("actual.xml"));
    EXPECT_TRUE(CommandVerdict(folder.Path("baseline.xml"), folder.Path("actual.xml")));

    // An ignored subtree hides only what lies inside it.
    SceneGraphReport recoloured = SceneGraphReport::Read(Assembly("assembly-recoloured.xml"));
    recoloured.RemoveSubtrees({"camera", "bracket face 1"});
    // The baseline lost its camera above, so only the face is left to remove before both reports
    // lack the same subtrees.
    baseline.RemoveSubtrees({"bracket face 1"});
    EXPECT_EQ(Lines(ListSceneGraphDifferences(baseline, recoloured)),
              (std::vector<std::string>{
                  "<scene>#1 / bolt#5: Color: \"0.2 0.2 0.25\" in the baseline, \"1 0 0\" in the actual report"}));
    // Removing the subtree from one report only makes a difference of it.
    SceneGraphReport full = SceneGraphReport::Read(Assembly("assembly.xml"));
    // The actual report lost its camera above while this one still has it. That gives two entries,
    // the scene's number of children and the missing camera; what lay inside the camera is not
    // listed again.
    EXPECT_EQ(ListSceneGraphDifferences(full, actual).total, 2u);
}

TEST(SceneGraphDifferences, UnreadableReportsAreNamedWithTheCause)
{
    ScratchFolder folder;
    std::string deep = "<scene ElementID=\"1\">";
    for (int level = 0; level < 300; ++level)
        deep += "<a ElementID=\"" + std::to_string(level + 2) + "\">";
    struct Case {
        const char* name;
        std::function<void()> read;
        std::string start;
    };
    const Case cases[] = {
        {"missing", [&] { SceneGraphReport::Read(folder.Path("none.xml")); },
         "cannot read " + folder.Path("none.xml") + ": No such file or directory"},
        {"cut short", [] { SceneGraphReport::FromText("<scene ElementID=\"1\"><body>", "cut.xml"); },
         "cut.xml: not a well-formed report: "},
        {"too deep", [&] { SceneGraphReport::FromText(deep, "deep.xml"); },
         "deep.xml: the report nests deeper than 256 levels (at line 1)"},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        try {
            row.read();
            ADD_FAILURE() << "read";
        } catch (const std::runtime_error& error) {
            // Only the start is compared. For the text cut short it ends after "not a well-formed
            // report: ", which leaves the parser's own wording free to change.
            EXPECT_EQ(std::string(error.what()).rfind(row.start, 0), 0u) << error.what();
        }
    }
}

} // namespace
} // namespace KovaSnapshotTest

namespace KovaSnapshotTest {
namespace {

using namespace Kova::Snapshot;

// Does the work of List and Lines together, but for ListReportDifferences and for reports given as
// text, so no files are needed. Callers that pass no tolerance test the library's default.
std::vector<std::string> ReportLines(const std::string& baseline, const std::string& actual,
                                     double tolerance = kDefaultReportTolerance)
{
    std::vector<std::string> lines;
    const SceneGraphDifferenceList list = ListReportDifferences(SceneGraphReport::FromText(baseline, "baseline"),
                                                                SceneGraphReport::FromText(actual, "actual"), tolerance);
    for (const SceneGraphDifference& difference : list.listed)
        lines.push_back(DescribeSceneGraphDifference(difference));
    // Each call also checks that nothing was cut from the list. An ASSERT could not stand here,
    // since it returns without a value and this function has to return one.
    EXPECT_EQ(list.total, lines.size());
    return lines;
}

// A scene as the viewer writes it, small: a camera, one body with a face, lights, view objects.
std::string Scene(const std::string& camera = "Position=\"5 4 7\"", const std::string& body = "Name=\"cube\" Visible=\"true\"",
                  const std::string& light = "Direction=\"0.35 0.55 0.76\"")
{
    // Each argument replaces a whole run of attributes, so a row that changes Visible has to
    // repeat the Name beside it or that would go missing too. The ids 1 to 6 follow document order
    // and appear in the expected paths.
    return "<scene ElementID=\"1\"><camera Name=\"camera\" ElementID=\"2\" Type=\"Camera\" " + camera +
           "/><body ElementID=\"3\" Type=\"Body\" Color=\"1 0 0\" " + body +
           "><face ElementID=\"4\" Type=\"Quad\" Corners=\"4\"/></body>"
           "<lights Name=\"kovalights\" ElementID=\"5\"><light Name=\"key\" ElementID=\"6\" " + light +
           "/></lights></scene>";
}

// The whole report: every attribute of every element, the subtrees the command skips included,
// and what the command compares still listed as it lists it.
TEST(ReportDifferences, ListEveryAttributeOfEveryElement)
{
    // An attribute that one side lacks gets a wording of its own and is not treated as an empty
    // value. Numbers are compared by value, one after another: 5.000001 against 5 is off by about
    // 2e-7 of its size and passes, and "5.0 4e0  7" reads as 5, 4, 7. A fourth number has no
    // partner, so that value differs however close the first three are.
    const struct {
        const char* name;
        std::string actual;
        std::vector<std::string> lines;
    } rows[] = {
        {"the same report", Scene(), {}},
        {"a hidden body", Scene("Position=\"5 4 7\"", "Name=\"cube\" Visible=\"false\""),
         {"<scene>#1 / cube#3: Visible: \"true\" in the baseline, \"false\" in the actual report"}},
        {"a renamed body", Scene("Position=\"5 4 7\"", "Name=\"cube_v2\" Visible=\"true\""),
         {"<scene>#1 / cube#3: Name: \"cube\" in the baseline, \"cube_v2\" in the actual report"}},
        {"a moved camera", Scene("Position=\"5 4 7.5\""),
         {"<scene>#1 / camera#2: Position: \"5 4 7\" in the baseline, \"5 4 7.5\" in the actual report"}},
        {"below the lights, which the command skips", Scene("Position=\"5 4 7\"", "Name=\"cube\" Visible=\"true\"",
                                                            "Direction=\"0 0 1\""),
         {"<scene>#1 / kovalights#5 / key#6: Direction: \"0.35 0.55 0.76\" in the baseline, \"0 0 1\" in the actual "
          "report"}},
        {"an attribute only one side has", Scene("Position=\"5 4 7\" Up=\"0 1 0\"", "Name=\"cube\""),
         {"<scene>#1 / camera#2: Up: only in the actual report (\"0 1 0\")",
          "<scene>#1 / cube#3: Visible: only in the baseline (\"true\")"}},
        {"within the tolerance", Scene("Position=\"5.000001 4 7\""), {}},
        {"the same numbers spelled otherwise", Scene("Position=\"5.0 4e0  7\""), {}},
        {"more numbers than the baseline", Scene("Position=\"5 4 7 1\""),
         {"<scene>#1 / camera#2: Position: \"5 4 7\" in the baseline, \"5 4 7 1\" in the actual report"}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ReportLines(Scene(), row.actual), row.lines) << row.name;
    // The command's own attributes read as before, and a missing face is named.
    std::string recoloured = Scene();
    // 13 is the length of the text Color="1 0 0", quotes included, so exactly that attribute is
    // exchanged.
    recoloured.replace(recoloured.find("Color=\"1 0 0\""), 13, "Color=\"0 0 1\"");
    EXPECT_EQ(ReportLines(Scene(), recoloured),
              (std::vector<std::string>{"<scene>#1 / cube#3: Color: \"1 0 0\" in the baseline, \"0 0 1\" in the "
                                        "actual report"}));
    std::string faceless = Scene();
    // The face closes itself and is the body's only child, so cutting from its start up to the
    // body's end tag leaves a well-formed body without children. As before, this gives one entry
    // for the count and one for the missing element.
    faceless.erase(faceless.find("<face"), faceless.find("</body>") - faceless.find("<face"));
    EXPECT_EQ(ReportLines(Scene(), faceless),
              (std::vector<std::string>{"<scene>#1 / cube#3: number of children: 1 in the baseline, 0 in the actual "
                                        "report",
                                        "<scene>#1 / cube#3 / <face>#4: only in the baseline"}));
}

TEST(ReportDifferences, NumbersCompareRelativeToTheLargerMagnitude)
{
    // Two numbers match when their difference is at most the tolerance times the larger magnitude.
    // From 1000000 to 1000001 the difference 1 is within 1.000001, but to 1000002 the difference 2
    // is not within 1.000002. In the lists, 2 and 3 differ by 1, within 0.5 * 3 = 1.5, while 2 and
    // 4 differ by 2, beyond 0.4 * 4 = 1.6. Against 0 a relative tolerance below 1 gives no room,
    // so even 1e-300 differs.
    const struct {
        const char* baseline;
        const char* actual;
        double tolerance;
        bool match;
    } rows[] = {
        {"1000000", "1000001", 1e-6, true},  {"1000000", "1000002", 1e-6, false}, {"1e-9", "1.0000001e-9", 1e-6, true},
        {"0", "1e-300", 1e-6, false},        {"0", "-0", 0, true},                {"1 2", "1 2.0000000001", 1e-6, true},
        {"1 2", "1 3", 0.5, true},           {"1 2", "1 4", 0.4, false},          {"true", "True", 1, false},
        {"1 x", "1 x", 0, true},             {"nan", "nan ", 1, false},           {"inf", "inf", 0, true},
        {"", " ", 1, false},
    };
    // Text that is not a plain list of numbers has to be the same to the character. A tolerance of
    // 1 would accept any two positive numbers, so the rows that fail with it show that "true" and
    // "True", or an empty value and a blank, are not compared as numbers. Equal text matches even
    // at tolerance 0, as "inf" and "1 x" show.
    for (const auto& row : rows)
        EXPECT_EQ(ReportValuesMatch(row.baseline, row.actual, row.tolerance), row.match)
            << "'" << row.baseline << "' and '" << row.actual << "' within " << row.tolerance;
}

TEST(ReportDifferences, IgnoredAttributesAndSubtreesAreLeftOutOfBothReports)
{
    SceneGraphReport baseline = SceneGraphReport::FromText(Scene(), "baseline");
    SceneGraphReport actual = SceneGraphReport::FromText(
        Scene("Position=\"6 4 7\"", "Name=\"cube\" Visible=\"false\"", "Direction=\"0 0 1\""), "actual");
    // One difference each in the camera's Position, the cube's Visible and the light's Direction.
    // Counting them first shows that the empty list further down comes from the removals.
    EXPECT_EQ(ListReportDifferences(baseline, actual).total, 3u);
    // Goes through pointers so that the removals change the two reports themselves and not copies
    // of them.
    for (SceneGraphReport* report : {&baseline, &actual}) {
        // The attribute names hold for the whole report, whichever element carries them: Position
        // sits on the camera and Visible on the body. Direction is not named here; it goes with
        // the kovalights subtree in the next step.
        report->RemoveAttributes({"Position", "Visible"});
        report->RemoveSubtrees({"kovalights"});
    }
    EXPECT_TRUE(ListReportDifferences(baseline, actual).Empty());
    EXPECT_EQ(actual.Text().find("Visible"), std::string::npos);
    // What was not named has to stay, here an attribute of the face inside a body that lost its
    // Visible.
    EXPECT_NE(actual.Text().find("Corners=\"4\""), std::string::npos);
}

// A plain ignore entry names an element as the report does, by its Name, or by its element
// name in any case: the report's camera is <camera Name="camera" Type="Camera">.
TEST(ReportDifferences, IgnoredSubtreesAreNamedByNameOrByElementName)
{
    // A removed element takes its descendants with it: "body" also drops the face, and
    // "kovalights" the light inside it. The name rows use different case on purpose. "Camera"
    // matches the tag whatever its case, while "Key" and "Cube" are neither a tag nor the exact
    // Name of an element, so nothing goes.
    const struct {
        const char* name;
        std::vector<std::string> ignore;
        std::vector<std::string> kept; // element names left, in document order
    } rows[] = {
        {"nothing", {}, {"scene", "camera", "body", "face", "lights", "light"}},
        {"a Name", {"camera"}, {"scene", "body", "face", "lights", "light"}},
        {"an element name in another case", {"Camera"}, {"scene", "body", "face", "lights", "light"}},
        {"every element of a name, below others too", {"FACE"}, {"scene", "camera", "body", "lights", "light"}},
        {"a Name and an element name at once", {"kovalights", "body"}, {"scene", "camera"}},
        {"a Name's case counts", {"Key", "Cube"}, {"scene", "camera", "body", "face", "lights", "light"}},
        {"a Type value is neither", {"Quad"}, {"scene", "camera", "body", "face", "lights", "light"}},
    };
    for (const auto& row : rows) {
        // Parsed afresh for each row, because RemoveSubtrees changes the report and would carry
        // one row's removals into the next.
        SceneGraphReport report = SceneGraphReport::FromText(Scene(), "report");
        report.RemoveSubtrees(row.ignore);
        std::vector<std::string> kept;
        // Elements still to visit, the next one in front. It starts with the root and is empty
        // once the whole tree has been walked.
        std::vector<QDomElement> pending{report.Document().documentElement()};
        while (!pending.empty()) {
            const QDomElement element = pending.front();
            pending.erase(pending.begin());
            // The tag is recorded and not the Name, so the lights appear as "lights" although a
            // row may remove them as "kovalights".
            kept.push_back(element.tagName().toStdString());
            std::vector<QDomElement> children;
            for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
                children.push_back(child);
            // Children go in front of what is waiting, which gives document order: after the body
            // comes its face and then the lights. Added at the end, they would come level by
            // level, with the face after the lights, and the expected lists would not match.
            pending.insert(pending.begin(), children.begin(), children.end());
        }
        EXPECT_EQ(kept, row.kept) << row.name;
    }
}

} // namespace
} // namespace KovaSnapshotTest
