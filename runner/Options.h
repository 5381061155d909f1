#pragma once
// The command line of kova-script.

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <string>
#include <vector>

namespace KovaScript {

// A usage error: the text is one line for standard error, without the program name.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ScriptSource {
    QString name;          // how results and errors name it: the path as given, or "-e"
    QString path;          // empty for -e code
    QString code;          // the code of -e; read from path otherwise
};

struct Options {
    QString scene;                         // empty: the built-in demo scene
    std::vector<QString> plugins;          // empty: the Debug plug-in beside kova-script
    int frameWidth = 800;
    int frameHeight = 600;
    int loadTimeoutSeconds = 60;           // 0: no limit on a scene load's time
    int loadMemoryLimitMb = 4096;          // 0: no limit on a scene load's resident memory
    QString junitPath;
    bool list = false;
    bool interactive = false;
    bool help = false;
    bool version = false;
    std::vector<ScriptSource> scripts;     // files and -e codes, in command-line order
};

// Parses the arguments after the program name. Throws UsageError.
Options ParseOptions(const QStringList& arguments);

QString HelpText();

} // namespace KovaScript
