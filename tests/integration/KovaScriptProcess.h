#pragma once
// Runs the built kova-script in a child process and captures what it wrote.
//
//   const KovaRun run = RunKova({"-e", "print(1)"});
//   EXPECT_EQ(run.out, "1\n1 passed, 0 failed\n");

#include "tests/support/ScratchFolder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

struct KovaRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Without a working directory, kova-script runs in a scratch folder of its own, removed when it
// has finished, so that whatever it writes beside itself (kova-results/) is gone too. It gets
// the test's environment without KOVA_SCRIPT_OPTIONS, and then `environment` (NAME=VALUE each).
KovaRun RunKova(const QStringList& arguments, const QByteArray& input = QByteArray(),
               const QString& workingDirectory = QString(), const QStringList& environment = {});

// A scratch folder for one test, removed with everything in it, with helpers to write scripts
// into it.
class ScratchDir {
public:
    QString Path(const QString& name) const;
    // Writes a file and returns its path.
    QString Write(const QString& name, const QByteArray& content) const;
    std::string Read(const QString& name) const;

private:
    const KovaTest::ScratchFolder m_dir{"kova-script-test"};
};

QString Fixture(const QString& name);

// The output with every duration taken out, for comparing whole outputs: " (12 ms)" becomes
// " (ms)" and "(12 ms, " becomes "(ms, ".
std::string WithoutDurations(const std::string& out);

// Splits into lines (without the line feeds); a final line feed adds no empty line.
QStringList Lines(const std::string& text);

// A run's output split by script, for runs with several workers, where each script's lines pass
// on when it ends and so come in no set order: a line goes to the script that scriptOf names in
// it, an indented line (a failure's further text or its code frame) to the line before it. The
// closing lines, from the first count on, stay apart. Each text keeps its lines' line feeds.
struct OutputByScript {
    std::map<std::string, std::string> scripts;
    std::string closing;
};
OutputByScript SplitByScript(const std::string& out, const std::function<QString(const QString& line)>& scriptOf);
