#pragma once
// Runs the built kova-script in a child process and captures what it wrote.
//
//   const KovaRun run = RunKova({"-e", "print(1)"});
//   EXPECT_EQ(run.out, "1\n1 passed, 0 failed\n");

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

struct KovaRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

KovaRun RunKova(const QStringList& arguments, const QByteArray& input = QByteArray(),
               const QString& workingDirectory = QString());

// A scratch folder for one test, with helpers to write scripts into it.
class ScratchDir {
public:
    ScratchDir();
    QString Path(const QString& name) const;
    // Writes a file and returns its path.
    QString Write(const QString& name, const QByteArray& content) const;
    std::string Read(const QString& name) const;

private:
    QTemporaryDir m_dir;
};

QString Fixture(const QString& name);

// Splits into lines (without the line feeds); a final line feed adds no empty line.
QStringList Lines(const std::string& text);
