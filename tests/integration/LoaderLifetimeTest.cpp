// A scene load that outlasts the script's time limit: the limit ends it, and the loader goes
// with its worker instead of running on after kova-script has ended. The load is made to last
// by stopping the loader once it runs (a stopped process still dies of SIGKILL), so that the
// test holds however fast the machine parses.

#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

// An OBJ file large enough that its parse is still running when the test looks for it.
void WriteLargeObj(const std::string& path)
{
    std::ofstream file(path, std::ios::binary);
    std::string chunk;
    for (int vertex = 1; vertex <= 300000; ++vertex)
        chunk += "v " + std::to_string(vertex) + " 0 " + std::to_string(vertex % 7) + "\n";
    for (int face = 1; face + 2 <= 300000; ++face)
        chunk += "f " + std::to_string(face) + " " + std::to_string(face + 1) + " " + std::to_string(face + 2) + "\n";
    file << chunk;
}

// A file of /proc, or what could be read of it: a process may end while it is read (the read
// then fails with ESRCH, which a stream would throw for).
std::string ProcFile(const std::string& path)
{
    std::string text;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return text;
    char buffer[4096];
    for (ssize_t count; (count = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(count));
    ::close(descriptor);
    return text;
}

std::string CommandLineOf(const std::string& pid)
{
    return ProcFile("/proc/" + pid + "/cmdline");
}

// The pid of the loader reading path (its command line: the loader, then path), or -1.
pid_t LoaderOf(const std::string& path)
{
    pid_t found = -1;
    if (DIR* folder = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const std::string line = CommandLineOf(name);
            const std::size_t end = line.find('\0');
            if (end == std::string::npos || line.compare(end + 1, std::string::npos, path + '\0') != 0)
                continue;
            const std::string program = line.substr(0, end);
            if (program.size() >= 17 && program.compare(program.size() - 17, 17, "kova-scene-loader") == 0)
                found = static_cast<pid_t>(std::atoi(name.c_str()));
        }
        ::closedir(folder);
    }
    return found;
}

// Gone, or dead and waiting to be reaped by whoever inherited it.
bool Ended(pid_t pid, const std::string& path)
{
    std::string text = ProcFile("/proc/" + std::to_string(pid) + "/stat");
    text = text.substr(0, text.find('\n'));
    const std::size_t close = text.rfind(')');
    if (text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z'))
        return true;
    // The pid is another process's by now.
    return LoaderOf(path) != pid;
}

TEST(LoaderLifetime, ALoadThatOutlastsTheTimeLimitEndsThereAndTheLoaderWithIt)
{
    const ScratchDir dir;
    const std::string scene = dir.Path(QStringLiteral("large.obj")).toStdString();
    WriteLargeObj(scene);
    dir.Write(QStringLiteral("opens.js"),
              "test(\"opens\", function () { Viewer.Open(" + QByteArray::fromStdString("\"" + scene + "\"") + "); });\n");
    const struct {
        const char* name;
        QStringList arguments;
        int exitCode;
        const char* line;  // on standard output for a test, on standard error for the start
    } rows[] = {
        // The scene of every script: the start fails at the limit.
        {"--scene", {"--scene", QString::fromStdString(scene), "-e", "print(1)"}, 2,
         "kova-script: cannot load scene '"},
        // A script's own load: that test times out.
        {"Viewer.Open", {dir.Path(QStringLiteral("opens.js"))}, 1, "opens.js › opens: timed out after 3 s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QProcess process;
        process.setProgram(QStringLiteral(KOVA_SCRIPT_EXECUTABLE));
        process.setArguments(QStringList{"--timeout", "3", "--load-timeout", "0"} + row.arguments);
        process.setWorkingDirectory(dir.Path(QString()));
        QElapsedTimer timer;
        timer.start();
        process.start();
        ASSERT_TRUE(process.waitForStarted());
        pid_t loader = -1;
        while (loader < 0 && process.state() == QProcess::Running && timer.elapsed() < 30000) {
            loader = LoaderOf(scene);
            if (loader < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GT(loader, 0) << "no loader of " << scene << " was seen";
        ::kill(loader, SIGSTOP);
        ASSERT_TRUE(process.waitForFinished(60000));
        const std::string out = process.readAllStandardOutput().toStdString();
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), row.exitCode) << out << err;
        EXPECT_NE((row.exitCode == 2 ? err : out).find(row.line), std::string::npos) << out << err;
        // At the limit, not at the end of a load that never ends.
        EXPECT_LT(timer.elapsed(), 30000);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Ended(loader, scene) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(Ended(loader, scene)) << "the loader " << loader << " outlived kova-script";
        if (!Ended(loader, scene))
            ::kill(loader, SIGKILL);
    }
}

} // namespace
