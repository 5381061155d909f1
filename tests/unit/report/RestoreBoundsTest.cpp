// What a restore reads, and how much it may build: only regular files, a document at most
// 16 times the file's size plus 1,048,576 characters, and running out of memory as a report
// error rather than a crash or the allocator's own text.

#include "ReportTestSupport.h"

#include "report/QtXmlReport.h"
#include "report/StreamingCompare.h"
#include "tests/support/DeviceNode.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using Kova::DebugScriptCommands::QtXmlReport;
using KovaReportTest::FailureText;
using KovaReportTest::FixturePath;
using KovaReportTest::ScratchFolder;

using Kova::DebugScriptCommands::CompareReportFiles;

namespace {

std::string Utf8(const std::wstring& path)
{
    return QString::fromStdWString(path).toStdString();
}

std::string RestoreFailure(const std::wstring& path)
{
    QtXmlReport report;
    return FailureText([&] { report.Restore(path); });
}

TEST(ReportRestoreBounds, OnlyARegularFileIsRead)
{
    ScratchFolder folder;
    const std::wstring fifo = folder.Path("fifo.xml");
    ASSERT_EQ(mkfifo(Utf8(fifo).c_str(), 0600), 0);
    const std::wstring socketPath = folder.Path("socket.xml");
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listening, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", Utf8(socketPath).c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    // An empty device of the test's own, so that no fault here can reach the machine's /dev/null.
    const KovaTest::DeviceNode null = KovaTest::MakeNullDevice(Utf8(folder.Path("")));
    struct Row {
        const char* name;
        std::wstring path;
    };
    std::vector<Row> rows = {
        {"a directory", folder.Path("")},
        {"a FIFO without a writer", fifo},
        {"a socket", socketPath},
        {"/dev/zero, which never ends", L"/dev/zero"},
        {"/dev/urandom", L"/dev/urandom"},
        {"an empty path", L""},
    };
    if (null.Made())
        rows.push_back({"a null device, which reads as empty", QString::fromStdString(null.path).toStdWString()});
    // In a child with an alarm: a restore that blocks or reads for ever fails the test, not the run.
    for (const auto& row : rows) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            alarm(10);
            // The streaming comparison declines such a file without reading it, as well.
            std::wstring message;
            std::string ids;
            const bool declined = !CompareReportFiles(row.path, row.path, message, ids).has_value();
            _exit(RestoreFailure(row.path) == "could not restore report" && declined ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << row.name << (WIFSIGNALED(status) ? ": blocked or crashed" : ": another answer");
    }
    close(listening);
    if (!null.Made())
        GTEST_SKIP() << "the other paths were checked, but not a null device: " << null.unavailable;
    EXPECT_TRUE(null.IsIntact());
}

QByteArray Repeat(const QByteArray& text, int times)
{
    QByteArray repeated;
    repeated.reserve(text.size() * times);
    for (int i = 0; i < times; ++i)
        repeated += text;
    return repeated;
}

// "could not restore report: its entities expand to more than N characters", with N computed here
// from the file's size.
std::string TooLargeFor(const QByteArray& file)
{
    return "could not restore report: its entities expand to more than " +
           std::to_string(16LL * file.size() + 1048576LL) + " characters";
}

TEST(ReportRestoreBounds, EntitiesMayNotExpandBeyondTheBound)
{
    const QByteArray entity = "<!DOCTYPE scene [<!ENTITY e \"" + QByteArray(4000, 'x') + "\">]>\n";
    const QByteArray nested = "<!DOCTYPE scene [<!ENTITY a \"" + QByteArray(1000, 'y') +
                              "\"><!ENTITY e \"&a;&a;&a;&a;\">]>\n";
    const struct {
        const char* name;
        QByteArray file;
    } bombs[] = {
        {"one attribute of 20,000 references",
         entity + "<scene ElementID=\"1\" Type=\"" + Repeat("&e;", 20000) + "\"/>\n"},
        {"20,000 elements, one reference each",
         entity + "<scene ElementID=\"1\">\n" + Repeat("<b Type=\"&e;\"/>\n", 20000) + "</scene>\n"},
        {"text of 20,000 references", entity + "<scene ElementID=\"1\">" + Repeat("&e;", 20000) + "</scene>\n"},
        {"entities made of entities",
         nested + "<scene ElementID=\"1\" Type=\"" + Repeat("&e;", 20000) + "\"/>\n"},
    };
    ScratchFolder folder;
    for (const auto& bomb : bombs)
        EXPECT_EQ(RestoreFailure(folder.Write("bomb.xml", bomb.file)), TooLargeFor(bomb.file)) << bomb.name;

    // The same in UTF-16, which the quick look at the declarations cannot read: the parser's
    // own count refuses it.
    const QByteArray utf8 = entity + "<scene ElementID=\"1\">\n" + Repeat("<b Type=\"&e;\"/>\n", 3000) + "</scene>\n";
    const QString text = QString::fromUtf8(utf8);
    QByteArray utf16("\xFF\xFE");
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(RestoreFailure(folder.Write("utf16.xml", utf16)), TooLargeFor(utf16));
}

TEST(ReportRestoreBounds, EntitiesWithinTheBoundRestore)
{
    // 200 references to 1,000 characters: 200,000 characters from a file of about 1,600 bytes,
    // far more than 16 times the file but within the 1,048,576 every file is allowed.
    const QByteArray file = "<!DOCTYPE scene [<!ENTITY e \"" + QByteArray(1000, 'x') + "\">]>\n<scene ElementID=\"1\" Type=\"" +
                            Repeat("&e;", 200) + "\"/>\n";
    ScratchFolder folder;
    QtXmlReport report;
    EXPECT_EQ(FailureText([&] { report.Restore(folder.Write("within.xml", file)); }), "");
    EXPECT_TRUE(report.IsDefined());
    EXPECT_NE(report.ToText().find(std::wstring(200000, L'x')), std::wstring::npos);

    // A report without entity declarations restores as ever.
    QtXmlReport fixture;
    EXPECT_EQ(FailureText([&] { fixture.Restore(FixturePath("base.xml")); }), "");
}

// The DOM's own parse keeps a reference to an undeclared entity as a node where it stands in
// content and drops it inside an attribute value; the guarded restore builds the same document.
TEST(ReportRestoreBounds, UndeclaredEntitiesAreKeptWhereTheDomKeepsThem)
{
    const struct {
        const char* name;
        QByteArray file;
    } rows[] = {
        {"in an attribute value", "<!DOCTYPE s>\n<s ElementID=\"1\"><a ElementID=\"&x;2\"/></s>\n"},
        {"in content", "<!DOCTYPE s>\n<s ElementID=\"1\">&x;<a ElementID=\"2\"/></s>\n"},
        {"after a '>' inside a quoted value", "<!DOCTYPE s>\n<s A=\">\" B='&x;' ElementID=\"1\"/>\n"},
        {"after a comment holding a quote", "<!DOCTYPE s>\n<s ElementID=\"1\"><!-- don't --><a B=\"&x;\"/>&y;</s>\n"},
        {"after a processing instruction and CDATA", "<!DOCTYPE s>\n<s><?p a>b?><![CDATA[<x a=\"]]>&x;<a B='&y;'/></s>\n"},
        {"after an internal subset with a comment",
         "<!DOCTYPE s [<!-- it's ] here --><!ENTITY e \"&x;\"><!ATTLIST a B CDATA \"&y;\">]>\n"
         "<s ElementID=\"1\">&e;<a C=\"&e;\"/>&z;</s>\n"},
    };
    ScratchFolder folder;
    for (const auto& row : rows) {
        QtXmlReport report;
        const std::wstring path = folder.Write("entities.xml", row.file);
        EXPECT_EQ(FailureText([&] { report.Restore(path); }), "") << row.name;
        QDomDocument plain;
        ASSERT_TRUE(plain.setContent(row.file)) << row.name;
        EXPECT_EQ(QString::fromStdWString(report.ToText()).toStdString(), plain.toString(1).toStdString()) << row.name;
    }
}

#if !defined(__SANITIZE_ADDRESS__)
// Only in the normal build: the sanitizer's allocator stops the process instead of failing.
TEST(ReportRestoreBounds, RunningOutOfMemoryIsAReportError)
{
    ScratchFolder folder;
    QByteArray file = "<!DOCTYPE scene>\n<scene ElementID=\"1\">\n";
    for (int id = 2; id < 400000; ++id)
        file += " <body ElementID=\"" + QByteArray::number(id) + "\" Name=\"body " + QByteArray::number(id) +
                "\" Type=\"solid\" Color=\"#ff0000\"/>\n";
    file += "</scene>\n";
    const std::wstring path = folder.Write("large.xml", file);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Room for the file and a little more, far less than its document needs.
        long pages = 0;
        if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (256u << 20);
        const rlimit cap{limit, limit};
        setrlimit(RLIMIT_AS, &cap);
        const std::string failure = RestoreFailure(path);
        std::fprintf(stderr, "restore answered: %s\n", failure.c_str());
        _exit(failure == "could not restore report: out of memory" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

} // namespace
