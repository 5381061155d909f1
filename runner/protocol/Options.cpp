/*
 * Turns a command line, the text of an environment variable and a config file into one Options, or
 * throws UsageError at the first thing it cannot accept. ParseOptions is the way in: it hands
 * merge-reports and accept to parsers of their own, and otherwise feeds the sources to
 * ParseArguments one after another, weakest first, since a later value overwrites an earlier one.
 * The same pass gathers optionArguments, the words passed on to workers. With several projects the
 * sources are replayed for each one, and the scripts are multiplied by the projects.
 * JUnitPathGiven and HelpText stand apart and need no parsed options.
 */
#include "Options.h"

#include "ConfigFile.h"
#include "ShellWords.h"
#include "snapshot/SnapshotPathTemplate.h"

#include <QDir>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace KovaScript {
namespace {

// The largest width or height ParseSize lets through. Its error message spells the bound out
// again, and its pattern must keep enough digits for it.
constexpr int MaxFrameSide = 8192;

// A cursor over a list of arguments, moved on by the options as they take their values. It keeps a
// reference, so the list must outlive the reader and stay unchanged while it is read.
class ArgumentReader {
public:
    explicit ArgumentReader(const QStringList& arguments) : m_arguments(arguments) {}

    // Next has no check of its own, so callers ask AtEnd first. Position is the index of the
    // argument Next would return, by which ParseArguments cuts out the words an option took.
    bool AtEnd() const { return m_next >= m_arguments.size(); }
    int Position() const { return m_next; }
    QString Next() { return m_arguments.at(m_next++); }

    // The value of an option: the rest of "--name=value", or the next argument.
    // An empty value is refused except for -e, whose empty code is a valid (empty) script.
    QString ValueOf(const QString& option, const QString& inlineValue, bool hasInlineValue)
    {
        // A separate value is taken whatever it looks like: in "--junit --html" the path becomes
        // "--html", and only the end of the list or an empty word counts as missing. The check has
        // to come before Next, which would otherwise read past the end.
        if (!hasInlineValue && AtEnd())
            throw UsageError(("option " + option + " needs a value").toStdString());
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
    // Five digits at most keep toInt from overflowing, and text of another form leaves both sides
    // 0, so that the range check below is the one place that refuses. "800x600" gives 800 and 600;
    // "9000x600" matches but fails on 9000 > 8192; "800" does not match and fails as 0 by 0.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})x([0-9]{1,5})$"));
    const QRegularExpressionMatch match = form.match(text);
    const int width = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int height = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (width < 1 || width > MaxFrameSide || height < 1 || height > MaxFrameSide)
        throw UsageError(("--size expects WIDTHxHEIGHT, each from 1 to 8192, got '" + text + "'").toStdString());
    options.frameWidth = width;
    options.frameHeight = height;
}

// A whole number from minimum to maximum, or a usage error naming the option.
long long ParseCount(const QString& option, const QString& text, long long minimum, long long maximum)
{
    // The pattern refuses signs, spaces and fractions, and twelve digits always fit a long long.
    // Other text becomes -1, which is below the minimum of every caller here (0 or 1) and so ends
    // in the same error as a number out of range. A caller that allowed -1 would need another
    // marker.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,12}$"));
    const long long value = digits.match(text).hasMatch() ? text.toLongLong() : -1;
    if (value < minimum || value > maximum)
        throw UsageError(QStringLiteral("%1 expects a whole number from %2 to %3, got '%4'")
                             .arg(option)
                             .arg(minimum)
                             .arg(maximum)
                             .arg(text)
                             .toStdString());
    // Callers that narrow the result to int rely on the maximum they pass: the largest of those,
    // 31536000 for --timeout, is well within an int.
    return value;
}

void ParseShard(const QString& text, Options& options)
{
    // K counts from 1, and text that does not match gives 0/0, which fails like a real "0/4".
    // "2/4" is stored as index 2 of 4; "5/4" is refused because the index is above the count.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})/([0-9]{1,6})$"));
    const QRegularExpressionMatch match = form.match(text);
    const int index = match.hasMatch() ? match.captured(1).toInt() : 0;
    const int count = match.hasMatch() ? match.captured(2).toInt() : 0;
    if (index < 1 || count < 1 || index > count)
        throw UsageError(("--shard expects K/N with 1 <= K <= N, got '" + text + "'").toStdString());
    options.shardIndex = index;
    options.shardCount = count;
}

// NAME or NAME=FILE; at most one of all the reporters writes to standard output.
void ParseReporter(const QString& text, Options& options)
{
    static const QStringList names = {"list", "dot", "tap", "github", "json"};
    // Split at the first '=', so a file name may hold further ones: "json=a=b.json" is the
    // reporter json with the file a=b.json. Without '=' the path stays empty, which stands for
    // standard output from here on.
    const int equals = text.indexOf('=');
    ReporterChoice choice{equals < 0 ? text : text.left(equals), equals < 0 ? QString() : text.mid(equals + 1)};
    if (!names.contains(choice.name))
        throw UsageError(QStringLiteral("--reporter: unknown reporter '%1'; the choices are %2")
                             .arg(choice.name, names.join(", "))
                             .toStdString());
    // An empty path after '=' must not get through, as it would be taken for standard output:
    // "json=" is refused here, while "json" is fine.
    if (equals >= 0 && choice.path.isEmpty())
        throw UsageError(("--reporter: " + choice.name + "= needs a file after '='").toStdString());
    // Only a choice without a file can clash, and only with an earlier one without a file: "list"
    // then "json=run.json" is accepted, "list" then "json" is not. The earlier ones include those
    // of sources parsed before into the same options, which is why ApplyConfigFile leaves out
    // reporters that are to be replaced.
    if (choice.path.isEmpty())
        for (const ReporterChoice& earlier : options.reporters)
            if (earlier.path.isEmpty())
                throw UsageError(QStringLiteral("--reporter: %1 and %2 both write to standard output; give one of "
                                                "them =FILE")
                                     .arg(earlier.name, choice.name)
                                     .toStdString());
    options.reporters.push_back(choice);
}

// A number from 0 to 1, or a usage error naming the option.
double ParseFraction(const QString& option, const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !(value >= 0.0 && value <= 1.0))
        throw UsageError(QStringLiteral("%1 expects a number from 0 to 1, got '%2'").arg(option, text).toStdString());
    return value;
}

// One option of a subcommand as given: "--name=value" split at its '='.
struct GivenOption {
    // The whole word as typed, kept for error messages; option is the part before '=' when there
    // is an inline value, and the same word otherwise.
    QString argument;
    QString option;
    QString inlineValue;
    bool hasInlineValue = false;
};

// Walks a subcommand's arguments: operands (and everything after "--") to `operand`, options to
// `option`, which reads any value it takes from the reader.
template <typename Operand, typename Option>
void WalkSubcommand(const QStringList& arguments, Operand operand, Option option)
{
    // The reader is shared with the option callback, which moves it past the value it takes, so
    // that the loop goes on behind that value. A callback that left a separate value unread would
    // see it arrive as an operand next.
    ArgumentReader reader(arguments);
    bool optionsEnded = false;
    while (!reader.AtEnd()) {
        const QString argument = reader.Next();
        // A lone "-" is an operand, and after "--" so is every word, a second "--" included:
        // "accept -- -results" names the folder "-results".
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            operand(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        const int equals = argument.indexOf('=');
        // Only words with two dashes are split at '=': "--junit=a.xml" gives the option "--junit"
        // and the value "a.xml", while "-g=x" stays whole and is then refused as unknown.
        GivenOption given{argument, argument, QString(), argument.startsWith("--") && equals > 0};
        if (given.hasInlineValue) {
            given.option = argument.left(equals);
            given.inlineValue = argument.mid(equals + 1);
        }
        option(given, reader);
    }
}

// merge-reports [--junit FILE] [--html DIR] BLOB...: the arguments after its name.
Options ParseMergeReports(const QStringList& arguments)
{
    Options options;
    options.mergeReports = true;
    // Both callbacks write straight into options: a path given twice keeps its last value, and the
    // blobs keep the order they were given in. "--help=x" falls through to the error, since --help
    // takes no value.
    WalkSubcommand(
        arguments, [&](const QString& blob) { options.blobs.push_back(blob); },
        [&](const GivenOption& given, ArgumentReader& reader) {
            if (given.option == "--junit")
                options.junitPath = reader.ValueOf(given.option, given.inlineValue, given.hasInlineValue);
            else if (given.option == "--html")
                options.htmlFolder = reader.ValueOf(given.option, given.inlineValue, given.hasInlineValue);
            else if (given.option == "--help" && !given.hasInlineValue)
                options.help = true;
            else
                throw UsageError(("merge-reports: unknown option '" + given.argument + "'").toStdString());
        });
    // These demands wait until all words are read, as a later word may still meet them, and --help
    // waives them. An unknown option, by contrast, throws during the walk, whether or not --help
    // follows.
    if (!options.help && options.blobs.empty())
        throw UsageError("merge-reports: no results blob given");
    if (!options.help && options.junitPath.isEmpty() && options.htmlFolder.isEmpty())
        throw UsageError("merge-reports: nothing to write; give --junit FILE, --html DIR or both");
    return options;
}

// accept RESULTS_DIR [-g REGEX]: the arguments after its name.
Options ParseAccept(const QStringList& arguments)
{
    Options options;
    options.accept = true;
    // Collected rather than stored at once, so that the number of folders can be checked after the
    // walk and named in the error.
    std::vector<QString> folders;
    WalkSubcommand(
        arguments, [&](const QString& folder) { folders.push_back(folder); },
        [&](const GivenOption& given, ArgumentReader& reader) {
            if (given.option == "-g" || given.option == "--grep") {
                options.acceptFilter = reader.ValueOf(given.option, given.inlineValue, given.hasInlineValue);
                // The expression is compiled here only to be judged and is kept as text, so a bad
                // REGEX is reported as a usage error before any options are returned.
                if (!QRegularExpression(options.acceptFilter).isValid())
                    throw UsageError(("accept: -g: '" + options.acceptFilter + "' is not a regular expression: " +
                                      QRegularExpression(options.acceptFilter).errorString())
                                         .toStdString());
            } else if (given.option == "--help" && !given.hasInlineValue) {
                options.help = true;
            } else {
                throw UsageError(("accept: unknown option '" + given.argument + "'").toStdString());
            }
        });
    // Exactly one folder is needed, unless --help is given. With --help there may be none, hence
    // the separate check for empty before front is read; of several beside --help the first is
    // kept.
    if (!options.help && folders.size() != 1)
        throw UsageError(folders.empty() ? "accept: no results folder given"
                                         : "accept: give one results folder, not " + std::to_string(folders.size()));
    if (!folders.empty())
        options.acceptFolder = folders.front();
    return options;
}

// Reads the options and scripts of `arguments` into `options`, after what it holds already.
void ParseArguments(const QStringList& arguments, Options& options)
{
    // Called once for each source on the same Options, so nothing is reset here: an option with
    // one value overwrites what an earlier source set, while scripts and repeatable options such
    // as --plugin, --reporter and --grep add up. With --size 800x600 from the file and --size
    // 640x480 on the command line, the frame is 640x480. An error leaves options partly filled, so
    // a caller must not go on with them.
    ArgumentReader reader(arguments);
    bool optionsEnded = false;
    while (!reader.AtEnd()) {
        // The index of the option's own word, needed at the end of the loop to copy that word
        // together with its value.
        const int start = reader.Position();
        const QString argument = reader.Next();
        if (optionsEnded || !argument.startsWith('-') || argument == "-") {
            // A script file has the word as both its name and its path, and no code. The continue
            // keeps scripts out of optionArguments, which holds options only.
            options.scripts.push_back({argument, argument, QString()});
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        QString option = argument;
        QString inlineValue;
        const int equals = argument.indexOf('=');
        // The flag is needed because "--junit=" and "--junit" both leave inlineValue empty.
        // Options that take no value test it as well, so "--list=x" ends as an unknown option
        // instead of passing for --list.
        const bool hasInlineValue = argument.startsWith("--") && equals > 0;
        if (hasInlineValue) {
            option = argument.left(equals);
            inlineValue = argument.mid(equals + 1);
        }
        // -j8, as make and ctest take it.
        const bool attachedJobs = argument.startsWith("-j") && argument.size() > 2;
        // From here on "-j8" is "-j" with the inline value "8". hasInlineValue stays false, so the
        // branch for jobs has to add attachedJobs, or ValueOf would take the next word instead.
        // Whatever follows "-j" reaches ParseCount, which refuses "-jx" as no number.
        if (attachedJobs) {
            option = QStringLiteral("-j");
            inlineValue = argument.mid(2);
        }
        if (option == "--scene") {
            options.scene = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "--plugin") {
            options.plugins.push_back(reader.ValueOf(option, inlineValue, hasInlineValue));
        } else if (option == "--size") {
            ParseSize(reader.ValueOf(option, inlineValue, hasInlineValue), options);
        } else if (option == "--load-timeout") {
            options.loadTimeoutSeconds =
                static_cast<int>(ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 0, 86400));
        } else if (option == "--load-memory-limit") {
            options.loadMemoryLimitMb =
                static_cast<int>(ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 0, 16777216));
        } else if (option == "--junit") {
            options.junitPath = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "--blob") {
            options.blobPath = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "--reporter") {
            ParseReporter(reader.ValueOf(option, inlineValue, hasInlineValue), options);
        } else if (option == "-j" || option == "--jobs") {
            options.jobs = static_cast<int>(
                ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue || attachedJobs), 0, 1024));
        } else if (option == "--timeout") {
            options.timeoutSeconds =
                static_cast<int>(ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 0, 31536000));
        } else if (option == "--memory-limit") {
            options.memoryLimitMegabytes =
                ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 1, 1LL << 30);
        } else if (option == "--retries") {
            options.retries = static_cast<int>(ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 0, 100));
        } else if (option == "-x" && !hasInlineValue) {
            // Sets the same field as --max-failures, so the later of the two wins: "-x
            // --max-failures 5" allows up to 5.
            options.maxFailures = 1;
        } else if (option == "--max-failures") {
            options.maxFailures =
                static_cast<int>(ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 1, 1000000));
        } else if (option == "--repeat-each") {
            options.repeatEach =
                static_cast<int>(ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 1, 1000));
        } else if (option == "--last-failed" && !hasInlineValue) {
            options.lastFailed = true;
        } else if (option == "--shard") {
            ParseShard(reader.ValueOf(option, inlineValue, hasInlineValue), options);
        } else if (option == "-g" || option == "--grep") {
            options.grep.push_back(reader.ValueOf(option, inlineValue, hasInlineValue));
        } else if (option == "--grep-invert") {
            options.grepInvert.push_back(reader.ValueOf(option, inlineValue, hasInlineValue));
        } else if (option == "--select-title") {
            options.selectTitles.push_back(reader.ValueOf(option, inlineValue, hasInlineValue));
        } else if (option == "--forbid-only" && !hasInlineValue) {
            options.forbidOnly = true;
        } else if (option == "--list-tests" && !hasInlineValue) {
            options.listTests = true;
        } else if (option == "--pass-with-no-tests" && !hasInlineValue) {
            options.passWithNoTests = true;
        } else if (option == "--only-tests" && !hasInlineValue) {
            options.onlyTests = true;
        } else if (option == "-u" || option == "--update-snapshots") {
            // The flag never takes the next argument as its mode ("-u part.js" runs part.js); a
            // mode comes as "--update-snapshots=missing".
            if (hasInlineValue && inlineValue.isEmpty())
                throw UsageError("--update-snapshots takes all, missing or none, not ''");
            // The mode's error is turned into a UsageError because ParseEnvironmentOptions and
            // ApplyConfigFile catch that type to put the variable or the file and key in front.
            try {
                options.updateSnapshots =
                    Kova::Snapshot::ParseUpdateMode(hasInlineValue ? inlineValue.toStdString() : std::string());
            } catch (const std::invalid_argument& error) {
                throw UsageError(error.what());
            }
        } else if (option == "--output") {
            options.outputFolder = reader.ValueOf(option, inlineValue, hasInlineValue);
            // Records that a folder was asked for, which the text of outputFolder cannot tell when
            // it equals the default.
            options.outputFolderGiven = true;
        } else if (option == "--keep-other-results" && !hasInlineValue) {
            options.keepOtherResults = true;
        } else if (option == "--html") {
            options.htmlFolder = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "--root") {
            options.root = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "--config") {
            options.configPath = reader.ValueOf(option, inlineValue, hasInlineValue);
        } else if (option == "--project") {
            // A repeated name is kept once. The order of the names does not decide the order of
            // the runs, as ChosenProjects goes by the file's.
            const QString name = reader.ValueOf(option, inlineValue, hasInlineValue);
            if (std::find(options.projects.begin(), options.projects.end(), name) == options.projects.end())
                options.projects.push_back(name);
        } else if (option == "--snapshot-path-template") {
            options.snapshotPathTemplate = reader.ValueOf(option, inlineValue, hasInlineValue);
            // The option's name is put in front here, as the validator is handed the template
            // alone.
            try {
                Kova::Snapshot::ValidateSnapshotPathTemplate(options.snapshotPathTemplate.toStdString());
            } catch (const std::invalid_argument& error) {
                throw UsageError(std::string("--snapshot-path-template: ") + error.what());
            }
        } else if (option == "--image-threshold") {
            options.imageDefaults.threshold = ParseFraction(option, reader.ValueOf(option, inlineValue, hasInlineValue));
        } else if (option == "--image-max-diff-pixel-ratio") {
            options.imageDefaults.maxDiffPixelRatio =
                ParseFraction(option, reader.ValueOf(option, inlineValue, hasInlineValue));
        } else if (option == "--image-max-diff-pixels") {
            // The minimum of 0 keeps the cast to unsigned from wrapping, and the maximum is the
            // largest number that ParseCount's twelve digits can hold.
            options.imageDefaults.maxDiffPixels = static_cast<std::uint64_t>(
                ParseCount(option, reader.ValueOf(option, inlineValue, hasInlineValue), 0, 999999999999LL));
        } else if (option == "--image-include-aa") {
            if (hasInlineValue && inlineValue != "true" && inlineValue != "false")
                throw UsageError(("--image-include-aa takes true or false, not '" + inlineValue + "'").toStdString());
            // The bare flag means true and does not take the next word, so "--image-include-aa
            // a.js" still runs a.js. "=false" lets a later source switch off what an earlier one
            // switched on.
            options.imageDefaults.includeAA = !hasInlineValue || inlineValue == "true";
        } else if (option == "--performance-max-slowdown") {
            const QString text = reader.ValueOf(option, inlineValue, hasInlineValue);
            bool ok = false;
            options.performanceMaxSlowdown = text.toDouble(&ok);
            // The negated comparison refuses NaN, and isfinite refuses infinity, which would pass
            // as at least 1. A ratio of exactly 1 is allowed.
            if (!ok || !(options.performanceMaxSlowdown >= 1.0) || !std::isfinite(options.performanceMaxSlowdown))
                throw UsageError(
                    QStringLiteral("%1 expects a finite ratio from 1, got '%2'").arg(option, text).toStdString());
        } else if (option == "--worker" && !hasInlineValue) {
            options.worker = true;
        } else if (option == "--worker-checks-scene" && !hasInlineValue) {
            options.workerChecksScene = true;
        } else if (option == "--worker-opens-scene" && !hasInlineValue) {
            options.workerOpensScene = true;
        } else if (option == "--in-process" && !hasInlineValue) {
            options.inProcess = true;
        } else if (option == "-e") {
            // The empty path marks the script as code, and ParseOptions recognises it by that when
            // it numbers several of them. The code always comes from the next word, so no inline
            // value is handed on.
            options.scripts.push_back({QStringLiteral("-e"), QString(), reader.ValueOf(option, QString(), false)});
        } else if (option == "--list" && !hasInlineValue) {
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
        // Copies the option's word and any separate value: for "--scene a.scn" at index 3 the
        // reader now stands at 5, so mid(3, 2) takes both words, while "--scene=a.scn" takes one.
        // -e is left out as it gives a script. --config is left out because a worker does not read
        // the file, whose settings pass through this function and are among the words already;
        // --project, because ProjectRunOf adds the name itself.
        if (option != "-e" && option != "--config" && option != "--project")
            options.optionArguments += arguments.mid(start, reader.Position() - start);
        // Remembers the first limit from whichever source is parsed first, so that ParseOptions
        // can name it when it refuses --in-process: "-j8" as typed, "--jobs=8" as "--jobs". An
        // option missing from this list is not refused there.
        static const QStringList limits = {"-j", "--jobs", "--timeout", "--memory-limit", "--retries"};
        if (options.limitGiven.isEmpty() && limits.contains(option))
            options.limitGiven = attachedJobs ? argument : option;
    }
}

// The options of KOVA_SCRIPT_OPTIONS, each error naming the variable: its words are options
// only, so that a script or "--" there cannot change what the command line's words mean.
void ParseEnvironmentOptions(const QString& text, Options& options)
{
    const std::string prefix = std::string(kOptionsVariable) + ": ";
    QStringList words;
    try {
        words = SplitShellWords(text);
    } catch (const std::invalid_argument& error) {
        throw UsageError(prefix + error.what());
    }
    try {
        ParseArguments(words, options);
    } catch (const UsageError& error) {
        throw UsageError(prefix + error.what());
    }
    // Every script found in options is taken for one of the variable's, so this holds only while
    // nothing has added scripts before: the variable must be parsed ahead of the command line. A
    // plain word and -e are both refused, told apart by the empty path.
    if (!options.scripts.empty()) {
        const ScriptSource& script = options.scripts.front();
        throw UsageError(prefix + (script.path.isEmpty() ? std::string("-e gives")
                                                         : "'" + script.path.toStdString() + "' is") +
                         " a script; scripts go on the command line");
    }
    // A "--" at the end adds no script and gets past the check above, so the words themselves are
    // searched. In "-- -x" the word after it has already been refused as a script.
    if (words.contains(QStringLiteral("--")))
        throw UsageError(prefix + "'--' is not an option; it ends the options of the command line only");
}

// The config file the run reads: --config, or kova.config.json found from `searchFolder` up;
// empty when there is none.
QString ConfigPathOf(const QString& searchFolder, const Options& given)
{
    // A path from --config is returned as given, without a check that the file exists. An empty
    // searchFolder switches the search off.
    if (!given.configPath.isEmpty())
        return given.configPath;
    return searchFolder.isEmpty() ? QString() : FindConfigFile(searchFolder);
}

// The projects of the file the run takes: those --project names, in the file's order; without
// --project every one, unless the run takes none (`all` false).
std::vector<const ConfigProject*> ChosenProjects(const ConfigFile& config, const Options& given, bool all)
{
    // The names asked for are checked first, so that a misspelt --project is an error instead of
    // quietly choosing fewer projects.
    QStringList names;
    for (const ConfigProject& project : config.projects)
        names << project.name;
    for (const QString& wanted : given.projects)
        if (!names.contains(wanted))
            throw UsageError(QStringLiteral("--project %1: %2 has no such project%3")
                                 .arg(wanted, config.path,
                                      names.isEmpty() ? QString() : QStringLiteral("; its projects are ") + names.join(", "))
                                 .toStdString());
    // The pointers lead into config.projects, so the ConfigFile must outlive them and its list
    // must not change. Walking the file's projects gives the file's order: with a, b and c in the
    // file, "--project c --project a" chooses a, then c.
    std::vector<const ConfigProject*> chosen;
    for (const ConfigProject& project : config.projects)
        if (given.projects.empty() ? all
                                   : std::find(given.projects.begin(), given.projects.end(), project.name) !=
                                         given.projects.end())
            chosen.push_back(&project);
    return chosen;
}

// Compares only the end of the key, since a project's key can carry a prefix, which ProjectOptions
// cuts off at the first '.'. One test thus serves the keys of both levels.
bool IsReportersKey(const QString& key) { return key.endsWith(QLatin1String("reporters")); }

// The settings of the config file (and of `project` of it, when there is one) as options, before
// any other; `given` holds what the variable and the command line give, whose reporters replace
// the file's.
void ApplyConfigFile(const ConfigFile& config, const ConfigProject* project, const Options& given, Options& options)
{
    // The file's settings go first and the project's second, so that a project's value overwrites
    // the file's when both set the same option.
    std::vector<const ConfigSettings*> levels{&config.settings};
    if (project)
        levels.push_back(&project->settings);
    // A project's reporters replace the file's, as the command line's replace both.
    const auto hasReporters = [](const ConfigSettings& settings) {
        // True when at least one key of the level sets reporters; one is enough to replace the
        // whole list of the level before.
        return std::any_of(settings.begin(), settings.end(),
                           [](const auto& setting) { return IsReportersKey(setting.first); });
    };
    for (std::size_t level = 0; level < levels.size(); ++level) {
        for (const auto& setting : *levels[level]) {
            // Reporters add up in ParseArguments, so those to be replaced must be skipped
            // altogether. Reporters in `given` skip both levels; otherwise the file's are skipped
            // when the project has some. With "list" in the file and "dot" in the project only dot
            // is left, where keeping both would fail as two reporters on standard output.
            if (IsReportersKey(setting.first) &&
                (!given.reporters.empty() || (level + 1 < levels.size() && hasReporters(*levels.back()))))
                continue;
            try {
                // A setting holds its value as option words, so it passes the same checks as a
                // typed option and lands in optionArguments for the workers.
                ParseArguments(setting.second, options);
            } catch (const UsageError& error) {
                throw UsageError(QStringLiteral("%1: key '%2': %3").arg(config.path, setting.first, error.what()).toStdString());
            }
        }
    }
    // Lets the options name the file even when it was found by the search and not by --config.
    options.configPath = config.path;
}

// The run of a project from its options: its workers get them, and put its results apart in
// OUTPUT/NAME, as the same script's results of two projects share names.
ProjectRun ProjectRunOf(const QString& name, const Options& own, const QString& outputFolder)
{
    // The two words are added last because the later value wins: an --output already among the
    // project's options is overridden for its workers. For the project "mobile" and the folder
    // "kova-results" they get "--output=kova-results/mobile".
    ProjectRun run = WorkerSettingsOf(own);
    run.name = name;
    run.optionArguments << QStringLiteral("--project=") + name
                        << QStringLiteral("--output=") + ProjectOutputFolder(outputFolder, name);
    return run;
}

// The options of one project among several: the file's, the project's, the variable's and the
// command line's, in that order, as a run of it alone would have them; what only the whole run
// can have (its workers, results folder and reporters) is refused.
Options ProjectOptions(const ConfigFile& config, const ConfigProject& project, const Options& given,
                       const QStringList& arguments, const QString& environmentOptions)
{
    static const QStringList runWide = {"jobs", "output", "reporters"};
    for (const auto& setting : project.settings) {
        // Drops the prefix up to the first '.'; in a key without one, indexOf gives -1 and the
        // whole key is kept. Only the project's own settings are judged, so the same keys may
        // stand at the file's level.
        const QString key = setting.first.mid(setting.first.indexOf(QLatin1Char('.')) + 1);
        if (runWide.contains(key))
            throw UsageError(QStringLiteral("%1: key '%2': %3 is the whole run's when several projects run; set it "
                                            "outside the projects, or run the project alone (--project %4)")
                                 .arg(config.path, setting.first, key, project.name)
                                 .toStdString());
    }
    // Starts from empty options rather than a copy of the run's, because the project's settings
    // have to go between the file's and the variable's; applied to a copy they would win over the
    // command line. The scripts are gathered again here too, but ProjectRunOf takes only the
    // worker settings.
    Options own;
    ApplyConfigFile(config, &project, given, own);
    ParseEnvironmentOptions(environmentOptions, own);
    ParseArguments(arguments, own);
    return own;
}

} // namespace

// The values are given by position, so they must keep the order of ProjectRun's fields. The first
// is the project's name, left empty for ProjectRunOf to fill in.
ProjectRun WorkerSettingsOf(const Options& options)
{
    return {QString(),
            options.optionArguments,
            options.scene,
            options.frameWidth,
            options.frameHeight,
            options.timeoutSeconds,
            options.memoryLimitMegabytes,
            options.retries};
}

// Only joins the two as a path and creates nothing. QDir::filePath returns an absolute path
// unchanged, so the result lies under outputFolder only for a relative name.
QString ProjectOutputFolder(const QString& outputFolder, const QString& project)
{
    return QDir(outputFolder).filePath(project);
}

// Just the name, used in error messages here: ParseOptions is handed the variable's text and does
// not read the environment itself.
const char* const kOptionsVariable = "KOVA_SCRIPT_OPTIONS";

Options ParseOptions(const QStringList& arguments, const QString& environmentOptions, const QString& configSearchFolder)
{
    // A subcommand counts only as the first word; further on, "accept" is a script like any other.
    // Both subcommands return before the variable or the config file is looked at.
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("merge-reports"))
        return ParseMergeReports(arguments.mid(1));
    if (!arguments.isEmpty() && arguments.first() == QLatin1String("accept"))
        return ParseAccept(arguments.mid(1));
    Options options;
    // A worker is given its coordinator's options, those of the variable and the file among them.
    const bool worker = !arguments.isEmpty() && arguments.first() == QLatin1String("--worker");
    // The variable and the command line are parsed twice. This first result only tells which file
    // and projects to take and whether reporters are given. The file's settings must go in before
    // the others, so `options` is then filled from the start: file, variable, command line. A
    // mistake in the words themselves already throws in the first pass.
    Options given;
    ConfigFile config;
    std::vector<const ConfigProject*> projects;
    if (!worker) {
        // What the variable and the command line say of the file, and which reporters they give.
        ParseEnvironmentOptions(environmentOptions, given);
        ParseArguments(arguments, given);
        // With --help or --version no file is searched for or read, so a faulty config file cannot
        // keep the help from being shown.
        const QString path = given.help || given.version ? QString() : ConfigPathOf(configSearchFolder, given);
        if (!path.isEmpty()) {
            config = ReadConfigFile(path);
            // Exploring (-i) and listing the commands take a project only when one is named.
            projects = ChosenProjects(config, given, !given.interactive && !given.list);
        } else if (!given.projects.empty() && !given.help && !given.version) {
            throw UsageError(("--project " + given.projects.front() + ": there is no config file (" +
                              kConfigFileName + " or --config FILE) to hold projects")
                                 .toStdString());
        }
        // A single project's settings go straight into the run's options. With several, only the
        // file's own settings go in here, and ProjectOptions works out each project's further
        // down.
        if (!path.isEmpty())
            ApplyConfigFile(config, projects.size() == 1 ? projects.front() : nullptr, given, options);
        ParseEnvironmentOptions(environmentOptions, options);
    }
    // Parsed last so that the command line wins. For a worker it is the only source.
    ParseArguments(arguments, options);
    // The scripts of --in-process share one process: no limit could end one of them alone.
    if (options.inProcess && !options.limitGiven.isEmpty())
        throw UsageError(("--in-process runs without limits: drop " + options.limitGiven).toStdString());
    // With -i several projects get here only when several were named, since ChosenProjects returns
    // none otherwise; with --in-process a file that holds several is enough.
    if ((options.inProcess || options.interactive) && projects.size() > 1) {
        QStringList names;
        for (const ConfigProject* project : projects)
            names << project->name;
        throw UsageError(QStringLiteral("%1 runs one project: choose it with --project NAME (%2 has %3)")
                             .arg(options.interactive ? "-i" : "--in-process", config.path, names.join(", "))
                             .toStdString());
    }

    // Several -e codes are told apart in messages and reports by their position.
    int codes = 0;
    // One code keeps the plain name "-e"; two become "-e#1" and "-e#2", and files between them do
    // not count. This has to come before the projects' names are put in front, so that the result
    // is "[mobile] -e#2".
    for (const ScriptSource& script : options.scripts)
        codes += script.path.isEmpty() ? 1 : 0;
    if (codes > 1) {
        int index = 0;
        for (ScriptSource& script : options.scripts)
            if (script.path.isEmpty())
                script.name = QStringLiteral("-e#%1").arg(++index);
    }

    // Each script runs once for each project, its results named by the project's name.
    // Alone, a project's own workers, results folder and reporters are the run's.
    if (projects.size() == 1)
        options.projectRuns.push_back(ProjectRunOf(projects.front()->name, options, options.outputFolder));
    else
        for (const ConfigProject* project : projects)
            options.projectRuns.push_back(
                ProjectRunOf(project->name, ProjectOptions(config, *project, given, arguments, environmentOptions),
                             options.outputFolder));
    // Projects are the outer loop: 2 projects and 3 scripts give 6 entries, the first 3 of them
    // for project 0. The stored project number is an index into projectRuns, so the order of that
    // list must not change afterwards. Each script is copied before it is renamed, as the next
    // project needs the plain name again. Without projects the scripts stay as they are.
    if (!options.projectRuns.empty()) {
        std::vector<ScriptSource> scripts;
        for (std::size_t project = 0; project < options.projectRuns.size(); ++project)
            for (ScriptSource script : options.scripts) {
                script.name = QStringLiteral("[%1] %2").arg(options.projectRuns[project].name, script.name);
                script.project = static_cast<int>(project);
                scripts.push_back(script);
            }
        options.scripts = scripts;
    }

    // --last-failed without scripts takes them from the last run's file.
    if (!options.help && !options.version && !options.list && !options.interactive && !options.worker &&
        !options.lastFailed && options.scripts.empty())
        throw UsageError("no script given");
    return options;
}

// Finds the JUnit path without judging the other words, so it gives an answer even for arguments
// that ParseOptions refuses. It sees neither the variable nor the config file, and returns an
// empty string when no path is found.
QString JUnitPathGiven(const QStringList& arguments)
{
    QString path;
    for (int index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // Behind "--" words are scripts, so a "--junit" there is a file's name.
        if (argument == QLatin1String("--"))
            break;
        // The last path wins, as in ParseArguments, and a "--junit" at the very end has no value
        // and leaves an earlier path standing. Stepping index over the value keeps it from being
        // read as an option. 8 is the length of "--junit=", so "--junit=out.xml" gives "out.xml".
        if (argument == QLatin1String("--junit") && index + 1 < arguments.size())
            path = arguments[++index];
        else if (argument.startsWith(QLatin1String("--junit=")))
            path = argument.mid(8);
    }
    return path;
}

QString HelpText()
{
    return QStringLiteral(
        "Usage: kova-script [options] SCRIPT.js...\n"
        "       kova-script merge-reports [--junit FILE] [--html DIR] BLOB...\n"
        "       kova-script accept RESULTS_DIR [-g REGEX]\n"
        "Runs each script in a fresh script engine with a fresh viewer session on the scene.\n"
        "\n"
        "Options:\n"
        "  --scene FILE     open FILE as the scene of every script (default: the built-in demo scene)\n"
        "  --plugin PATH    load a plug-in library (repeatable); by default the Debug plug-in built or\n"
        "                   installed beside kova-script\n"
        "  --size WxH       frame size of the view (default 800x600)\n"
        "  --load-timeout SECONDS\n"
        "                   end a scene load that takes longer (default 60, 0 for no limit)\n"
        "  --load-memory-limit MB\n"
        "                   end a scene load whose resident memory grows beyond MB megabytes\n"
        "                   (default 4096, 0 for no limit)\n"
        "  --junit FILE     also write the results as JUnit XML\n"
        "  --blob FILE      also write the results, output and snapshot images as one file, which\n"
        "                   merge-reports joins with the other shards' into one JUnit file and one\n"
        "                   HTML report\n"
        "  --reporter NAME[=FILE]\n"
        "                   how the results are shown (repeatable): list (the default: each test's\n"
        "                   line), dot (one character per test), tap (TAP version 13), github\n"
        "                   (annotations of a GitHub Actions run and the closing lines) or json (the\n"
        "                   whole run as one JSON document); to standard output, or written to FILE\n"
        "                   at the end of the run; at most one may write to standard output, and\n"
        "                   without one there the list does\n"
        "  -u, --update-snapshots[=all|missing|none]\n"
        "                   record the actual image, scene graph, counters or value as the baseline\n"
        "                   of every snapshot check that does not match (missing: only of those\n"
        "                   without a baseline; mismatches still fail); prints \"updated: PATH\"\n"
        "                   for each baseline written\n"
        "  --output DIR     where a mismatch keeps its expected, actual and diff files, under the\n"
        "                   script's path relative to the root (default kova-results)\n"
        "  --root DIR       the folder that results paths start from: a script's results go in\n"
        "                   OUTPUT/PATH/, PATH being the script's path relative to DIR; every script\n"
        "                   must lie inside DIR (default: the current folder when every script lies\n"
        "                   inside it, otherwise the deepest folder holding all of them)\n"
        "  --keep-other-results\n"
        "                   clear only the results of this run's scripts from --output at its start\n"
        "                   (for runs that share the folder, as CTest's tests do); by default a\n"
        "                   run clears all that earlier runs left there\n"
        "  --html DIR       also write an HTML report of the run to DIR/index.html, with the images\n"
        "                   of every mismatch beside it\n"
        "  -g, --grep REGEX run only the tests whose title \"SCRIPT \u203a TEST\" matches REGEX (an\n"
        "                   ECMAScript regular expression; repeatable: any of them); the others are\n"
        "                   skipped\n"
        "  --grep-invert REGEX\n"
        "                   skip the tests whose title matches REGEX (repeatable)\n"
        "  --forbid-only    fail every test.only instead of running only those (for CI)\n"
        "  --list-tests     print every test of the scripts as \"SCRIPT:LINE \u203a TEST\" without running\n"
        "                   any test, then exit\n"
        "  --pass-with-no-tests\n"
        "                   exit 0 when no test ran (default: \"no tests ran\" and exit 1)\n"
        "  --list           print every namespace and command with its arguments, its return type and\n"
        "                   its description, then exit\n"
        "  -e CODE          run CODE as a script (may be given with or instead of files)\n"
        "  -i               interactive: read, run and print statement by statement (one may span\n"
        "                   lines), with the same globals\n"
        "  -j, --jobs N     run N scripts at once, each in a worker process (default 1; 0: one per\n"
        "                   core); each script's output shows whole as it ends, the files and\n"
        "                   the other reporters keep the order the scripts were given in; one\n"
        "                   worker's renderer draws on every core, several draw each on its own\n"
        "                   thread (LP_NUM_THREADS=0); your own LP_NUM_THREADS is kept up to a\n"
        "                   worker's share of the cores (cores / N)\n"
        "  --timeout SECONDS\n"
        "                   the longest a script may run, scene loading included (default 600;\n"
        "                   0: no limit)\n"
        "  --memory-limit MB\n"
        "                   the most resident memory a worker may hold (default: the machine's\n"
        "                   memory divided by twice the number of workers, at most 8192, but never\n"
        "                   less than a worker needs to draw frames of --size)\n"
        "  --retries N      run a script with a failed test again in a fresh worker, up to N more\n"
        "                   times; a test that passes on a retry counts as passed (default 0)\n"
        "  -x, --max-failures N\n"
        "                   start no further script once N tests have failed for good (-x: 1);\n"
        "                   scripts already begun finish, their retries included, and those not\n"
        "                   begun are reported as skipped\n"
        "  --last-failed    run only the tests that failed in the last run, as OUTPUT/.last-run.json\n"
        "                   records them (OUTPUT: --output): in the scripts given, or when none is\n"
        "                   given, in the scripts the file names; a script that failed outside its\n"
        "                   tests runs whole; when none of them failed, all the scripts given run\n"
        "                   (none given: nothing runs, exit 0)\n"
        "  --repeat-each N  run each script N times (1 to 1000), each time in a fresh worker; each\n"
        "                   run's tests are named \"TEST (repeat K)\", and each run retries on its own\n"
        "  --shard K/N      run only the K-th of N parts of the scripts (every N-th script from the\n"
        "                   K-th), so that N machines share a suite\n"
        "  --config FILE    read the suite's settings from FILE (default: kova.config.json in the\n"
        "                   current folder or the nearest folder above it); the command line and\n"
        "                   KOVA_SCRIPT_OPTIONS win over it\n"
        "  --project NAME   run only the config file's project NAME (again for more; default: every\n"
        "                   project the file has); each script runs once for each project, with the\n"
        "                   project's settings over the file's others, its results named\n"
        "                   \"[NAME] SCRIPT \u203a TEST\" and kept in OUTPUT/NAME/\n"
        "  --snapshot-path-template TEMPLATE\n"
        "                   where baselines live: {scriptDir} {scriptName} {name} {ext} {renderer}\n"
        "                   {platform} {project}\n"
        "                   (default {scriptDir}/{scriptName}.snapshots/{name}.{ext})\n"
        "  --image-threshold X, --image-max-diff-pixels N, --image-max-diff-pixel-ratio X,\n"
        "  --image-include-aa[=true|false]\n"
        "                   the options snapshot.image takes when a script gives none of its own\n"
        "  --performance-max-slowdown X\n"
        "                   the maxSlowdown of snapshot.performance when a script gives none (a\n"
        "                   ratio from 1, default 1.25)\n"
        "  --help           print this help and exit\n"
        "  --version        print the version and exit\n"
        "\n"
        "The environment variable KOVA_SCRIPT_OPTIONS holds options read before the command line's,\n"
        "which win over them for an option with one value; its words are split as a POSIX shell\n"
        "splits them (quotes and backslashes, nothing expanded), and hold options only, no scripts.\n"
        "KOVA_SCRIPT_OPTIONS=-u ctest, for instance, records the baselines of a CTest suite.\n"
        "merge-reports does not read it.\n"
        "\n"
        "kova.config.json holds the keys scene, size, timeout, loadTimeout, loadMemoryLimit,\n"
        "memoryLimit, jobs, retries, output, snapshotPathTemplate, image (threshold, maxDiffPixels,\n"
        "maxDiffPixelRatio, includeAA), performance (maxSlowdown), reporters (\"NAME\" or\n"
        "\"NAME=FILE\") and projects (each {\"name\": NAME, ...} with any of the others), each the\n"
        "option of the same meaning; relative paths are taken from the file's folder. An unknown key\n"
        "or a wrong value is a usage error naming the file and the key. When several projects run,\n"
        "jobs, output and reporters are the whole run's, and a project cannot set them.\n"
        "\n"
        "In a script: Debug.Command(a, b, ...) or Debug.Command({name: value, ...}), Viewer.*,\n"
        "print(...), test(name, fn) and snapshot.image(name, options), snapshot.sceneGraph(name,\n"
        "options), snapshot.counts(name), snapshot.value(name, value), snapshot.performance(name,\n"
        "options), whose baselines live in\n"
        "SCRIPT.snapshots/. See --list for the commands.\n"
        "\n"
        "A script whose worker crashes, runs out of time or passes the memory limit fails at the test\n"
        "it was running; the other scripts go on.\n"
        "\n"
        "merge-reports reads the blobs of a suite's shards and writes the JUnit file and the HTML\n"
        "report of the whole suite, its scripts in the order given; it exits 0 when every test\n"
        "passed, 1 when any failed, 2 for a file that is not a blob.\n"
        "\n"
        "accept copies every NAME-actual.EXT of a results folder (a CI run's kova-results/) over its\n"
        "baseline in this checkout, SCRIPT.snapshots/NAME.EXT, the script's path being its path in\n"
        "the folder taken from the current folder; -g keeps those whose baseline path matches REGEX.\n"
        "It prints \"updated: PATH\" for each, and writes nothing when any result's script or\n"
        "baseline is not in the current folder's tree (exit 2).\n"
        "\n"
        "Exit status: 0 when every script and test passed, 1 when any failed, 2 for a usage error or\n"
        "when a plug-in or the scene cannot be loaded, 130 or 143 when interrupted by SIGINT or\n"
        "SIGTERM.\n");
}

} // namespace KovaScript
