// Saving a report to a file and reading it back.

#include "ReportTestSupport.h"

#include "report/QtXmlReport.h"
#include "tests/support/DeviceNode.h"

#include <QDomDocument>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

using Kova::DebugScriptCommands::QtXmlReport;
using KovaReportTest::CanonicalText;
using KovaReportTest::FailureText;
using KovaReportTest::FixturePath;
using KovaReportTest::ReadBytes;
using KovaReportTest::RestoreFrom;
using KovaReportTest::ScratchFolder;

namespace {

// Builds the five-element scene that the tests below save, restore and compare. IDs follow the
// order of opening: scene 1, the first body 2, faceElement 3, face 4, the empty body 5. It covers
// string, boolean, integer and floating-point attributes, a comment, and text whose "&" has to be
// escaped, with bodyName placed in an attribute, the comment and the text so that one argument
// tests all three. The tests take this report through SaveTo and Restore, comparing file bytes
// with ToText and the restored report with the built one in canonical form. The report ends
// complete but not defined, since that state comes from Restore.
void BuildScene(QtXmlReport& report, const std::wstring& bodyName, const std::string& faceElement)
{
    report.StartReport("scene");
    report.OpenElement("body");
    report.SetAttribute("Name", bodyName);
    report.SetAttribute("Type", std::wstring(L"solid"));
    report.SetAttribute("Visible", true);
    report.SetAttribute("Faces", std::uint64_t{6});
    report.SetAttribute("Volume", 0.125);
    report.AddComment(L"faces follow: " + bodyName);
    report.OpenElement(faceElement);
    report.SetAttribute("Color", std::wstring(L"red"));
    report.AddText(bodyName + L" & more");
    report.CloseElement();
    report.OpenElement("face");
    report.CloseElement();
    report.CloseElement();
    report.OpenElement("body");
    report.CloseElement();
    report.EndReport();
}

// Goes through two saves to the same path: first the built report, then the restored one, whose
// text must again be exactly what the file holds.
TEST(ReportSaveRestore, AsciiReportSavesAsItsTextAndRestoresUnchanged)
{
    ScratchFolder folder;
    QtXmlReport built;
    BuildScene(built, L"box", "face");
    const std::wstring path = folder.Path("scene.xml");
    ASSERT_TRUE(built.SaveTo(path));
    EXPECT_EQ(ReadBytes(path), QString::fromStdWString(built.ToText()).toUtf8());

    QtXmlReport restored;
    RestoreFrom(restored, path);
    EXPECT_TRUE(restored.IsDefined());
    EXPECT_EQ(CanonicalText(restored.ToText()), CanonicalText(built.ToText()));
    // Equal canonical texts would also come from two empty ones, so this looks for real content:
    // the third element opened, with its attribute.
    EXPECT_NE(CanonicalText(built.ToText()).find("<face Color=red ElementID=3"), std::string::npos);

    // Saving again over the file replaces it.
    ASSERT_TRUE(restored.SaveTo(path));
    EXPECT_EQ(ReadBytes(path), QString::fromStdWString(restored.ToText()).toUtf8());

    // Both outputs start with other values, so the check on the IDs shows that Compare wrote them.
    std::wstring message = L"Same Reports";
    std::string ids = "Not Defined";
    EXPECT_TRUE(restored.Compare(restored, message, ids));
    // The last of the five elements has ID 5 on both sides, so the pair shows the comparison got
    // to the end of the scene.
    EXPECT_EQ(ids, "5,5");
}

// The file is UTF-8 whatever the locale's encoding, because that is what the parser assumes for
// a file without an XML declaration.
TEST(ReportSaveRestore, NonAsciiReportRoundTripsUnderAnyLocaleEncoding)
{
    // Sets Qt's process-wide locale codec for one round and puts the default back on scope exit,
    // also when an ASSERT leaves the test early.
    struct LocaleCodec {
        explicit LocaleCodec(const char* name) { QTextCodec::setCodecForLocale(QTextCodec::codecForName(name)); }
        ~LocaleCodec() { QTextCodec::setCodecForLocale(nullptr); }
    };

    // Neither ISO-8859-1 nor ISO-8859-5 can hold the CJK characters or the emoji, so a save that
    // went through the locale's encoding would lose them.
    for (const char* localeEncoding : {"UTF-8", "ISO-8859-1", "ISO-8859-5"}) {
        SCOPED_TRACE(localeEncoding);
        LocaleCodec codec(localeEncoding);
        ScratchFolder folder;
        QtXmlReport built;
        // Latin-1, Cyrillic, CJK and a character beyond the Basic Multilingual Plane, in element
        // names, attribute values, comments and text.
        BuildScene(built, L"Z\u00FCrich \u0416 \u90E8\u54C1 \U0001F600", "fl\xC3\xA4" "che");
        const std::wstring path = folder.Path("scene.xml");
        ASSERT_TRUE(built.SaveTo(path));
        EXPECT_EQ(ReadBytes(path), QString::fromStdWString(built.ToText()).toUtf8());

        QtXmlReport restored;
        RestoreFrom(restored, path);
        EXPECT_EQ(CanonicalText(restored.ToText()), CanonicalText(built.ToText()));
        // Spells out the UTF-8 bytes by hand, so an error that garbled the built and the restored
        // text alike would still show.
        EXPECT_NE(CanonicalText(built.ToText()).find("Name=Z\xC3\xBCrich \xD0\x96 \xE9\x83\xA8\xE5\x93\x81 \xF0\x9F\x98\x80"),
                  std::string::npos);
    }
}

// Covers the refusals that need no special device: a report with no content, a missing parent
// folder and a path that is itself a folder.
TEST(ReportSaveRestore, SaveFailsWithoutContentOrWritableFile)
{
    ScratchFolder folder;
    QtXmlReport empty;
    const std::wstring path = folder.Path("never.xml");
    EXPECT_FALSE(empty.SaveTo(path));
    // Refusing is not enough: an empty report must not leave an empty file at the path either.
    EXPECT_FALSE(QFile::exists(QString::fromStdWString(path)));

    QtXmlReport built;
    BuildScene(built, L"box", "face");
    EXPECT_FALSE(built.SaveTo(folder.Path("missing/scene.xml")));
    EXPECT_FALSE(built.SaveTo(folder.Path("")));
}

TEST(ReportSaveRestore, SaveReportsAFailedWrite)
{
    ScratchFolder folder;
    // A full device can be opened but fails when written, so a false answer here has to come from
    // the write and not from the open.
    const KovaTest::DeviceNode full = KovaTest::MakeFullDevice(QString::fromStdWString(folder.Path("")).toStdString());
    if (!full.Made())
        GTEST_SKIP() << full.unavailable;
    QtXmlReport built;
    BuildScene(built, L"box", "face");
    EXPECT_FALSE(built.SaveTo(QString::fromStdString(full.path).toStdWString()));
    // The failed save must also leave the device node in place.
    EXPECT_TRUE(full.IsIntact());
}

TEST(ReportSaveRestore, RestoreErrorsNameTheFileProblem)
{
    ScratchFolder folder;
    // The third line has 20 characters, so the parser runs out of input at column 21, as the table
    // below expects.
    const std::wstring cutShort =
        folder.Write("cut.xml", "<!DOCTYPE scene>\n<scene ElementID=\"1\">\n <body ElementID=\"2\"");
    const std::wstring mismatched = folder.Write("mismatch.xml", "<scene ElementID=\"1\">\n<a></b>\n</scene>\n");
    const std::wstring empty = folder.Write("empty.xml", "");

    struct Case {
        const char* name;
        std::wstring path;
        std::string expected;
    };
    const Case cases[] = {
        {"missing file", folder.Path("absent.xml"), "could not restore report"},
        {"folder", folder.Path(""), "could not restore report"},
        {"cut short", cutShort, "unexpected end of file at line 3, column 21"},
        {"mismatched tags", mismatched, "tag mismatch at line 2, column 7"},
        {"empty file", empty, "unexpected end of file at line 1, column 1"},
    };
    // A fresh report for each row, so no state from an earlier failure can account for the result.
    for (const Case& c : cases) {
        QtXmlReport report;
        EXPECT_EQ(FailureText([&] { report.Restore(c.path); }), c.expected) << c.name;
        EXPECT_FALSE(report.IsDefined()) << c.name;
    }
}

// The message, line and column are the DOM parser's own, put into the report's form.
TEST(ReportSaveRestore, ParseErrorTextIsTheParsersOwn)
{
    ScratchFolder folder;
    // One kind of error each: an unquoted attribute value, a double hyphen inside a comment, a
    // second root, a bad standalone value, and a name that starts with a digit on a later line.
    const QByteArray broken[] = {
        "<scene ElementID=\"1\"><a x='1' x=2/></scene>",
        "<scene><!-- a -- b --></scene>",
        "<scene ElementID=\"1\"/><second/>",
        "<?xml version='1.0' standalone='maybe'?><scene/>",
        "<scene>\n\n   <1bad/></scene>",
    };
    for (const QByteArray& bytes : broken) {
        QDomDocument document;
        QString message;
        int line = 0;
        int column = 0;
        // Parses the same bytes with plain QDomDocument first; its message and position are the
        // expected text, so nothing here depends on the parser's wording.
        ASSERT_FALSE(document.setContent(bytes, &message, &line, &column)) << bytes.constData();
        const std::string expected =
            message.toStdString() + " at line " + std::to_string(line) + ", column " + std::to_string(column);

        QtXmlReport report;
        EXPECT_EQ(FailureText([&] { report.Restore(folder.Write("broken.xml", bytes)); }), expected)
            << bytes.constData();
    }
}

// Takes one report through its states in order: built but undefined, restored and defined, then
// undefined again after a failed restore. The steps depend on each other.
TEST(ReportSaveRestore, RestoreReplacesContentAndDefinesTheReport)
{
    QtXmlReport report;
    BuildScene(report, L"built only", "face");
    EXPECT_FALSE(report.IsDefined());
    RestoreFrom(report, FixturePath("base.xml"));
    EXPECT_TRUE(report.IsDefined());
    // "built only" was the first body's Name, its comment and part of its text, so any remains of
    // the old content would be found.
    EXPECT_EQ(report.ToText().find(L"built only"), std::wstring::npos);
    QtXmlReport reference;
    RestoreFrom(reference, FixturePath("base.xml"));
    EXPECT_EQ(CanonicalText(report.ToText()), CanonicalText(reference.ToText()));

    // A restored report is complete: it cannot be started again.
    EXPECT_EQ(FailureText([&] { report.StartReport("again"); }), "Trying to start report but there is already started");

    // A later failure leaves the report undefined.
    EXPECT_EQ(FailureText([&] { report.Restore(FixturePath("absent.xml")); }), "could not restore report");
    // The report was defined just before the failed call, so this shows that a failure clears the
    // state instead of keeping the earlier one.
    EXPECT_FALSE(report.IsDefined());
}

} // namespace
