#pragma once
// Runs the built kova-script in a child process and captures what it wrote.
//
//   const KovaRun run = RunKova({"-e", "print(1)"});
//   EXPECT_EQ(run.out, "1\n1 passed, 0 failed\n");

#include "tests/support/ScratchFolder.h"

#include <QString>
#include <QStringList>

#include <string>

struct KovaRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Without a working directory, kova-script runs in a scratch folder of its own, removed when it
// has finished, so that whatever it writes beside itself (kova-results/) is gone too.
KovaRun RunKova(const QStringList& arguments, const QByteArray& input = QByteArray(),
               const QString& workingDirectory = QString());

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

// Splits into lines (without the line feeds); a final line feed adds no empty line.
QStringList Lines(const std::string& text);
