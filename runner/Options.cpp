/*
 * Turns the command line into an Options value in one pass from left to right, stopping with a
 * UsageError at the first argument it cannot accept. ArgumentReader holds the position, so an
 * option that takes a value can consume the argument after it. Scripts and -e codes go into one
 * list in the order given. A repeated --plugin adds to its list, while a repeated --scene, --size
 * or --junit replaces the earlier value.
 */
#include "Options.h"

#include <QRegularExpression>

namespace KovaScript {
namespace {

// The message in ParseSize spells this limit out as text, so the two must change together.
constexpr int MaxFrameSide = 8192;

// Keeps a reference to the list, which must outlive the reader. Next does not check for the end
// itself: callers ask AtEnd first.
class ArgumentReader {
public:
    explicit ArgumentReader(const QStringList& arguments) : m_arguments(arguments) {}

    bool AtEnd() const { return m_next >= m_arguments.size(); }
    QString Next() { return m_arguments.at(m_next++); }

    // The value of an option: the rest of "--name=value", or the next argument.
    // An empty value is refused except for -e, whose empty code is a valid (empty) script.
    QString ValueOf(const QString& option, const QString& inlineValue, bool hasInlineValue)
    {
        if (!hasInlineValue && AtEnd())
            throw UsageError(("option " + option + " needs a value").toStdString());
        // An inline value leaves the position alone, so the argument after "--name=value" is read
        // as an argument of its own.
        QString value = hasInlineValue ? inlineValue : Next();
        if (value.isEmpty() && option != "-e")
            throw UsageError(("option " + option + " needs a value").toStdString());
        return value;
    }

private:
    const QStringList& m_arguments;
    int m_next = 0;
};

void ParseSize(const QString& text, Options& options)
{
    // At most five digits a side keeps toInt far from overflow. "9000x600" has the right form and
    // is refused by the range test below; "800" does not match, leaves both sides 0 and is refused
    // there too.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (width < 1 || width > MaxFrameSide || height < 1 || height > MaxFrameSide)
        throw UsageError(("--size expects WIDTHxHEIGHT, each from 1 to 8192, got '" + text + "'").toStdString());
    // Set only once both sides have passed, so a refused size changes neither.
    options.frameWidth = width;
    options.frameHeight = height;
}

} // namespace

Options ParseOptions(const QStringList& arguments)
{
    Options options;
    ArgumentReader reader(arguments);
    bool optionsEnded = false;
    while (!reader.AtEnd()) {
        const QString argument = reader.Next();
        // A lone "-" counts as a script path, and after "--" so does everything else, even
        // "--list".
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            options.scripts.push_back({argument, argument, QString()});
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        QString option = argument;
        QString inlineValue;
        // Splits at the first equals sign, so "--scene=a=b" gives the value "a=b". Only arguments
        // with two dashes are split: "-e=x" stays whole and ends as an unknown option.
        const int equals = argument.indexOf('=');
        const bool hasInlineValue = argument.startsWith("--") && equals > 0;
        if (hasInlineValue) {
            option = argument.left(equals);
            inlineValue = argument.mid(equals + 1);
        }
        if (option == "--scene") {
            options.scene = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "--plugin") {
            options.plugins.push_back(reader.ValueOf(option, inlineValue, hasInlineValue));
        } else if (option == "--size") {
            ParseSize(reader.ValueOf(option, inlineValue, hasInlineValue), options);
        } else if (option == "--junit") {
            options.junitPath = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "-e") {
            // The code is always the next argument, even when it starts with a dash: -e -1 runs
            // the code "-1". The empty path marks the entry as code for the numbering below.
            options.scripts.push_back({QStringLiteral("-e"), QString(), reader.ValueOf(option, QString(), false)});
        } else if (option == "--list" && !hasInlineValue) {
            // Options without a value insist on having none, so "--list=x" falls through to the
            // unknown option error.
            options.list = true;
        } else if (option == "-i" && !hasInlineValue) {
            options.interactive = true;
        } else if (option == "--help" && !hasInlineValue) {
            options.help = true;
        } else if (option == "--version" && !hasInlineValue) {
            options.version = true;
        } else {
            throw UsageError(("unknown option '" + argument + "'").toStdString());
        }
    }

    // Several -e codes are told apart in messages and reports by their position.
    int codes = 0;
    // The numbers count codes only, not files: -e A t.js -e B gives the names "-e#1", "t.js" and
    // "-e#2". A single code keeps the plain "-e".
    for (const ScriptSource& script : options.scripts)
        codes += script.path.isEmpty() ? 1 : 0;
    if (codes > 1) {
        int index = 0;
        for (ScriptSource& script : options.scripts)
            if (script.path.isEmpty())
                script.name = QStringLiteral("-e#%1").arg(++index);
    }

    // Checked after the whole line is read, since --help, --version, --list or -i may come
    // anywhere and each makes a run without scripts valid.
    if (!options.help && !options.version && !options.list && !options.interactive && options.scripts.empty())
        throw UsageError("no script given");
    return options;
}

// The default frame size in this text repeats the initial values in Options and must follow them.
QString HelpText()
{
    return QStringLiteral(
        "Usage: kova-script [options] SCRIPT.js...\n"
        "Runs each script in a fresh script engine with a fresh viewer session on the scene.\n"
        "\n"
        "Options:\n"
        "  --scene FILE     open FILE as the scene of every script (default: the built-in demo scene)\n"
        "  --plugin PATH    load a plug-in library (repeatable); by default the Debug plug-in built or\n"
        "                   installed beside kova-script\n"
        "  --size WxH       frame size of the view (default 800x600)\n"
        "  --junit FILE     also write the results as JUnit XML\n"
        "  --list           print every namespace and command with its arguments, its return type and\n"
        "                   its description, then exit\n"
        "  -e CODE          run CODE as a script (may be given with or instead of files)\n"
        "  -i               interactive: read, run and print statement by statement (one may span\n"
        "                   lines), with the same globals\n"
        "  --help           print this help and exit\n"
        "  --version        print the version and exit\n"
        "\n"
        "In a script: Debug.Command(a, b, ...) or Debug.Command({name: value, ...}), Viewer.*,\n"
        "print(...) and test(name, fn). See --list for the commands.\n"
        "\n"
        "Exit status: 0 when every script and test passed, 1 when any failed, 2 for a usage error or\n"
        "when a plug-in or the scene cannot be loaded.\n");
}

} // namespace KovaScript
