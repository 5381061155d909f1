// A report streamed to its file as the view writes it: byte for byte what the DOM's save writes
// of the same calls, under any hash seed, with the same failures and no file left behind.

#include "ReportTestSupport.h"

#include "report/DocumentText.h"
#include "report/QtXmlReport.h"
#include "report/StreamingXmlReport.h"
#include "tests/support/QtSavedBytes.h"

#include <QDomDocument>
#include <QHash>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <variant>
#include <vector>

using Kova::DebugScriptCommands::kMaxReportDepth;
using Kova::DebugScriptCommands::QtXmlReport;
using Kova::DebugScriptCommands::StreamingXmlReport;
using KovaReportTest::FailureText;
using KovaReportTest::FixturePath;
using KovaReportTest::ReadBytes;
using KovaReportTest::ScratchFolder;
using Outcome = StreamingXmlReport::Outcome;

namespace {

// One call a view makes on a report.
struct Call {
    enum Kind { Start, End, Open, Close, Bool, Unsigned, Wide, Double, Comment, Text };
    Call(Kind kind_, std::string name_ = {}, std::wstring text_ = {}, std::uint64_t number_ = 0, double real_ = 0)
        : kind(kind_), name(std::move(name_)), text(std::move(text_)), number(number_), real(real_)
    {
    }
    Kind kind;
    std::string name;
    std::wstring text;
    std::uint64_t number = 0;
    double real = 0;
};
using Calls = std::vector<Call>;

void Replay(const Calls& calls, ZELVizCore::AReport& report)
{
    for (const Call& call : calls) {
        switch (call.kind) {
        case Call::Start: report.StartReport(call.name); break;
        case Call::End: report.EndReport(); break;
        case Call::Open: report.OpenElement(call.name); break;
        case Call::Close: report.CloseElement(); break;
        case Call::Bool: report.SetAttribute(call.name, call.number != 0); break;
        case Call::Unsigned: report.SetAttribute(call.name, call.number); break;
        case Call::Wide: report.SetAttribute(call.name, call.text); break;
        case Call::Double: report.SetAttribute(call.name, call.real); break;
        case Call::Comment: report.AddComment(call.text); break;
        case Call::Text: report.AddText(call.text); break;
        }
    }
}

// What the DOM's save and the streamed save make of the same calls.
struct Saves {
    bool domSaved = false;
    QByteArray dom;
    Outcome outcome = Outcome::NotSaved;
    QByteArray streamed;
    // The same made as text: the document's ToText, and the streamed report's in memory.
    std::wstring domText;
    Outcome textOutcome = Outcome::NotSaved;
    std::wstring streamedText;
};

Saves SaveBothWays(const Calls& calls, const ScratchFolder& folder)
{
    Saves saves;
    const std::wstring domPath = folder.Path("dom.xml");
    const std::wstring streamedPath = folder.Path("streamed.xml");
    {
        QtXmlReport report;
        Replay(calls, report);
        saves.domSaved = report.SaveTo(domPath);
        saves.dom = ReadBytes(domPath);
        saves.domText = report.ToText();
    }
    {
        StreamingXmlReport report;
        Replay(calls, report);
        saves.textOutcome = report.Finish();
        saves.streamedText = report.ToText();
    }
    {
        StreamingXmlReport report(streamedPath);
        Replay(calls, report);
        saves.outcome = report.Finish();
        saves.streamed = ReadBytes(streamedPath);
    }
    QFile::remove(QString::fromStdWString(domPath));
    QFile::remove(QString::fromStdWString(streamedPath));
    return saves;
}

// The calls a view would make to write the file's elements, attributes (in the file's order),
// comments and text.
Calls CallsOf(const QByteArray& bytes)
{
    Calls calls;
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            calls.push_back({depth++ == 0 ? Call::Start : Call::Open, reader.name().toString().toStdString()});
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                calls.push_back({Call::Wide, attribute.name().toString().toStdString(),
                                 attribute.value().toString().toStdWString()});
            break;
        case QXmlStreamReader::EndElement:
            calls.push_back({--depth == 0 ? Call::End : Call::Close});
            break;
        case QXmlStreamReader::Comment:
            calls.push_back({Call::Comment, {}, reader.text().toString().toStdWString()});
            break;
        case QXmlStreamReader::Characters:
            if (!reader.isWhitespace())
                calls.push_back({Call::Text, {}, reader.text().toString().toStdWString()});
            break;
        default:
            break;
        }
    }
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return calls;
}

// Names and texts that Qt's writer treats specially, or that a careless writer would.
const std::vector<std::string> kNames = {
    "body", "face", "Name", "Type", "Color", "Id", "x", "a-b.c_d", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD",
    "\xF0\x9F\x98\x80", "q\"uote", "lt<gt>", "amp&", "sp ace", "\x01\x1F",
    // Broken UTF-8 and a byte-order mark: the DOM holds what QString::fromUtf8 makes of them.
    "bad\xFF\xFEutf8", "\xEF\xBB\xBF" "bom", "\xED\xA0\x80surrogate",
};
const std::vector<std::wstring> kTexts = {
    L"", L"plain", L"red", L"<&>\"'", L"]]>", L"]]]>", L"]>", L"a]]b>", L"\r\n\t", L"line\nbreak",
    L"\u00E9\u4E2D\U0001F600", L"\x01\x1F\x7F", L"-", L"--", L"ends-", L"\uFFFD\uFFFE", std::wstring(1, L'\0') + L"nul",
};

// Random calls a view could make: nesting, every kind of attribute, replaced attributes, comments
// and text, hostile names and texts.
Calls RandomCalls(unsigned seed, int elements)
{
    std::mt19937 random(seed);
    const auto pick = [&](std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random); };
    const auto chance = [&](int percent) { return static_cast<int>(pick(100)) < percent; };
    Calls calls{{Call::Start, kNames[pick(kNames.size())]}};
    int depth = 1;
    // Whether each open element has a child yet: attributes go only to one that has none.
    std::vector<bool> hasChild{false};
    for (int opened = 1; opened < elements;) {
        const std::size_t what = pick(10);
        if (what < 3 && depth < 8) {
            hasChild.back() = true;
            hasChild.push_back(false);
            calls.push_back({Call::Open, kNames[pick(kNames.size())]});
            ++depth;
            ++opened;
            // Attributes right after the open, as views set them; names repeat now and then.
            for (std::size_t count = pick(6); count > 0; --count) {
                // An empty name too: the DOM takes it for an attribute, not for an element.
                Call attribute{static_cast<Call::Kind>(Call::Bool + pick(4)),
                               chance(3) ? std::string() : kNames[pick(chance(70) ? 6 : kNames.size())]};
                attribute.text = kTexts[pick(kTexts.size())];
                attribute.number = chance(20) ? UINT64_MAX : random();
                attribute.real = chance(20) ? 1.25e6 * (random() % 7) : (static_cast<double>(random()) - 2e9) / 1e4;
                calls.push_back(attribute);
            }
        } else if (what < 6 && depth > 1) {
            calls.push_back({Call::Close});
            hasChild.pop_back();
            --depth;
        } else if (what < 7) {
            calls.push_back({Call::Comment, {}, kTexts[pick(kTexts.size())]});
            hasChild.back() = true;
        } else if (what < 8) {
            calls.push_back({Call::Text, {}, kTexts[pick(kTexts.size())]});
            hasChild.back() = true;
        } else if (!hasChild.back()) {
            calls.push_back({Call::Wide, kNames[pick(4)], kTexts[pick(kTexts.size())]});
        }
    }
    // Most reports are ended properly; some are left open, as a careless view leaves them.
    if (chance(85)) {
        for (; depth > 1; --depth)
            calls.push_back({Call::Close});
        calls.push_back({Call::End});
    }
    return calls;
}

// The scene a view writes: bodies with faces, attributes in the view's order.
Calls SceneCalls(int elements)
{
    Calls calls{{Call::Start, "scene"}};
    int opened = 1;
    for (std::uint64_t body = 1; opened < elements; ++body) {
        calls.push_back({Call::Open, "body"});
        calls.push_back({Call::Wide, "Name", L"body " + std::to_wstring(body)});
        calls.push_back({Call::Wide, "Type", L"Body"});
        calls.push_back({Call::Wide, "Color", L"0.8 0.2 0.2"});
        calls.push_back({Call::Unsigned, "Id", {}, body});
        calls.push_back({Call::Bool, "Visible", {}, body % 3});
        ++opened;
        for (std::uint64_t face = 1; face <= 20 && opened < elements; ++face, ++opened) {
            calls.push_back({Call::Open, "face"});
            calls.push_back({Call::Wide, "Type", face % 2 ? L"Triangle" : L"Quad"});
            calls.push_back({Call::Unsigned, "Id", {}, face});
            calls.push_back({Call::Double, "Area", {}, 0, 0.125 * static_cast<double>(face)});
            calls.push_back({Call::Close});
        }
        calls.push_back({Call::Close});
    }
    calls.push_back({Call::End});
    return calls;
}

// Runs each test under the process's own hash seed and under fixed ones, so that the attribute
// order is worked out under more than one.
class StreamingSave : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        m_seed = qGlobalQHashSeed();
        if (GetParam() >= 0)
            qSetGlobalQHashSeed(GetParam());
    }
    void TearDown() override { qSetGlobalQHashSeed(m_seed); }

    void ExpectSameSave(const Calls& calls, const std::string& what, Outcome expected = Outcome::Saved)
    {
        const Saves saves = SaveBothWays(calls, m_folder);
        EXPECT_EQ(saves.outcome, expected) << what;
        if (saves.outcome == Outcome::Saved) {
            EXPECT_TRUE(saves.domSaved) << what;
            EXPECT_EQ(saves.streamed.toStdString(), saves.dom.toStdString()) << what;
        } else {
            EXPECT_TRUE(saves.streamed.isNull()) << what << ": a file was left";
        }
        EXPECT_EQ(saves.textOutcome, saves.outcome) << what << ", as text";
        if (saves.textOutcome == Outcome::Saved)
            EXPECT_TRUE(saves.streamedText == saves.domText)
                << what << ", as text:\n"
                << QString::fromStdWString(saves.streamedText).toStdString() << "\nagainst\n"
                << QString::fromStdWString(saves.domText).toStdString();
        else
            EXPECT_TRUE(saves.streamedText.empty()) << what << ", as text";
    }

    ScratchFolder m_folder;

private:
    int m_seed = 0;
};

TEST_P(StreamingSave, WritesTheFixturesAsTheDocumentSaves)
{
    const char* fixtures[] = {"base.xml", "cosmetic.xml", "different_color.xml", "duplicate_id.xml",
                              "exponent_id.xml", "extra_child.xml", "non_ascii_color.xml",
                              "one_sided_attributes.xml", "reordered.xml", "view_objects_changed.xml"};
    for (const char* fixture : fixtures) {
        const Calls calls = CallsOf(ReadBytes(FixturePath(fixture)));
        ASSERT_GT(calls.size(), 2u) << fixture;
        ExpectSameSave(calls, fixture);
    }
}

TEST_P(StreamingSave, WritesHostileNamesAndTextsAsTheDocumentSaves)
{
    for (const std::string& name : kNames) {
        for (const std::wstring& text : kTexts) {
            const Calls calls = {{Call::Start, name},
                                 {Call::Wide, name, text},
                                 {Call::Wide, "", text},
                                 {Call::Comment, {}, text},
                                 {Call::Open, name},
                                 {Call::Wide, "Name", text},
                                 {Call::Text, {}, text},
                                 {Call::Open, "x"},
                                 {Call::Close},
                                 {Call::Text, {}, text},
                                 {Call::Close},
                                 {Call::Text, {}, text},
                                 {Call::End}};
            ExpectSameSave(calls, "name \"" + name + "\", text " + QString::fromStdWString(text).toStdString());
        }
    }
}

TEST_P(StreamingSave, WritesRandomReportsAsTheDocumentSaves)
{
    for (unsigned seed = 1; seed <= 300; ++seed) {
        const Calls calls = RandomCalls(seed, 2 + static_cast<int>(seed % 60));
        ExpectSameSave(calls, "random report " + std::to_string(seed));
    }
}

TEST_P(StreamingSave, WritesALargeSceneAsTheDocumentSaves)
{
    ExpectSameSave(SceneCalls(50000), "a scene of 50,000 elements");
}

// Many names on one element, set in different orders: some of them share a bucket of the hash,
// where the order they were set in decides the order written.
TEST_P(StreamingSave, WritesManyAttributesInTheOrderTheirHashGives)
{
    std::mt19937 random(7);
    Calls calls{{Call::Start, "scene"}};
    std::vector<std::string> names;
    for (int index = 0; index < 40; ++index)
        names.push_back("attribute" + std::to_string(index));
    for (int element = 0; element < 200; ++element) {
        calls.push_back({Call::Open, "e"});
        std::shuffle(names.begin(), names.end(), random);
        const std::size_t count = 1 + random() % names.size();
        for (std::size_t index = 0; index < count; ++index)
            calls.push_back({Call::Unsigned, names[index], {}, index});
        calls.push_back({Call::Close});
    }
    calls.push_back({Call::End});
    ExpectSameSave(calls, "many attributes");

    // The document's own writer reads such maps by name once it knows their names: what it
    // writes is still Qt's text.
    QDomDocument document("scene");
    QDomElement root = document.createElement("scene");
    document.appendChild(root);
    for (int element = 0; element < 200; ++element) {
        QDomElement child = document.createElement("e");
        root.appendChild(child);
        std::shuffle(names.begin(), names.end(), random);
        for (std::size_t index = 0, count = 1 + random() % names.size(); index < count; ++index)
            child.setAttribute(QString::fromStdString(names[index]), static_cast<qulonglong>(index));
    }
    std::wstring text;
    ASSERT_TRUE(Kova::DebugScriptCommands::WriteDocumentText(document, text));
    EXPECT_EQ(text, document.toString(1).toStdWString());
}

// Names of other bytes that make the same text (broken UTF-8 becomes U+FFFD) are one attribute
// of the DOM's, and so are they past the names and the sequences of names the writer keeps,
// where a value set again still replaces the first in its place.
TEST_P(StreamingSave, WritesNamesOfOneTextAndNamesBeyondThoseItKeeps)
{
    Calls calls{{Call::Start, "scene"},
                {Call::Open, "e"},
                {Call::Wide, "a\xFF", L"first"},
                {Call::Wide, "Name", L"n"},
                {Call::Wide, "a\xFE", L"second"},
                {Call::Close}};
    for (int element = 0; element < 1500; ++element) {
        calls.push_back({Call::Open, "e"});
        for (int index = 0; index < 4; ++index)
            calls.push_back({Call::Unsigned, "n" + std::to_string(element * 4 + index), {}, std::uint64_t(index)});
        calls.push_back({Call::Wide, "Name", L"x"});
        calls.push_back({Call::Unsigned, "n" + std::to_string(element * 4), {}, 9});
        calls.push_back({Call::Wide, "a\xFE", L"late"});
        // First met once thousands of names are known: the same text as a kept name.
        if (element >= 1400)
            calls.push_back({Call::Wide, "a\xFD", L"later"});
        calls.push_back({Call::Close});
    }
    calls.push_back({Call::End});
    ExpectSameSave(calls, "names of one text, names beyond those kept");
}

// What this writer would not write as the DOM's save does is declined before a file exists.
TEST_P(StreamingSave, DeclinesWhatItCannotWriteExactly)
{
    const struct {
        const char* what;
        Calls calls;
    } cases[] = {
        {"a lone high surrogate in a value",
         {{Call::Start, "s"}, {Call::Wide, "Name", std::wstring(L"a") + wchar_t(0xD800)}, {Call::End}}},
        {"a lone low surrogate in a comment",
         {{Call::Start, "s"}, {Call::Comment, {}, std::wstring(1, wchar_t(0xDC00))}, {Call::End}}},
        {"a lone surrogate in a text", {{Call::Start, "s"}, {Call::Text, {}, std::wstring(1, wchar_t(0xDBFF))}}},
        {"a value beyond U+10FFFF", {{Call::Start, "s"}, {Call::Wide, "Name", std::wstring(1, wchar_t(0x110000))}}},
        {"an empty element name", {{Call::Start, "s"}, {Call::Open, ""}, {Call::Wide, "Name", L"dropped"}, {Call::Close}}},
        {"an empty report name", {{Call::Start, ""}, {Call::End}}},
        {"an attribute set after a child",
         {{Call::Start, "s"}, {Call::Open, "b"}, {Call::Close}, {Call::Wide, "Name", L"late"}, {Call::End}}},
    };
    for (const auto& c : cases)
        ExpectSameSave(c.calls, c.what, Outcome::Declined);
}

INSTANTIATE_TEST_SUITE_P(HashSeeds, StreamingSave, ::testing::Values(-1, 0, 1, 0x5eed),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return info.param < 0 ? std::string("ProcessSeed") : "Seed" + std::to_string(info.param);
                         });

// Nothing is left in the folder: no report, no temporary file.
std::vector<std::string> FilesIn(const std::wstring& folder)
{
    std::vector<std::string> names;
    DIR* directory = opendir(QString::fromStdWString(folder).toUtf8().constData());
    if (directory == nullptr)
        return {"(cannot list)"};
    while (const dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    closedir(directory);
    return names;
}

TEST(StreamingSaveFailure, LeavesNoFileWhenNothingIsReportedOrTheFileCannotBeWritten)
{
    ScratchFolder folder;
    StreamingXmlReport nothing(folder.Path("nothing.xml"));
    EXPECT_EQ(nothing.Finish(), Outcome::NotSaved);
    EXPECT_FALSE(nothing.SaveTo(folder.Path("nothing.xml")));

    StreamingXmlReport unwritable(folder.Path("absent/report.xml"));
    Replay(SceneCalls(100), unwritable);
    EXPECT_EQ(unwritable.Finish(), Outcome::NotSaved);
    EXPECT_EQ(FilesIn(folder.Path("")), std::vector<std::string>{});

    StreamingXmlReport saved(folder.Path("saved.xml"));
    Replay(SceneCalls(100), saved);
    EXPECT_EQ(saved.Finish(), Outcome::Saved);
    EXPECT_EQ(saved.Finish(), Outcome::Saved);
    EXPECT_TRUE(saved.SaveTo(folder.Path("saved.xml")));
    EXPECT_FALSE(saved.SaveTo(folder.Path("other.xml")));
    EXPECT_EQ(FilesIn(folder.Path("")), std::vector<std::string>{"saved.xml"});
}

// The building operations refuse what the document's refuse, with the same texts; a report the
// view abandons leaves the old file as it was.
TEST(StreamingSaveFailure, RefusesAsTheDocumentDoesAndKeepsTheOldFile)
{
    Calls tooDeep{{Call::Start, "s"}};
    for (int level = 1; level < kMaxReportDepth + 1; ++level)
        tooDeep.push_back({Call::Open, "e"});
    const struct {
        const char* what;
        Calls calls;
    } cases[] = {
        {"started twice", {{Call::Start, "s"}, {Call::Start, "s"}}},
        {"ended with a child open", {{Call::Start, "s"}, {Call::Open, "e"}, {Call::End}}},
        {"ended twice", {{Call::Start, "s"}, {Call::End}, {Call::End}}},
        {"ended unstarted", {{Call::End}}},
        {"nested too deep", tooDeep},
    };
    ScratchFolder folder;
    const std::wstring path = folder.Write("old.xml", "old report");
    for (const auto& c : cases) {
        QtXmlReport document;
        const std::string expected = FailureText([&] { Replay(c.calls, document); });
        EXPECT_NE(expected, "") << c.what;
        StreamingXmlReport streamed(path);
        EXPECT_EQ(FailureText([&] { Replay(c.calls, streamed); }), expected) << c.what;
    }
    EXPECT_EQ(ReadBytes(path), "old report");
    EXPECT_EQ(FilesIn(folder.Path("")), std::vector<std::string>{"old.xml"});
}

} // namespace
