// Saving a report: the bytes are those Qt's DOM writes when it streams to a file, and a save
// that fails or is interrupted leaves the old file whole.

#include "ReportTestSupport.h"

#include "common/AtomicFile.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/FileSizeLimit.h"
#include "report/QtXmlReport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTextStream>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

using Kova::DebugScriptCommands::QtXmlReport;
using KovaReportTest::FixturePath;
using KovaReportTest::ReadBytes;
using KovaReportTest::RestoreFrom;
using KovaReportTest::ScratchFolder;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// Each test here builds or restores a report, saves it into a scratch folder, and then reads the
// result back as raw bytes, file type or folder listing instead of trusting the boolean that
// SaveTo returns. Expected bytes come from Qt's DOM streamed to a file or from the report's own
// text. The failure tests put an old file or a device in the target's place first and check it
// afterwards. The address sanitizer build uses this smaller element count for the large report.
constexpr int kLargeReportElements = 20000;
#else
constexpr int kLargeReportElements = 1000000;
#endif

// What saving wrote before it went through memory: the document streamed straight into the file.
QByteArray StreamedToFile(const QDomDocument& document, const QString& path)
{
    // WriteOnly truncates, so the caller can use the same streamed.xml for each fixture without
    // bytes from a longer one staying behind.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return "(cannot open)";
    QTextStream stream(&file);
    // UTF-8 holds for documents that declare no encoding; save() moves the stream to the declared
    // one otherwise, as latin1_declared.xml needs.
    stream.setCodec("UTF-8");
    document.save(stream, 1);
    stream.flush();
    file.close();
    return ReadBytes(path.toStdWString());
}

// Opens exactly the requested number of elements, counting the root: each body brings up to nine
// faces, and the last body is cut short to hit the total. For 2000 that is the root, 199 bodies
// with nine faces (1991 so far), then one body with eight.
void BuildLargeReport(QtXmlReport& report, int elements)
{
    report.StartReport("scene");
    int opened = 1;
    for (int body = 0; opened < elements; ++body) {
        report.OpenElement("body");
        // The three characters take two, three and four bytes in UTF-8, and the last one is a
        // surrogate pair once in a QString.
        report.SetAttribute("Name", std::wstring(L"body ") + std::to_wstring(body) + L" \u00E9\u4E2D\U0001F600");
        report.SetAttribute("Type", std::wstring(L"solid"));
        report.SetAttribute("Volume", 0.5 * body);
        ++opened;
        // The total is tested here as well as in the outer loop, as a body's faces could otherwise
        // run past it.
        for (int face = 0; face < 9 && opened < elements; ++face, ++opened) {
            report.OpenElement("face");
            report.SetAttribute("Color", std::wstring(face % 2 ? L"red" : L"#00ff00"));
            report.CloseElement();
        }
        report.CloseElement();
    }
    report.EndReport();
}

// Returns the address of the caller's own report, so a test can build and save in one expression;
// ownership does not move.
QtXmlReport* MakeSmallReport(QtXmlReport& report, const std::wstring& name)
{
    report.StartReport("scene");
    report.OpenElement("body");
    report.SetAttribute("Name", name);
    report.CloseElement();
    report.EndReport();
    return &report;
}

// The expected bytes come from a separate parse of the fixture by plain QDomDocument, so the
// report's own restore and save are both under test.
TEST(ReportSaveFile, SavedBytesAreThoseOfTheDomStreamedToAFile)
{
    ScratchFolder folder;
    const char* const fixtures[] = {"base.xml", "cosmetic.xml", "non_ascii_color.xml", "reordered.xml",
                                    "view_objects_changed.xml",
                                    // Declares ISO-8859-1, and is saved in it.
                                    "latin1_declared.xml"};
    for (const char* fixture : fixtures) {
        SCOPED_TRACE(fixture);
        QtXmlReport restored;
        RestoreFrom(restored, FixturePath(fixture));
        const std::wstring saved = folder.Path(std::string("saved-") + fixture);
        ASSERT_TRUE(restored.SaveTo(saved));

        QFile input(QString::fromStdWString(FixturePath(fixture)));
        ASSERT_TRUE(input.open(QIODevice::ReadOnly));
        QDomDocument document;
        ASSERT_TRUE(document.setContent(&input));
        EXPECT_EQ(ReadBytes(saved), StreamedToFile(document, QString::fromStdWString(folder.Path("streamed.xml"))));
    }

    // Checked by hand as well: the declared encoding's bytes, not UTF-8.
    QtXmlReport latin1;
    RestoreFrom(latin1, FixturePath("latin1_declared.xml"));
    const std::wstring saved = folder.Path("latin1.xml");
    ASSERT_TRUE(latin1.SaveTo(saved));
    const QByteArray bytes = ReadBytes(saved);
    EXPECT_TRUE(bytes.startsWith("<?xml version='1.0' encoding='ISO-8859-1'?>\n<!DOCTYPE scene>\n")) << bytes.constData();
    // The literal is split after \xDF because a hex escape takes as many hex digits as follow, and
    // the e of "e -->" is one.
    for (const char* latin1Text : {"Name=\"Z\xFCrich\"", "Color=\"\xE9t\xE9\"", "<!-- Gr\xFC\xDF" "e -->", "Type=\"\xC0 plat\""})
        EXPECT_TRUE(bytes.contains(latin1Text)) << latin1Text;
    // In UTF-8 the four accented letters looked for above would each start with the byte C3, so
    // one such byte betrays the wrong encoding.
    EXPECT_FALSE(bytes.contains("\xC3")) << "written as UTF-8";
}

TEST(ReportSaveFile, ALargeReportSavesAsItsText)
{
    ScratchFolder folder;
    QtXmlReport built;
    BuildLargeReport(built, kLargeReportElements);
    const std::wstring path = folder.Path("large.xml");
    ASSERT_TRUE(built.SaveTo(path));
    const QByteArray saved = ReadBytes(path);
    EXPECT_EQ(saved, QString::fromStdWString(built.ToText()).toUtf8());
    // IDs count up from 1 in the order elements are opened, so the last one equals the element
    // count; finding it shows the file was not cut short.
    EXPECT_TRUE(saved.contains("ElementID=\"" + QByteArray::number(kLargeReportElements) + "\""));
}

// A full disk, as RLIMIT_FSIZE makes one for a child process: with SIGXFSZ ignored the write
// fails with EFBIG, the save answers false, and the old file is as it was.
TEST(ReportSaveFile, AFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    ScratchFolder folder;
    const std::wstring path = folder.Path("baseline.xml");
    const QByteArray old = "<!DOCTYPE scene>\n<scene ElementID=\"1\"/>\n";
    folder.Write("baseline.xml", old);

    QtXmlReport built;
    BuildLargeReport(built, 2000);
    // The report must be larger than the limit set below, or the save could succeed and the test
    // would prove nothing.
    ASSERT_GT(QString::fromStdWString(built.ToText()).toUtf8().size(), 8192);

    // The exit status carries SaveTo's answer out of the child: 1 for true, 0 for false, with -1
    // kept for a child that was killed.
    const int status = KovaTest::ExitStatusUnderFileSizeLimit(8192, [&] { return built.SaveTo(path) ? 1 : 0; });
    ASSERT_NE(status, -1) << "the saver was killed";
    EXPECT_EQ(status, 0) << "the save answered true on a full disk";
    EXPECT_EQ(ReadBytes(path), old);
    // Hidden entries are listed too, since a leftover temporary file might have a name that starts
    // with a dot.
    EXPECT_EQ(QDir(QString::fromStdWString(folder.Path(""))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"baseline.xml"});
}

TEST(ReportSaveFile, ASymlinkIsReplacedNotFollowed)
{
    ScratchFolder folder;
    const std::wstring victim = folder.Write("victim.txt", "someone else's file\n");
    const std::wstring link = folder.Path("link.xml");
    // The link's target is relative, so it resolves inside the scratch folder, to the victim file
    // written above.
    ASSERT_EQ(symlink("victim.txt", QString::fromStdWString(link).toUtf8().constData()), 0);

    QtXmlReport report;
    ASSERT_TRUE(MakeSmallReport(report, L"box")->SaveTo(link));
    EXPECT_EQ(ReadBytes(victim), "someone else's file\n");
    struct stat info {};
    // lstat describes the link itself; stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(lstat(QString::fromStdWString(link).toUtf8().constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(ReadBytes(link), QString::fromStdWString(report.ToText()).toUtf8());
}

// The hook below captures nothing, so the test hands it the target and the old bytes, and gets its
// findings back, through these globals.
QByteArray g_oldBytes;
std::wstring g_target;
int g_hookCalls = 0;
bool g_targetWasOld = false;

TEST(ReportSaveFile, WhileTheNewFileIsWrittenTheTargetIsTheOldWholeFile)
{
    ScratchFolder folder;
    g_oldBytes = "<!DOCTYPE scene>\n<scene ElementID=\"1\" Name=\"old\"/>\n";
    g_target = folder.Write("report.xml", g_oldBytes);
    // A global outlives the test, so a repeated run in the same process must start counting from
    // zero again.
    g_hookCalls = 0;
    Kova::SetAtomicWriteHookForTesting([](const std::string& temporary) {
        ++g_hookCalls;
        // Both halves matter: the target still holds the old bytes, and the file being written is
        // a different path.
        g_targetWasOld = ReadBytes(g_target) == g_oldBytes && temporary != QString::fromStdWString(g_target).toStdString();
    });
    QtXmlReport report;
    const bool saved = MakeSmallReport(report, L"new")->SaveTo(g_target);
    // The hook is removed before the first ASSERT, which returns from the test on failure and
    // would leave it installed for later saves.
    Kova::SetAtomicWriteHookForTesting(nullptr);

    ASSERT_TRUE(saved);
    EXPECT_EQ(g_hookCalls, 1);
    EXPECT_TRUE(g_targetWasOld);
    EXPECT_TRUE(ReadBytes(g_target).contains("Name=\"new\""));
}

TEST(ReportSaveFile, DevicesAreWrittenDirectlyAndNeverReplaced)
{
    QtXmlReport report;
    MakeSmallReport(report, L"box");
    ScratchFolder folder;
    EXPECT_FALSE(report.SaveTo(L""));
    EXPECT_FALSE(report.SaveTo(folder.Path("")));
    EXPECT_FALSE(report.SaveTo(folder.Path("missing/report.xml")));

    // These checks need a device node, which cannot be made everywhere; the refusals above have
    // already run by the time the test is skipped.
    const KovaTest::DeviceNode null = KovaTest::MakeNullDevice(QString::fromStdWString(folder.Path("")).toStdString());
    if (!null.Made())
        GTEST_SKIP() << null.unavailable;
    EXPECT_TRUE(report.SaveTo(QString::fromStdString(null.path).toStdWString()));
    EXPECT_TRUE(null.IsIntact());
}

// A lone surrogate in the path is written as its three-byte form and read back the same way.
TEST(ReportSaveFile, APathWithALoneSurrogateSavesAndRestores)
{
    ScratchFolder folder;
    // U+D800 is 1101 100000 000000 in bits, which the three-byte pattern turns into ED A0 80, the
    // bytes expected in the listing below.
    const std::wstring path = folder.Path("") + L"/a" + std::wstring(1, wchar_t(0xD800)) + L"b.xml";
    QtXmlReport report;
    ASSERT_TRUE(MakeSmallReport(report, L"box")->SaveTo(path));
    const QByteArray folderName = QString::fromStdWString(folder.Path("")).toUtf8();
    // readdir gives the name's bytes as the file system holds them, with no decoding by Qt in
    // between.
    DIR* listing = opendir(folderName.constData());
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        // Leaves out "." and "..", and with them any other name that starts with a dot.
        if (entry->d_name[0] != '.')
            names.push_back(entry->d_name);
    }
    closedir(listing);
    EXPECT_EQ(names, std::vector<std::string>{"a\xED\xA0\x80" "b.xml"});

    QtXmlReport restored;
    RestoreFrom(restored, path);
    EXPECT_TRUE(restored.IsDefined());
}

} // namespace
