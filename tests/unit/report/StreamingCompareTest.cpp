// The streaming comparison of two report files, and the comparison of the two files restored into
// tables, against restoring both as documents and comparing those: the tables always answer (or
// fail) as the documents do; wherever the streaming comparison answers, its verdict, message and
// id text are the documents' own, and it declines every file outside the shape a view writes, so
// that the tables answer for those.

#include "ReportTestSupport.h"

#include "module/Entry.h"
#include "report/QtXmlReport.h"
#include "report/StreamingCompare.h"
#include "tests/support/ComparisonOutcome.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QByteArray>
#include <QDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using Kova::DebugScriptCommands::CompareReportFiles;
using Kova::DebugScriptCommands::kMaxReportDepth;
using Kova::DebugScriptCommands::QtXmlReport;
using KovaReportTest::FixturePath;
using KovaReportTest::ScratchFolder;

namespace {

using namespace Kova::DebugScriptCommands::Testing;

using Outcome = ComparisonOutcome;

// Runs the streaming comparison on one ordered pair and passes its answer on. An empty optional
// means it declined, and then the out-parameters behind the message and id text must still hold
// what they held before the call, since the caller goes on to fill them from a restored report.
std::optional<Outcome> Streaming(const std::wstring& report1Path, const std::wstring& report2Path)
{
    // Filled in by ThroughStreaming. The check below reads it only when there is no outcome,
    // because a comparison that answers is expected to write its message and ids.
    bool untouched = true;
    const std::optional<Outcome> outcome = ThroughStreaming(report1Path, report2Path, untouched);
    EXPECT_TRUE(outcome || untouched) << "a declined comparison changed the message or the ids";
    return outcome;
}

// Compares the pair both ways; answers whether the streaming comparison answered both times.
bool ExpectSameOutcomes(const std::wstring& first, const std::wstring& second)
{
    // True only if both orders were streamed. One declined order makes the result false, so a
    // caller expecting true demands an answer both ways, while a caller expecting false is
    // satisfied as soon as either order is declined.
    bool answered = true;
    // Both orders are run because the message and the id text name Report 1 and Report 2
    // separately, so swapping the files can change the outcome even where the verdict stays the
    // same.
    for (const auto& [report1, report2] : {std::pair(first, second), std::pair(second, first)}) {
        SCOPED_TRACE("Report 1 " + QString::fromStdWString(report1).toStdString() + ", Report 2 " +
                     QString::fromStdWString(report2).toStdString());
        // The documents are the reference and are asked afresh for each order. The tables must
        // equal them in every case, failures included, while the streaming result is compared only
        // if there is one.
        const Outcome expected = ThroughDocuments(report1, report2);
        EXPECT_EQ(ThroughTables(report1, report2), expected) << "the tables disagree with the documents";
        const std::optional<Outcome> streamed = Streaming(report1, report2);
        if (streamed) {
            EXPECT_EQ(*streamed, expected);
        }
        // The streaming call has already been made above, so the short circuit here skips no
        // check: the second order is still compared after the first was declined.
        answered = answered && streamed.has_value();
    }
    return answered;
}

// A scene graph as a view writes it, built as a tree so that any element can be changed.
struct Element {
    std::string name;
    // Kept apart from the attributes because Write puts it first in every tag as ElementID. It
    // stays 0 until someone numbers the element, so an element added after Scene has numbered its
    // tree needs an id of its own.
    std::int64_t id = 0;
    // A vector of pairs rather than a map, so attributes are written in the order in which they
    // were added.
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Element> children;
    std::string text;

    // Overwrites the value in place if the attribute exists and appends it otherwise, so an
    // element built through Set never carries the same attribute twice and a changed attribute
    // keeps its position. Tests that need a repeated attribute edit the finished text instead.
    void Set(const std::string& attribute, const std::string& value)
    {
        for (auto& [name, existing] : attributes) {
            if (name == attribute) {
                existing = value;
                return;
            }
        }
        attributes.emplace_back(attribute, value);
    }
};

Element Make(const std::string& name, std::vector<std::pair<std::string, std::string>> attributes,
             std::vector<Element> children = {})
{
    return Element{name, 0, std::move(attributes), std::move(children), {}};
}

// The scene of the view: a camera, bodies with faces, lights and view objects, the last two
// being the subtrees a comparison skips. Ids follow the order of writing.
Element Scene(int bodies, int faces)
{
    // Produces 7 + bodies * (1 + faces) - 1 + 1 elements, that is scene, camera, the bodies with
    // their faces, lights with one light, and view_objects with two children. Scene(4, 3)
    // therefore has 23. Children of the root are camera at index 0, the bodies from index 1, then
    // lights and view_objects; the tests address bodies by these indices.
    Element scene = Make("scene", {});
    scene.children.push_back(Make("camera", {{"Name", "camera"}, {"Type", "Camera"}, {"Position", "0 0 5"}}));
    for (int body = 0; body < bodies; ++body) {
        // The ampersand in the name puts an escaped reference into every body, so even an
        // unchanged scene makes the readers decode one.
        Element element = Make("body", {{"Name", "body & " + std::to_string(body)},
                                        {"Type", "Body"},
                                        {"Color", "0.5 0.5 " + std::to_string(body % 3)}});
        for (int face = 0; face < faces; ++face)
            element.children.push_back(Make("face", {{"Type", face % 2 ? "Quad" : "Triangle"}, {"Corners", "3"}}));
        scene.children.push_back(std::move(element));
    }
    scene.children.push_back(Make("lights", {{"Name", "kovalights"}},
                                  {Make("light", {{"Name", "key"}, {"Type", "Directional"}, {"Color", "1 1 1"}})}));
    scene.children.push_back(Make("view_objects", {{"Name", "view_objects"}},
                                  {Make("axes", {{"Name", "axes"}, {"Type", "AxisTriad"}}),
                                   Make("grid", {{"Name", "grid"}, {"Type", "Grid"}})}));
    // Numbers the finished tree in preorder, parent before children, starting at 1. In Scene(3, 2)
    // the scene is 1, the camera 2, the first body 3 with faces 4 and 5, and the second body 6.
    // The ids expected as text further down, such as 3,3 and 6,6, rest on this order.
    std::int64_t next = 1;
    // A std::function rather than a plain lambda because the body calls itself by name.
    const std::function<void(Element&)> number = [&](Element& element) {
        element.id = next++;
        for (Element& child : element.children)
            number(child);
    };
    number(scene);
    return scene;
}

// Escapes for both attribute values and text. The apostrophe can stay as it is because Write puts
// values in double quotes. A line feed becomes a character reference because an XML parser
// normalises a raw one inside an attribute value, and the value would not come back as it was set.
std::string Escaped(const std::string& value)
{
    std::string text;
    for (const char c : value) {
        switch (c) {
        case '&': text += "&amp;"; break;
        case '<': text += "&lt;"; break;
        case '>': text += "&gt;"; break;
        case '"': text += "&quot;"; break;
        case '\n': text += "&#xa;"; break;
        default: text += c; break;
        }
    }
    return text;
}

// Writes one element and its subtree, indented by one space per level. The scene is at depth 0, so
// its tag follows the prologue directly and the camera's tag begins one line end and one space
// after it; the tests that splice text into the result search for these exact spellings.
void Write(const Element& element, int depth, std::string& text)
{
    text += std::string(static_cast<std::size_t>(depth), ' ') + "<" + element.name + " ElementID=\"" +
            std::to_string(element.id) + "\"";
    for (const auto& [name, value] : element.attributes)
        text += " " + name + "=\"" + Escaped(value) + "\"";
    // Only an element with neither children nor text takes the self-closing form. Giving a leaf
    // some text therefore also changes its markup to a start tag and an end tag.
    if (element.children.empty() && element.text.empty()) {
        text += "/>\n";
        return;
    }
    text += ">" + Escaped(element.text) + "\n";
    for (const Element& child : element.children)
        Write(child, depth + 1, text);
    text += std::string(static_cast<std::size_t>(depth), ' ') + "</" + element.name + ">\n";
}

// The prologue is placed before the root unchecked and unescaped, so a test can pass a
// declaration, a DOCTYPE, a byte order mark or nothing at all.
QByteArray Text(const Element& scene, const std::string& prologue = "<!DOCTYPE scene>\n")
{
    std::string text = prologue;
    Write(scene, 0, text);
    return QByteArray::fromStdString(text);
}

// Every element of the tree in document order, with its parent (null for the root).
void Collect(Element& element, Element* parent, std::vector<std::pair<Element*, Element*>>& all)
{
    // The stored pointers point into the children vectors, so they hold only until one of those
    // vectors grows or shrinks. A caller applies one change to a freshly collected tree and then
    // drops the list.
    all.emplace_back(&element, parent);
    for (Element& child : element.children)
        Collect(child, &element, all);
}

// One row of the table of edits. The name goes into the trace of a failing check, and apply does
// the edit on a tree that the caller owns and throws away afterwards.
struct Change {
    const char* name;
    // Changes the element (and may change its parent); false when it does not apply.
    std::function<bool(Element& element, Element* parent)> apply;
};

// The edits that the first test applies at every element in turn. They cover what a comparison
// looks at, what it ignores, and changes to the structure; each row must leave sibling ids that
// KeepIdsAscending can put in order.
const std::vector<Change>& Changes()
{
    static const std::vector<Change> changes = {
        {"Type", [](Element& e, Element*) { e.Set("Type", "Changed"); return true; }},
        {"Color", [](Element& e, Element*) { e.Set("Color", "0 1 0"); return true; }},
        {"Type and Color", [](Element& e, Element*) { e.Set("Type", "T"); e.Set("Color", "C"); return true; }},
        {"element name", [](Element& e, Element*) { e.name = "mesh"; return true; }},
        {"Name, not compared", [](Element& e, Element*) { e.Set("Name", "other"); return true; }},
        {"Name becomes view_objects", [](Element& e, Element*) { e.Set("Name", "view_objects"); return true; }},
        {"other attribute, not compared", [](Element& e, Element*) { e.Set("Corners", "9"); return true; }},
        {"text, not compared", [](Element& e, Element*) { e.text = "some <text>"; return true; }},
        {"id",
         [](Element& e, Element*) {
             // Later siblings move up with it, so the ids stay ascending.
             e.id += 100000;
             return true;
         }},
        {"extra child",
         [](Element& e, Element*) {
             // Make leaves the id at 0, which would sort before its siblings, so the next line
             // gives it one far above the ids that Scene hands out.
             e.children.push_back(Make("face", {{"Type", "Extra"}}));
             e.children.back().id = 900000;
             return true;
         }},
        {"child removed",
         [](Element& e, Element*) {
             // A leaf has nothing to remove, and false tells the caller to skip this combination
             // rather than compare an unchanged copy.
             if (e.children.empty())
                 return false;
             e.children.pop_back();
             return true;
         }},
        {"removed from its parent",
         [](Element& e, Element* parent) {
             // The root has no parent to be removed from.
             if (parent == nullptr)
                 return false;
             // Finds the element by address, not by value, since two faces of a body can have
             // equal contents.
             for (auto child = parent->children.begin(); child != parent->children.end(); ++child) {
                 if (&*child == &e) {
                     // Erasing shifts the later siblings down, so the reference e no longer names
                     // the removed element. The function returns at once and must not touch e
                     // again.
                     parent->children.erase(child);
                     return true;
                 }
             }
             return false;
         }},
        {"Color here, and a child more in the parent",
         [](Element& e, Element* parent) {
             if (parent == nullptr)
                 return false;
             // Has to come before the push_back below: growing the parent's vector can reallocate
             // it, and e, which lives in that vector, would then dangle.
             e.Set("Color", "9 9 9");
             parent->children.push_back(Make("extra", {}));
             parent->children.back().id = 900001;
             return true;
         }},
    };
    return changes;
}

// Moves the ids after an element up with it, so that its siblings stay in ascending order.
void KeepIdsAscending(Element& element)
{
    // Starts at the second child, so the first one keeps its id and each later one is raised only
    // if it is not already above its predecessor. If the first body of Scene(4, 3) goes from 3 to
    // 100003, its next sibling goes from 7 to 100004, the one after from 11 to 100005, and so on.
    for (std::size_t child = 1; child < element.children.size(); ++child) {
        std::int64_t& id = element.children[child].id;
        id = std::max(id, element.children[child - 1].id + 1);
    }
    // Each list of siblings is put in order by itself. A raised body may end up with an id far
    // above those of its own faces, since only siblings are kept in order here.
    for (Element& child : element.children)
        KeepIdsAscending(child);
}

TEST(StreamingCompare, EachChangeAtEveryElementGivesTheDocumentsOutcome)
{
    ScratchFolder folder;
    const Element base = Scene(4, 3);
    const std::wstring basePath = folder.Write("base.xml", Text(base));
    // The unchanged pair must stream first. Otherwise every later check would fail for the same
    // reason, so the test stops here.
    ASSERT_TRUE(ExpectSameOutcomes(basePath, basePath));

    // A copy used only to count the elements, since Collect takes a tree it could change and the
    // base is const.
    Element counting = base;
    std::vector<std::pair<Element*, Element*>> all;
    Collect(counting, nullptr, all);
    const std::size_t elements = all.size();
    int compared = 0;
    for (const Change& change : Changes()) {
        for (std::size_t index = 0; index < elements; ++index) {
            // Each combination starts from a fresh copy of the base, so edits never add up, and
            // the targets are collected again because the pointers belong to this copy alone.
            Element changed = base;
            std::vector<std::pair<Element*, Element*>> targets;
            Collect(changed, nullptr, targets);
            if (!change.apply(*targets[index].first, targets[index].second))
                continue;
            // Runs after the edit and before writing. Without it the id change would leave
            // siblings out of ascending order, a shape that the streaming comparison declines.
            KeepIdsAscending(changed);
            SCOPED_TRACE(std::string(change.name) + " at element " + std::to_string(index) + " of " +
                         std::to_string(elements));
            const std::wstring changedPath = folder.Write("changed.xml", Text(changed));
            EXPECT_TRUE(ExpectSameOutcomes(basePath, changedPath)) << "the streaming comparison declined";
            ++compared;
        }
    }
    // Guards against a table whose rows all report that they do not apply. With 23 elements, ten
    // changes apply everywhere, removing a child applies to the 7 elements that have one, and the
    // two that need a parent apply to 22 each, which gives 230 + 7 + 44 = 281 pairs.
    EXPECT_GT(compared, 0);
}

// Differences in two places: which one a comparison names depends on where each lies.
TEST(StreamingCompare, AParentsChildCountOutranksDifferencesAmongItsChildren)
{
    ScratchFolder folder;
    const Element base = Scene(3, 3);
    const std::wstring basePath = folder.Write("base.xml", Text(base));

    Element changed = base;
    // A difference in a child that is met before the parent's extra child. The parent's count must
    // still be the one reported.
    changed.children[1].children[0].Set("Color", "early"); // first face of the first body
    changed.children[1].children.push_back(Make("face", {}));
    // The new face would otherwise have id 0 and break the ascending order after faces 4, 5 and 6.
    changed.children[1].children.back().id = 800000;
    // Copied before the next line, so this variant has the face and child differences of the first
    // body but not the changed Type of the second. It then gets a difference higher up, in the
    // root's own child count.
    Element deeper = changed;
    changed.children[2].Set("Type", "later"); // the next body: after the walk has stopped
    // The root now has 7 children against 6. This count outranks the one inside the first body,
    // which moves the reported ids from 3,3 to 1,1.
    deeper.children.push_back(Make("body", {}));
    deeper.children.back().id = 800001;

    for (const Element* variant : {&changed, &deeper}) {
        const std::wstring path = folder.Write("changed.xml", Text(*variant));
        EXPECT_TRUE(ExpectSameOutcomes(basePath, path));
        const std::optional<Outcome> streamed = Streaming(basePath, path);
        ASSERT_TRUE(streamed);
        EXPECT_EQ(streamed->message, L"Nodes have different number of children");
        // The first body has id 3 in both files and the root has id 1, and the message is the same
        // for both variants, so only the ids show which of the two counts was named.
        EXPECT_EQ(streamed->ids, variant == &changed ? "3,3" : "1,1");
    }
}

TEST(StreamingCompare, TheFixturesGiveTheDocumentsOutcomes)
{
    const QStringList names = QDir(QString::fromStdWString(FixturePath(""))).entryList({"*.xml"}, QDir::Files);
    // An empty or misplaced fixture folder would otherwise run no comparison and pass.
    ASSERT_FALSE(names.isEmpty());
    for (const QString& first : names) {
        // Every ordered pair, each file with itself included. The result is not checked here
        // because a fixture may lie outside the streamed shape; only agreement with the documents
        // is required.
        for (const QString& second : names)
            ExpectSameOutcomes(FixturePath(first.toStdString()), FixturePath(second.toStdString()));
    }
    // Pins one pair that must stream, so the loop above cannot pass with every fixture declined.
    EXPECT_TRUE(ExpectSameOutcomes(FixturePath("base.xml"), FixturePath("different_color.xml")));
}

// Files the streaming comparison declines, paired with an ordinary report: the documents then
// answer, or fail with the parser's message and position.
TEST(StreamingCompare, FilesOutsideTheShapeAreLeftToTheDocuments)
{
    ScratchFolder folder;
    const Element base = Scene(3, 2);
    const QByteArray baseText = Text(base);
    const std::wstring basePath = folder.Write("base.xml", baseText);

    Element earlyDifference = base;
    // A difference near the start, to be combined with a damaged end. A comparison that answered
    // on meeting the difference would miss that the documents fail on this file, so the rest must
    // be read before a verdict is given.
    earlyDifference.children[1].Set("Color", "early");
    const QByteArray earlyText = Text(earlyDifference);
    Element reordered = base;
    // Swapping the first two bodies puts id 6 before id 3, so the root's children are no longer in
    // ascending order.
    std::swap(reordered.children[1], reordered.children[2]);
    Element duplicate = base;
    // Both faces of the second body now have id 7.
    duplicate.children[2].children[1].id = duplicate.children[2].children[0].id;
    Element withoutId = base;
    // The -1 is only a mark to search for: the row below replaces it in the written text with a
    // letter, which the integer id field could not hold.
    withoutId.children[1].children[0].id = -1;
    Element deep = Make("scene", {});
    Element* innermost = &deep;
    // Adds kMaxReportDepth groups below the scene, one inside the other, which makes one level
    // more than that number. Each vector receives a single child, so the pointer to the innermost
    // element stays valid while the chain grows.
    for (int level = 1; level <= kMaxReportDepth; ++level) {
        innermost->children.push_back(Make("group", {}));
        innermost = &innermost->children.back();
    }
    std::int64_t next = 1;
    // Numbers the chain from 1 downwards by following the only child of each level until there is
    // none.
    for (Element* at = &deep; at != nullptr; at = at->children.empty() ? nullptr : &at->children.back())
        at->id = next++;

    // Cuts the attribute out of the finished text, because Write always emits one. The closing
    // quote is part of the search, so id 4 cannot match the beginning of a longer number.
    QByteArray missingId = baseText;
    missingId.replace("ElementID=\"" + QByteArray::number(static_cast<qlonglong>(base.children[1].children[0].id)) +
                          "\"",
                      "");
    // The line feed is spliced in after writing, since Escaped would have turned it into a
    // character reference.
    QByteArray newlineInValue = baseText;
    newlineInValue.replace("Type=\"Camera\"", "Type=\"Cam\nera\"");
    QByteArray tabInValue = baseText;
    tabInValue.replace("Type=\"Camera\"", "Type=\"Cam\tera\"");

    const struct {
        const char* name;
        // The rows are built by editing the finished text, and QByteArray's replace changes every
        // occurrence, so each search text must be specific enough. Text with a NUL byte needs an
        // explicit length, such as 7 for Cam, NUL and era, because a plain literal would end at
        // the NUL.
        QByteArray text;
    } rows[] = {
        {"cut short at the start", baseText.left(10)},
        {"cut short in the middle", baseText.left(baseText.size() / 2)},
        {"cut short before the last end tag", baseText.left(baseText.size() - 3)},
        {"an early difference and a cut end", earlyText.left(earlyText.size() - 3)},
        {"an early difference and a broken end", earlyText + "<trailing/>"},
        {"empty", QByteArray()},
        {"children reordered", Text(reordered)},
        {"duplicate sibling ids", Text(duplicate)},
        {"an id that is not a number", Text(withoutId).replace("ElementID=\"-1\"", "ElementID=\"x\"")},
        {"an element without an id", missingId},
        {"a line feed inside an attribute value", newlineInValue},
        {"a tab inside an attribute value", tabInValue},
        {"a carriage return inside an attribute value", QByteArray(newlineInValue).replace('\n', '\r')},
        // The DOM's parser keeps only the low 16 bits of these.
        {"a character reference beyond U+FFFF", QByteArray(baseText).replace("Camera\"", "Cam&#x10FFFF;\"")},
        {"a decimal reference beyond U+FFFF", QByteArray(baseText).replace("Camera\"", "&#128512;\"")},
        {"a processing instruction", Text(base, "<!DOCTYPE scene>\n<?style sheet?>\n")},
        {"a CDATA section", QByteArray(baseText).replace("<camera", "<![CDATA[x]]><camera")},
        {"an internal subset", Text(base, "<!DOCTYPE scene [<!ENTITY e \"v\">]>\n")},
        {"an entity of the internal subset",
         QByteArray(Text(base, "<!DOCTYPE scene [<!ENTITY e \"v\">]>\n")).replace("Camera\"", "&e;\"")},
        {"an undeclared entity", QByteArray(baseText).replace("Camera\"", "&e;\"")},
        {"an external DTD", Text(base, "<!DOCTYPE scene SYSTEM \"scene.dtd\">\n")},
        {"declared as Latin-1", Text(base, "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE scene>\n")},
        {"a byte order mark", Text(base, "\xEF\xBB\xBF<!DOCTYPE scene>\n")},
        {"bytes that are not UTF-8", QByteArray(baseText).replace("Camera", "Cam\xFF\xFE")},
        {"a NUL byte", QByteArray(baseText).replace("Camera", QByteArray("Cam\0era", 7))},
        {"UTF-16", QByteArray(reinterpret_cast<const char*>(QString::fromUtf8(baseText).utf16()),
                              baseText.size() * 2)},
        {"nested deeper than a restore accepts", Text(deep)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = folder.Write("outside.xml", row.text);
        // The base is well formed and streams with itself, so a declined pair is due to the row's
        // file. The call also checks that the tables give the documents' answer or failure.
        EXPECT_FALSE(ExpectSameOutcomes(basePath, path)) << "the streaming comparison answered";
    }

    // Skipped subtrees are read through too, and declined when they are out of shape.
    QByteArray brokenInSkipped = baseText;
    // Puts a mismatched end tag inside view_objects, whose contents take no part in the
    // comparison.
    brokenInSkipped.replace("<axes", "<axes>x</grid><axes");
    EXPECT_FALSE(ExpectSameOutcomes(basePath, folder.Write("skipped.xml", brokenInSkipped)));
    // A file that cannot be opened is left to the restore, which fails in its own words.
    EXPECT_FALSE(ExpectSameOutcomes(basePath, folder.Path("missing.xml")));
}

// What the streaming comparison accepts that a view does not write: comments, text, character
// references, an XML declaration naming UTF-8, and no DOCTYPE at all.
TEST(StreamingCompare, HarmlessVariationsStayOnTheStreamingPath)
{
    ScratchFolder folder;
    Element base = Scene(2, 2);
    // The literal is split after the two bytes of the u with umlaut because the letter d is a
    // hexadecimal digit and would be read as part of the escape. The value also holds every
    // character that Escaped rewrites.
    base.children[1].Set("Color", "r\xC3\xBC" "d & <b> \"q\" \n");
    const std::wstring basePath = folder.Write("base.xml", Text(base));
    Element changed = base;
    // A three-byte and a four-byte sequence in a compared attribute. Most rows below carry this
    // difference, so the verdict comes with a message that contains decoded text, not just with
    // equality.
    changed.children[1].children[1].Set("Type", "\xE7\xBB\xBF \xF0\x9F\x9F\xA2");
    const QByteArray changedText = Text(changed);

    const struct {
        const char* name;
        // Replacing the line ends touches only the breaks between tags, since the line feed in the
        // Color was written as a reference.
        QByteArray text;
    } rows[] = {
        {"the same", Text(base)},
        {"a non-ASCII Type", changedText},
        {"comments", QByteArray(changedText).replace("<camera", "<!-- a comment --><camera")},
        {"character references", QByteArray(changedText).replace("Camera", "C&#97;m&#x65;ra&#xFFFD;&#65533;&#x0000000062;")},
        {"an XML declaration", Text(changed, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!DOCTYPE scene>\n")},
        {"no DOCTYPE", Text(changed, "")},
        {"Windows line ends", QByteArray(changedText).replace("\n", "\r\n")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(ExpectSameOutcomes(basePath, folder.Write("variant.xml", row.text)))
            << "the streaming comparison declined";
    }
}

// The tokenizer's own edges, each against the ordinary report: whether the streaming comparison
// answers, and, either way, that the tables and the streaming comparison answer as the documents.
TEST(StreamingCompare, TheTokenizersEdgesGiveTheDocumentsOutcomes)
{
    ScratchFolder folder;
    Element base = Scene(2, 2);
    base.children[1].Set("Color", "gr\xC3\xBCn \xE7\xBB\xBF \xF0\x9F\x9F\xA2 & <b>");
    const QByteArray baseText = Text(base);
    const std::wstring basePath = folder.Write("base.xml", baseText);
    // Works on a copy, so every row starts from the same text, and replaces every occurrence of
    // the search text. Type="Camera" and <camera each occur once in the scene.
    const auto replaced = [&](const char* from, const QByteArray& to) { return QByteArray(baseText).replace(from, to); };

    const struct {
        const char* name;
        QByteArray text;
        // Whether both orders must be answered while streaming. It says nothing about the verdict,
        // which is checked against the documents in either case.
        bool streamed;
    } rows[] = {
        {"single quotes", replaced("Type=\"Camera\"", "Type='Camera'"), true},
        {"a double quote inside single quotes", replaced("Type=\"Camera\"", "Type='Cam\"era'"), true},
        {"every escape in a compared value",
         replaced("Type=\"Camera\"", "Type=\"&lt;&gt;&amp;&apos;&quot;&#65;&#x42;&#xa;&#9;&#xD;&#xE000;\""), true},
        {"a > in a value", replaced("Type=\"Camera\"", "Type=\"Cam>era\""), true},
        {"a > in text", replaced("<camera", "a > b<camera"), true},
        {"spaces, tabs and line ends inside tags",
         replaced("<camera ElementID=\"2\" Name", "<camera\n\tElementID =\r\n '2'  Name"), true},
        {"space before the end of tags", QByteArray(baseText).replace("</scene>", "</scene \n>").replace("/>", " />"), true},
        {"a comment with single dashes", replaced("<camera", "<!-- a - b --><camera"), true},
        {"a comment after the root", baseText + "<!-- done -->\n", true},
        {"an empty comment", replaced("<camera", "<!----><camera"), true},
        {"two dashes inside a comment", replaced("<camera", "<!-- a -- b --><camera"), false},
        {"a comment ending in three dashes", replaced("<camera", "<!-- a ---><camera"), false},
        {"a comment never closed", replaced("<camera", "<!-- a <camera"), false},
        {"spaces in the DOCTYPE", Text(base, "<!DOCTYPE \t scene \n>\n"), true},
        {"a DOCTYPE naming another element", Text(base, "<!DOCTYPE view>\n"), true},
        {"a DOCTYPE without a name", Text(base, "<!DOCTYPE >\n"), false},
        {"two DOCTYPEs", Text(base, "<!DOCTYPE scene>\n<!DOCTYPE scene>\n"), false},
        {"a DOCTYPE after the root", baseText + "<!DOCTYPE scene>\n", false},
        {"a public identifier", Text(base, "<!DOCTYPE scene PUBLIC \"-//K//x\" \"s.dtd\">\n"), false},
        {"an XML declaration in single quotes", Text(base, "<?xml version='1.0' encoding='UTF-8'?>\n"), true},
        {"an XML declaration without an encoding", Text(base, "<?xml version=\"1.0\" ?>\n"), true},
        {"an XML declaration of version 1.1", Text(base, "<?xml version=\"1.1\"?>\n"), false},
        {"a standalone declaration", Text(base, "<?xml version=\"1.0\" standalone=\"yes\"?>\n"), false},
        {"an XML declaration after white space", Text(base, " <?xml version=\"1.0\"?>\n"), false},
        {"a lone continuation byte", replaced("Camera", "Cam\x80" "era"), false},
        {"an overlong sequence", replaced("Camera", "Cam\xC0\xAF" "era"), false},
        {"an encoded surrogate", replaced("Camera", "Cam\xED\xA0\x80" "era"), false},
        {"a sequence cut short", replaced("Camera", "Cam\xE7\xBB"), false},
        {"U+FFFE", replaced("Camera", "Cam\xEF\xBF\xBE"), false},
        {"beyond U+10FFFF", replaced("Camera", "Cam\xF4\x90\x80\x80"), false},
        {"bad UTF-8 in text", replaced("<camera", "\xC3<camera"), false},
        {"bad UTF-8 in a comment", replaced("<camera", "<!-- \xFF --><camera"), false},
        {"a NUL byte in text", replaced("<camera", QByteArray("\0<camera", 8)), false},
        {"a reference to NUL", replaced("Camera", "Cam&#0;"), false},
        {"a reference to a surrogate", replaced("Camera", "Cam&#xD800;"), false},
        {"a reference without digits", replaced("Camera", "Cam&#x;"), false},
        {"a bare ampersand", replaced("Camera", "Cam & era"), false},
        {"a < in a value", replaced("Camera", "Cam<era"), false},
        {"]]> in text", replaced("<camera", "]]><camera"), false},
        {"a repeated attribute", replaced("Type=\"Camera\"", "Type=\"Camera\" Type=\"Lens\""), false},
        {"attributes without space between", replaced("\" Type=\"Camera\"", "\"Type=\"Camera\""), false},
        {"an attribute without a value", replaced("Type=\"Camera\"", "Type"), false},
        {"an unquoted value", replaced("Type=\"Camera\"", "Type=Camera"), false},
        {"a mismatched end tag", replaced("</scene>", "</scena>"), false},
        {"an end tag with attributes", replaced("</scene>", "</scene x=\"1\">"), false},
        {"a second root", baseText + "<scene ElementID=\"1\"/>\n", false},
        {"text after the root", baseText + "x\n", false},
        {"a prefixed name", replaced("<camera", "<k:camera").replace("Type=\"Camera\"/>", "Type=\"Camera\"></k:camera>"),
         false},
        {"an id with a plus sign", replaced("ElementID=\"2\"", "ElementID=\"+2\""), false},
        {"an id beyond an int", replaced("ElementID=\"2\"", "ElementID=\"2147483648\""), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = folder.Write("edge.xml", row.text);
        // An equality, not a plain expectation of true, so a row fails as well when a file that
        // should be declined starts to be answered.
        EXPECT_EQ(ExpectSameOutcomes(basePath, path), row.streamed);
    }
}

// Every prefix of a report, as a file cut short anywhere would be, against the whole report.
TEST(StreamingCompare, AReportCutShortAnywhereGivesTheDocumentsOutcome)
{
    ScratchFolder folder;
    Element base = Scene(1, 1);
    // Gives the report a three-byte sequence and an escaped ampersand, so some of the cuts fall
    // inside a character and some inside a reference.
    base.children[1].Set("Color", "\xE7\xBB\xBF &");
    const QByteArray text = Text(base, "<?xml version=\"1.0\"?>\n<!DOCTYPE scene>\n<!-- k -->\n");
    const std::wstring basePath = folder.Write("base.xml", text);
    // The last end tag and its line end.
    const int whole = text.size() - 2;
    // The text ends with the root's end tag and a line feed. Cut to size - 2 bytes it lacks the
    // closing bracket, while at size - 1 it lacks only the line feed and is complete. So of all
    // the lengths tried, from the empty file up, only the last one may be answered.
    for (int length = 0; length < text.size(); ++length) {
        SCOPED_TRACE("the first " + std::to_string(length) + " bytes");
        const bool answered = ExpectSameOutcomes(basePath, folder.Write("cut.xml", text.left(length)));
        EXPECT_EQ(answered, length > whole);
    }
}

// The file is read in blocks of kStreamingBlockBytes: each piece of markup placed across the
// first block's end, and a piece longer than a block, read as in one piece.
TEST(StreamingCompare, MarkupAcrossTheEdgeOfABlockReadsAsInOnePiece)
{
    ScratchFolder folder;
    Element base = Scene(2, 2);
    base.children[1].Set("Color", "gr\xC3\xBCn \xE7\xBB\xBF \xF0\x9F\x9F\xA2 & a>b");
    Element changed = base;
    // The only difference lies in the second body, after the markers, so a misread at the edge
    // would show up as another outcome.
    changed.children[2].Set("Color", "0 & 1");
    const QByteArray changedText = Text(changed);
    const std::wstring basePath = folder.Write("base.xml", Text(base));

    // White space in the root, before everything else, puts byte `offset` of the marker at the
    // block's end.
    const QByteArray rootTag = "<scene ElementID=\"1\">";
    // Returns the text with enough spaces after the root tag to make the given byte of the
    // marker's first occurrence the first byte of the second block. The marker must come after the
    // root tag, and its byte must lie within the first block before padding. For <camera, found at
    // byte 40, offset 6 gives a padding of the block size less 46, which moves that byte exactly
    // to the edge.
    const auto placed = [&](const QByteArray& text, const QByteArray& marker, int offset) {
        const int at = text.indexOf(marker);
        // A marker that is not in the text would give -1 and a padding that places nothing, so a
        // misspelt marker is reported.
        EXPECT_GE(at, 0) << marker.constData();
        const int insertAt = text.indexOf(rootTag) + rootTag.size();
        const int padding = static_cast<int>(Kova::DebugScriptCommands::kStreamingBlockBytes) - (at + offset);
        return QByteArray(text).insert(insertAt, QByteArray(padding, ' '));
    };
    // The bytes of each marker placed at the edge: inside names, values and references, and
    // between the bytes of each UTF-8 sequence.
    const struct {
        const char* marker;
        // The number of the marker's bytes that stay in the first block. 0 starts the marker with
        // the second block, and 1 leaves a single byte behind.
        std::vector<int> offsets;
    } markers[] = {
        {"<camera", {0, 1, 6}},
        {"ElementID=\"2\"", {9, 10, 11, 12}},
        {"\xC3\xBC", {1}},
        {"\xE7\xBB\xBF", {1, 2}},
        {"\xF0\x9F\x9F\xA2", {1, 2, 3}},
        {"&amp;", {1, 4}},
        {"a&gt;b", {1, 5}},
        {"</body>", {1, 2, 6}},
        {"/>", {1}},
    };
    for (const auto& [marker, offsets] : markers) {
        for (const int offset : offsets) {
            SCOPED_TRACE(std::string(marker) + " with byte " + std::to_string(offset) + " at the edge");
            EXPECT_TRUE(ExpectSameOutcomes(basePath, folder.Write("placed.xml", placed(changedText, marker, offset))));
        }
    }
    // The first comment has two dashes in its middle and must be declined; the second has one and
    // must stream. An edge between dashes must not make the reader lose count of them.
    for (const QByteArray& comment : {QByteArray("<!-- -- -->"), QByteArray("<!-- - -->")}) {
        SCOPED_TRACE(comment.constData());
        const QByteArray text = QByteArray(changedText).replace("<camera", comment + "<camera");
        // The edge falls after the opening bracket, before the first dash in the middle, and
        // between the two dashes of the closing mark. The lengths are 11 and 10 bytes, so the
        // comparison with 10 below picks out the comment that must stream.
        for (const int offset : {1, 5, comment.size() - 2})
            EXPECT_EQ(ExpectSameOutcomes(basePath, folder.Write("placed.xml", placed(text, comment, offset))),
                      comment.size() == 10);
    }

    // A value three blocks long makes the buffer grow.
    const QByteArray longValue(3 * static_cast<int>(Kova::DebugScriptCommands::kStreamingBlockBytes), 'x');
    // The long value belongs to the camera, ahead of the changed Color, so the reader has to get
    // through it to reach the difference.
    EXPECT_TRUE(ExpectSameOutcomes(basePath, folder.Write("long.xml", QByteArray(changedText).replace(
                                                                           "Type=\"Camera\"", "Type=\"Camera\" Notes=\"" + longValue + "\""))));
}

// What only the restoring path meets: the tables fail with the restore's texts and positions, and
// answer as the documents for what the DOM's parser accepts and the streaming comparison
// declines (repeated attributes, elements from entities, unsorted and repeated ids).
TEST(StreamingCompare, TablesFailAndAnswerAsTheDocuments)
{
    ScratchFolder folder;
    const Element base = Scene(2, 2);
    const QByteArray baseText = Text(base);
    const std::wstring basePath = folder.Write("base.xml", baseText);
    // An entity whose replacement is a whole element, so the parsed tree holds a face that is not
    // in the markup of the root.
    const QByteArray subset = "<!DOCTYPE scene [<!ENTITY face \"<face ElementID='50' Type='Entity'/>\">]>\n";
    QByteArray manyReferences;
    // With the 4000 characters of the entity below, 20000 references expand to 80 million
    // characters from a file of under 100 kilobytes.
    for (int i = 0; i < 20000; ++i)
        manyReferences += "&e;";
    // The entity stands for a start tag alone, so each of the 300 references opens one more level
    // and nothing closes them. The row expects the nesting message, so the depth has to be noticed
    // before the end tag of the scene is met.
    QByteArray deepEntity = "<!DOCTYPE scene [<!ENTITY o \"<g ElementID='9'>\">]>\n<scene ElementID=\"1\">";
    for (int i = 0; i < 300; ++i)
        deepEntity += "&o;";

    const struct {
        const char* name;
        QByteArray text;
        const char* failure; // the start of the failure text, or null for an answer
    } rows[] = {
        {"malformed", QByteArray(baseText).replace("</body>", "</bod>"), "tag mismatch at line"},
        {"cut short", baseText.left(baseText.size() / 2), "unexpected end of file at line"},
        {"an entity expanding too far",
         "<!DOCTYPE scene [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>\n<scene ElementID=\"1\" Type=\"" +
             manyReferences + "\"/>\n",
         "could not restore report: its entities expand to more than"},
        {"an entity nesting too deep", deepEntity + "</scene>\n", "could not restore report: its elements are nested"},
        {"a repeated attribute", QByteArray(baseText).replace("Type=\"Camera\"", "Type=\"Lens\" Type=\"Camera\""), nullptr},
        {"a repeated attribute that differs", QByteArray(baseText).replace("Type=\"Camera\"", "Type=\"Camera\" Type=\"Lens\""),
         nullptr},
        {"an element from an entity", Text(base, subset.toStdString()).replace("<camera", "&face;<camera"), nullptr},
        {"children out of order and repeated ids",
         QByteArray(baseText).replace("<camera", "<extra ElementID=\"3\" Type=\"x\"/><extra ElementID=\"1\"/><camera"),
         nullptr},
        {"an id with spaces and a sign", QByteArray(baseText).replace("ElementID=\"2\"", "ElementID=\" +2 \""), nullptr},
        {"a prefixed name", QByteArray(baseText).replace("<camera", "<k:camera").replace("Type=\"Camera\"/>", "Type=\"Camera\"></k:camera>"),
         nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::wstring path = folder.Write("restored.xml", row.text);
        // A file that fails must do so with the same text as either report, and one that is
        // accepted must give the documents' outcome in both roles.
        for (const auto& [report1, report2] : {std::pair(basePath, path), std::pair(path, basePath)}) {
            const Outcome tables = ThroughTables(report1, report2);
            EXPECT_EQ(tables, ThroughDocuments(report1, report2));
            // A search limited to position 0 is a test for a prefix. The line and column that
            // follow are not spelt out here but are covered by the equality with the documents
            // just above.
            if (row.failure != nullptr)
                EXPECT_EQ(tables.failure.rfind(row.failure, 0), 0u) << tables.failure;
            else
                EXPECT_EQ(tables.failure, "");
        }
    }
    // A file that cannot be read fails with the restore's words.
    EXPECT_EQ(ThroughTables(basePath, folder.Path("missing.xml")).failure, "could not restore report");
}

// Through the command: a pair it compares while reading and the same pair with a processing
// instruction on top, which it must restore, fail with the same text.
TEST(StreamingCompare, TheCommandFailsWithTheSameTextOnEitherPath)
{
    ScratchFolder folder;
    Element base = Scene(3, 2);
    const std::wstring basePath = folder.Write("base.xml", Text(base));
    Element changed = base;
    // The second body, which has id 6 in Scene(3, 2) and the Color 0.5 0.5 1 before the change.
    changed.children[2].Set("Color", "gr\xC3\xBCn \xE7\xBB\xBF");
    const QByteArray changedText = Text(changed);
    const std::wstring streamedPath = folder.Write("streamed.xml", changedText);
    const std::wstring restoredPath = folder.Write("restored.xml", "<?kova restored?>\n" + changedText);
    // These two make sure that the files really take different paths. If both streamed or both
    // were restored, the equal texts below would prove nothing about the other path.
    ASSERT_TRUE(Streaming(basePath, streamedPath));
    ASSERT_FALSE(Streaming(basePath, restoredPath));

    CommandRuntime runtime;
    runtime.AddModule(CreateAndInitDebugScriptStrongCommands());
    // The command reports a difference by throwing, so the text is taken from the exception. A
    // call that returns yields a fixed text, which then shows up in the failed comparison.
    const auto failureOf = [&](const std::wstring& highlighted) {
        try {
            runtime.Invoke("Debug", "CompareSceneGraphReport",
                           {WeakValue::FromString(basePath), WeakValue::FromString(highlighted)});
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
        return std::string("no failure");
    };
    // The text keeps only the low byte of each UTF-16 unit: U+00FC comes out as FC and U+7EFF as
    // FF. Both paths must give these same bytes.
    const std::string expected = "Nodes have different Color. Report 1 node has Color: 0.5 0.5 1. Report 2 node has "
                                 "Color: gr\xFCn \xFF, the two reports don't match at Element IDs: 6,6 in Report 2 "
                                 "and Report 1 respectively.";
    EXPECT_EQ(failureOf(streamedPath), expected);
    EXPECT_EQ(failureOf(restoredPath), expected);
    // Equal reports make the command return true instead of throwing.
    EXPECT_TRUE(runtime.Invoke("Debug", "CompareSceneGraphReport",
                               {WeakValue::FromString(basePath), WeakValue::FromString(basePath)})
                    ->AsBool());
}

} // namespace
