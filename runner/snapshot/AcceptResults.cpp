/*
 * Works out which actual files of a results folder may replace baselines of a checkout, and copies
 * them there. Planning and writing are separate steps: PlanAccept finds each actual's script and
 * baseline through the record beside it or the default layout, and sorts the results into accepted
 * and refused; WriteAccepted then copies one accepted result. The record functions make and parse
 * the same JSON, and AcceptCommand builds a filter for the baseline path that PlanAccept matches
 * against. The only state between the steps is the plan the caller holds.
 */
#include "snapshot/AcceptResults.h"

#include "snapshot/Counters.h"
#include "snapshot/FileWriting.h"
#include "snapshot/JsonValues.h"
#include "snapshot/Png.h"
#include "snapshot/SceneGraphDifferences.h"
#include "snapshot/SnapshotCheck.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Kova::Snapshot {

namespace {

namespace fs = std::filesystem;

// An actual is no larger than the baseline it would become.
constexpr std::uint64_t kMaxActualBytes = 1ull << 30;
// A record holds two paths.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;
const std::string kRecordSuffix = ".baseline";

const std::string kActualSuffix = "-actual.";
// The longer extensions first: "x-actual.counts.json" is a counts file, not a value named x.
const char* const kExtensions[] = {"counts.json", "perf.json", "png", "xml", "json"};

// The check's name and extension of an actual's file name, or none for another file.
std::optional<std::pair<std::string, std::string>> ActualOf(const std::string& fileName)
{
    for (const std::string extension : kExtensions) {
        const std::string ending = kActualSuffix + extension;
        // The name must not be empty, hence > and not >=: "front-actual.png" gives {"front",
        // "png"}, "-actual.png" gives none. A record, "front-actual.png.baseline", ends otherwise
        // and gives none too.
        if (fileName.size() > ending.size() &&
            fileName.compare(fileName.size() - ending.size(), ending.size(), ending) == 0)
            return std::pair{fileName.substr(0, fileName.size() - ending.size()), extension};
    }
    return std::nullopt;
}

// Compares the paths as text, so both must be canonical already. Below /w, /w/a/b gives "a/b" and
// is inside; /x gives "../x" and is not. An empty result means the two have no relative path,
// which counts as outside. The folder itself gives "." and counts as inside.
bool IsInside(const fs::path& path, const fs::path& folder)
{
    const fs::path relative = path.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Reads the actual as its check would read a baseline, so that no broken file becomes one.
void CheckContent(const std::string& path, const std::string& extension)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path, kMaxActualBytes);
    const std::string text(bytes.begin(), bytes.end());
    // The parsed values are dropped; what counts is whether the parser throws.
    if (extension == "png")
        DecodePng(bytes, path);
    else if (extension == "xml")
        SceneGraphReport::FromText(text, path);
    else if (extension == "counts.json")
        ReadCountersJson(text, path);
    else if (extension == "perf.json")
        ReadFrameTimingsJson(text, path);
    else
        ParseJsonValue(text, path);
}

std::string RegexLiteral(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        // A backslash goes before each character with a meaning in a pattern: "a.png" becomes
        // "a\.png".
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Single quotes keep every character but the single quote, which ends them, is escaped and
// opens them again.
std::string ShellQuoted(const std::string& text)
{
    // An empty text is not plain: without quotes the shell would see no argument at all, so it
    // becomes ''.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string("-_./").find(c) != std::string::npos;
    });
    if (plain)
        return text;
    std::string quoted = "'";
    // "it's" becomes 'it'\''s'.
    for (const char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

bool EndsWith(const std::string& text, const std::string& ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Where the actual's baseline goes: by its record when it has one, else the default layout of
// the results folder. Throws std::runtime_error for a record that cannot be read or is of
// another kind.
BaselinePlace PlaceOf(const fs::path& actual, const std::string& resultsFolder, const std::string& name,
                      const std::string& extension)
{
    const std::string record = BaselineRecordPath(actual.string());
    std::error_code error;
    // symlink_status looks at the link and not at its target, so a record that is a dangling link
    // still goes to ReadBaselineRecord instead of quietly giving way to the default layout.
    if (fs::exists(fs::symlink_status(record, error))) {
        BaselinePlace place = ReadBaselineRecord(record);
        // The dot is part of the comparison, so a baseline "frontpng" does not pass for a png.
        if (!EndsWith(place.baseline, "." + extension))
            throw std::runtime_error("baseline record '" + record + "': its baseline " + place.baseline +
                                     " is not a ." + extension + " file, as its actual is");
        return place;
    }
    // RESULTS/tests/part.js/front-actual.png gives the script tests/part.js and the baseline
    // tests/part.js.snapshots/front.png. An actual directly in the results folder gives the script
    // ".", which PlanAccept refuses.
    const fs::path script = actual.parent_path().lexically_relative(resultsFolder).lexically_normal();
    return {script.generic_string(),
            (fs::path(script.string() + ".snapshots") / (name + "." + extension)).generic_string()};
}

} // namespace

std::string BaselineRecordPath(const std::string& actualPath) { return actualPath + kRecordSuffix; }

std::vector<std::uint8_t> BaselineRecordBytes(const BaselinePlace& place)
{
    const QByteArray text = QJsonDocument(QJsonObject{{"script", QString::fromStdString(place.script)},
                                                      {"baseline", QString::fromStdString(place.baseline)}})
                                .toJson(QJsonDocument::Compact) +
                            '\n';
    return {text.begin(), text.end()};
}

BaselinePlace ReadBaselineRecord(const std::string& path)
{
    const std::vector<std::uint8_t> bytes = ReadFileBytes(path, kMaxRecordBytes);
    const QByteArray text(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
    const QJsonDocument document = QJsonDocument::fromJson(text);
    // object() is empty when the text did not parse or is not an object, so both lookups are
    // harmless and the one test below covers every case. An empty script passes here and is
    // refused by PlanAccept; an empty baseline is refused at once.
    const QJsonObject object = document.object();
    const QJsonValue script = object.value(QLatin1String("script"));
    const QJsonValue baseline = object.value(QLatin1String("baseline"));
    if (!document.isObject() || !script.isString() || !baseline.isString() || baseline.toString().isEmpty())
        throw std::runtime_error("baseline record '" + path +
                                 "' is not one: expected {\"script\": PATH, \"baseline\": PATH}");
    return {script.toString().toStdString(), baseline.toString().toStdString()};
}

// Walks the folder, sorts what it accepted, then merges results that share a baseline. A result
// that fails a check goes to the refused list and the walk goes on, so one broken file does not
// hide the others.
AcceptPlan PlanAccept(const std::string& resultsFolder, const std::string& checkoutFolder,
                      const std::optional<QRegularExpression>& filter)
{
    std::error_code error;
    if (!fs::is_directory(resultsFolder, error))
        throw std::runtime_error("'" + resultsFolder + "' is not a results folder: " +
                                 (fs::exists(resultsFolder, error) ? "not a folder" : "no such folder"));
    // Links and dots are resolved here because IsInside compares text. The weak form also takes
    // paths whose last parts do not exist yet, as those of a new baseline.
    const fs::path checkout = fs::weakly_canonical(fs::absolute(checkoutFolder));
    AcceptPlan plan;
    fs::recursive_directory_iterator walk(resultsFolder, fs::directory_options::none, error);
    if (error)
        throw std::runtime_error("cannot read the results folder '" + resultsFolder + "': " + error.message());
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error)
            throw std::runtime_error("cannot read the results folder '" + resultsFolder + "': " + error.message());
        // A link is not followed: a results folder holds plain files.
        if (!walk->is_regular_file(error) || walk->is_symlink(error))
            continue;
        const fs::path actual = walk->path();
        const auto check = ActualOf(actual.filename().string());
        if (!check)
            continue;
        const auto& [name, extension] = *check;
        const std::string shown = actual.string();
        BaselinePlace place;
        try {
            // The record is read before the filter, as the baseline path comes from it. A broken
            // record is therefore refused even when a filter is given.
            place = PlaceOf(actual, resultsFolder, name, extension);
        } catch (const std::runtime_error& broken) {
            plan.refused.push_back(shown + ": " + broken.what());
            continue;
        }
        // Normalising moves any ".." that leads out to the front: a/../../b becomes ../b, which
        // the test of the first part below catches.
        const fs::path script = fs::path(place.script).lexically_normal();
        const std::string& baseline = place.baseline;
        // Results the filter leaves out are skipped before the remaining checks, so they do not
        // show up as refused.
        if (filter && !filter->match(QString::fromStdString(baseline)).hasMatch())
            continue;
        try {
            // The name's error is a std::invalid_argument, which is not a std::runtime_error, so
            // the other handlers here would not catch it.
            ValidateSnapshotName(name);
        } catch (const std::invalid_argument& invalid) {
            plan.refused.push_back(shown + ": " + invalid.what());
            continue;
        }
        // The script must be a file of this checkout, which tells a results folder of another
        // project from one of this. The canonical path is tested as well, since a link inside the
        // checkout can lead out of it, and an absolute script replaces the checkout when joined
        // with /.
        if (script.empty() || script == "." || *script.begin() == ".." ||
            !fs::is_regular_file(checkout / script, error) ||
            !IsInside(fs::weakly_canonical(checkout / script), checkout)) {
            plan.refused.push_back(shown + ": its script " + script.generic_string() + " is not in this checkout (" +
                                   checkout.string() + ")");
            continue;
        }
        // The baseline need not exist, but the part of its path that does is resolved, so a linked
        // snapshots folder that leads elsewhere is refused.
        if (!IsInside(fs::weakly_canonical(checkout / baseline), checkout)) {
            plan.refused.push_back(shown + ": its baseline " + baseline + " lies outside this checkout (" +
                                   checkout.string() + ")");
            continue;
        }
        try {
            CheckContent(shown, extension);
        } catch (const std::runtime_error& broken) {
            // CheckContent gave the path to the parsers for their messages, so it is not put in
            // front again.
            plan.refused.push_back(broken.what());
            continue;
        }
        // In normal form two spellings of one baseline, a/./b.png and a/b.png, compare equal in
        // the merge below.
        plan.accepted.push_back({shown, fs::path(baseline).lexically_normal().generic_string()});
    }
    // The merge below looks only at the last kept result, so results of one baseline must be
    // neighbours. The actual path as second key makes the kept one independent of the order of the
    // walk, which is unspecified.
    std::sort(plan.accepted.begin(), plan.accepted.end(), [](const AcceptedResult& left, const AcceptedResult& right) {
        return left.baselinePath != right.baselinePath ? left.baselinePath < right.baselinePath
                                                       : left.actualPath < right.actualPath;
    });
    // One baseline from two actuals: the same bytes are one result (the HTML report's copy of
    // a results folder's actual); different ones leave no way to choose.
    std::vector<AcceptedResult> distinct;
    for (AcceptedResult& result : plan.accepted) {
        if (!distinct.empty() && distinct.back().baselinePath == result.baselinePath) {
            // The first actual by path is kept and the later ones are compared with it. One that
            // differs is refused while the first stays in the plan, so a caller has to look at the
            // refused list before writing.
            if (ReadFileBytes(distinct.back().actualPath, kMaxActualBytes) !=
                ReadFileBytes(result.actualPath, kMaxActualBytes))
                plan.refused.push_back(result.actualPath + ": its baseline " + result.baselinePath +
                                       " is also that of " + distinct.back().actualPath + ", which differs from it");
            continue;
        }
        distinct.push_back(std::move(result));
    }
    plan.accepted = std::move(distinct);
    std::sort(plan.refused.begin(), plan.refused.end());
    return plan;
}

void WriteAccepted(const AcceptedResult& result, const std::string& checkoutFolder)
{
    // The actual is read again here, not kept from the plan, so the results folder must stay
    // unchanged between PlanAccept and this call.
    const fs::path baseline = fs::path(checkoutFolder) / result.baselinePath;
    CreateFolders(baseline.parent_path().string());
    WriteFileReplacing(baseline.string(), ReadFileBytes(result.actualPath, kMaxActualBytes));
}

std::string AcceptCommand(const std::string& outputFolder, const std::string& relativeScript,
                          const std::string& name, const std::string& extension)
{
    // The same default layout as in PlaceOf; the two must change together, or the command's filter
    // would match nothing.
    return AcceptCommand(outputFolder, (fs::path(relativeScript + ".snapshots") / (name + "." + extension)).string());
}

std::string AcceptCommand(const std::string& outputFolder, const std::string& baselinePath)
{
    const std::string baseline = fs::path(baselinePath).lexically_normal().generic_string();
    // The anchors keep the filter to one baseline: without ^, a/b.png would also match x/a/b.png.
    // The pattern is escaped first and quoted for the shell last, so its backslashes reach the
    // program unchanged.
    return "kova-script accept " + ShellQuoted(outputFolder) + " -g " + ShellQuoted("^" + RegexLiteral(baseline) + "$");
}

} // namespace Kova::Snapshot
