/*
 * Compares an image, renderer counters, a JSON value, frame timings or a scene graph report with a
 * stored baseline and turns the result into a SnapshotOutcome. Each check validates its input,
 * fills a Comparison through ReadBaseline and, once the main baseline has been read,
 * CompareAlternatives, then hands it to Decide, which chooses between a pass, a baseline update
 * and a failure. Baselines and results travel in the outcome as bytes until WriteSnapshotFiles
 * puts them on disk; only the scene graph check may save reduced reports to a scratch folder
 * before that. BaselinePath serves both reading and writing, so an update lands where the next run
 * looks.
 */
#include "snapshot/SnapshotCheck.h"

#include "snapshot/AcceptResults.h"
#include "snapshot/FileWriting.h"
#include "snapshot/JsonValues.h"
#include "snapshot/Png.h"
#include "snapshot/SceneGraphDifferences.h"
#include "snapshot/SnapshotPathTemplate.h"

#include "report/ReportComparison.h"

#include "common/WideText.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace Kova::Snapshot {

const char* const kNeedsScriptFile = "snapshot: needs a script file for its baselines";
const char* const kRendererReportModeOff = "snapshot.counts: the renderer report mode is off";

namespace {
// The longest file a name makes: NAME-expected.counts.json.
const std::string kLongestSuffix = "-expected.counts.json";
constexpr std::size_t kNameMax = 255; // NAME_MAX of Linux file systems
} // namespace

// 255 less the 21 bytes of the suffix leaves 234. The suffix is a std::string built at start-up,
// so its definition must stay above this one in the same file.
const std::size_t kMaxSnapshotNameBytes = kNameMax - kLongestSuffix.size();

namespace {

namespace fs = std::filesystem;

// A baseline larger than this is no baseline of ours.
constexpr std::uint64_t kMaxBaselineBytes = 1ull << 30;

std::string Join(const std::string& folder, const std::string& name)
{
    return (fs::path(folder) / name).string();
}

bool Exists(const std::string& path)
{
    // With an error_code, fs::exists does not throw: a path whose status cannot be read counts as
    // absent, and the check goes on as for a missing baseline.
    std::error_code error;
    return fs::exists(path, error);
}

std::vector<std::uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// What every check shares once it knows whether the baseline exists and matches.
struct Comparison {
    std::string check;     // "snapshot.image"
    std::string extension; // "png"
    // Stays true for a baseline that exists but could not be parsed in mode All, so Decide treats
    // that case as a replacement and not as a first recording.
    bool baselineExists = false;
    // Means something only together with baselineExists. CompareAlternatives also sets it, so true
    // does not imply that the main baseline matched.
    bool matches = false;
    // The bytes a new baseline or the kept actual file would hold. The image check leaves this
    // empty until it knows that Decide will need it.
    std::vector<std::uint8_t> actual;
    std::vector<std::uint8_t> baseline;
    // Beyond expected and actual, kept on a mismatch (the diff image).
    std::vector<SnapshotFile> extraResults;
    std::string mismatch; // the message's text after "CHECK NAME: "
    std::optional<Attachment> attachment;
    // The alternative baselines compared after the main one did not match, and the one that did.
    std::vector<std::string> alternatives = {};
    std::string matchedAlternative = {};
};

std::string ResultPath(const SnapshotContext& context, const std::string& name, const std::string& role,
                       const std::string& extension)
{
    // For name "front", role "diff" and extension "png" this gives front-diff.png in the script's
    // results folder.
    return Join(context.resultsFolder, name + "-" + role + "." + extension);
}

// Where this check's baseline lies relative to the run's root, when the run's results folder is
// known: the results folder is OUTPUT/ and the script's path relative to the root, so the root
// is the script's absolute path less that many parts.
BaselinePlace PlaceOf(const SnapshotContext& context, const std::string& baselinePath)
{
    // The default place stands for "not known"; Decide then leaves out the accept command and the
    // baseline record.
    if (context.outputFolder.empty())
        return {};
    // This is a comparison of path text only, so both folders must be spelled from the same base:
    // "out/tests/part.js" relative to "out" gives "tests/part.js". An empty result or a leading
    // ".." means the results folder is not below the output folder, and no root can be derived.
    const fs::path script = fs::path(context.resultsFolder).lexically_relative(context.outputFolder);
    if (script.empty() || *script.begin() == "..")
        return {};
    // With the script at /src/tests/part.js and "tests/part.js" from above, two parts are taken
    // off and the root is /src. Normalizing first matters, because a "." or ".." left in the path
    // would use up one of those steps.
    fs::path root = fs::absolute(context.scriptPath).lexically_normal();
    for (auto part = script.begin(); part != script.end(); ++part)
        root = root.parent_path();
    // Continuing that example, /src/tests/part.js.snapshots/front.png becomes
    // "tests/part.js.snapshots/front.png". Both paths are returned with forward slashes through
    // generic_string.
    const fs::path baseline = fs::absolute(baselinePath).lexically_normal().lexically_relative(root);
    return {script.generic_string(), baseline.generic_string()};
}

// Last step of each check. It takes the Comparison by value so that it can move the file contents,
// which may be large, into the outcome.
SnapshotOutcome Decide(const SnapshotContext& context, const std::string& name, Comparison comparison)
{
    SnapshotOutcome outcome;
    outcome.check = comparison.check + " " + name;
    const std::string fileName = name + "." + comparison.extension;
    const std::string baselinePath = BaselinePath(context, name, comparison.extension);
    // All accepts any result that gets past the match test below; Missing accepts only when there
    // is no baseline, so a mismatch in that mode still fails.
    const bool update = context.update == UpdateMode::All ||
                        (context.update == UpdateMode::Missing && !comparison.baselineExists);
    // Tested before the update branch, so a matching baseline is not rewritten even in mode All.
    // The same goes for a match by an alternative: the main baseline stays as it is.
    if (comparison.baselineExists && comparison.matches) {
        outcome.passed = true;
        if (!comparison.matchedAlternative.empty())
            outcome.attachment = AlternativeAttachment{name, comparison.matchedAlternative};
        outcome.matchedAlternative = std::move(comparison.matchedAlternative);
        return outcome;
    }
    // Only the main baseline is written. No expected, actual or diff file is kept, and an
    // attachment prepared for a mismatch is dropped.
    if (update) {
        outcome.passed = true;
        outcome.files.push_back({baselinePath, std::move(comparison.actual)});
        outcome.updatedBaselines.push_back(baselinePath);
        return outcome;
    }
    const std::string actualPath = ResultPath(context, name, "actual", comparison.extension);
    const BaselinePlace place = PlaceOf(context, baselinePath);
    // The accept command needs the baseline's path relative to the root, so it can be given only
    // when PlaceOf could work that out.
    if (place.Known()) {
        const std::string accept = AcceptCommand(context.outputFolder, place.baseline);
        // A missing baseline leaves nothing to compare, and the value check sets no attachment
        // even on a mismatch. Both get the plain ResultAttachment so that the report still has
        // somewhere to carry the accept command.
        if (!comparison.attachment || !comparison.baselineExists)
            comparison.attachment = ResultAttachment{name, accept};
        else
            std::visit([&](auto& attachment) { attachment.acceptCommand = accept; }, *comparison.attachment);
        if (auto* image = std::get_if<ImageAttachment>(&*comparison.attachment))
            image->place = place;
    }
    // Beside the actual, where its baseline goes, for accept.
    const auto keepActual = [&] {
        // Moves the bytes out, so this must run no more than once per outcome. The
        // missing-baseline branch returns after its call, which keeps the two calls apart.
        outcome.files.push_back({actualPath, std::move(comparison.actual)});
        if (place.Known())
            outcome.files.push_back({BaselineRecordPath(actualPath), BaselineRecordBytes(place)});
    };
    // Reached only when the update mode did not accept the actual, so a missing baseline is a
    // failure here. The actual is still kept, ready to be accepted.
    if (!comparison.baselineExists) {
        outcome.attachment = std::move(comparison.attachment);
        keepActual();
        outcome.message = "no baseline " + fileName + " yet: wrote the actual one to " + actualPath +
                          "; run with --update-snapshots to accept it";
        // Leaves out the path of the actual file, because this text is for the case where that
        // file was not written.
        outcome.messageIfNotKept = "no baseline " + fileName + " yet; run with --update-snapshots to record one";
        return outcome;
    }
    // The baseline's own bytes are copied to the results as they were read, not encoded again, so
    // the expected file is identical to the baseline that was compared.
    outcome.files.push_back({ResultPath(context, name, "expected", comparison.extension),
                             std::move(comparison.baseline)});
    keepActual();
    for (SnapshotFile& file : comparison.extraResults)
        outcome.files.push_back(std::move(file));
    // Only the file names are listed, since the alternatives' folders would make the message long.
    std::string alternatives;
    for (const std::string& path : comparison.alternatives)
        alternatives += (alternatives.empty() ? "" : ", ") + fs::path(path).filename().string();
    const std::size_t count = comparison.alternatives.size();
    // With one alternative the text reads "snapshot.image front (nor its alternative front.1.png):
    // ..."; with two, "(nor any of its 2 alternatives front.1.png, front.2.png)". Without
    // alternatives the parenthesis is left out. The part after the colon describes the main
    // baseline only.
    outcome.message = comparison.check + " " + name +
                      (count == 0 ? std::string()
                                  : " (nor " + std::string(count == 1 ? "its alternative " : "any of its " +
                                                                        std::to_string(count) + " alternatives ") +
                                        alternatives + ")") +
                      ": " + comparison.mismatch;
    outcome.messageIfNotKept = outcome.message;
    outcome.attachment = std::move(comparison.attachment);
    return outcome;
}

// Reads the baseline when there is one; a broken one is an error unless it is to be replaced.
template <typename Parse>
bool ReadBaseline(const SnapshotContext& context, const std::string& path, Comparison& comparison, Parse parse)
{
    // Returns true only when the baseline was read and parsed, and callers compare only then.
    // False covers both a missing baseline and, in mode All, a broken one; baselineExists tells
    // them apart.
    comparison.baselineExists = Exists(path);
    if (!comparison.baselineExists)
        return false;
    // The parse callback runs inside the try on purpose: bytes that load but do not decode must be
    // handled like a file that cannot be read.
    try {
        comparison.baseline = ReadFileBytes(path, kMaxBaselineBytes);
        parse(comparison.baseline);
        return true;
    } catch (const std::runtime_error&) {
        // Modes None and Missing pass the error on, so a damaged baseline is neither reported as a
        // mismatch nor silently replaced. In mode All the false below leads Decide to its update
        // branch.
        if (context.update != UpdateMode::All)
            throw;
        comparison.matches = false;
        return false;
    }
}

// Compares the alternatives in turn once the main baseline has not matched, until one does;
// `matches` reads one (throwing std::runtime_error naming it when it cannot) and compares.
template <typename Matches>
void CompareAlternatives(const SnapshotContext& context, const std::string& name, Comparison& comparison,
                         Matches matches)
{
    // The main baseline has priority. When it matches, the alternatives are not even looked for,
    // and matchedAlternative stays empty.
    if (comparison.matches)
        return;
    // Beside the main baseline, wherever the path template puts it.
    for (std::size_t number = 1;; ++number) {
        // The number becomes part of the name, so "front" gives "front.1", then "front.2", and the
        // path template is expanded for each as for any other name.
        const std::string path = BaselinePath(context, name + "." + std::to_string(number), comparison.extension);
        // The first gap ends the search: with front.1.png and front.3.png present, the third is
        // never compared. This is also what ends the loop when nothing matches.
        if (!Exists(path))
            return;
        // Recorded before comparing, so that a failure message can name each alternative that was
        // tried.
        comparison.alternatives.push_back(path);
        // Nothing here catches an exception, so an alternative that cannot be read or parsed ends
        // the check in every update mode, unlike the main baseline in mode All.
        if (matches(path, ReadFileBytes(path, kMaxBaselineBytes))) {
            comparison.matches = true;
            comparison.matchedAlternative = path;
            return;
        }
    }
}

} // namespace

UpdateMode ParseUpdateMode(const std::string& value)
{
    // An empty value is the flag given alone. The comparison is exact, so "All" with a capital is
    // rejected.
    if (value.empty() || value == "all")
        return UpdateMode::All;
    if (value == "missing")
        return UpdateMode::Missing;
    if (value == "none")
        return UpdateMode::None;
    throw std::invalid_argument("--update-snapshots takes all, missing or none, not '" + value + "'");
}

void ValidateSnapshotName(const std::string& name)
{
    // "." and ".." consist of allowed characters but name folders, so they need their own test.
    bool valid = !name.empty() && name != "." && name != "..";
    // Explicit ASCII ranges keep the rule independent of the locale. Path separators and the bytes
    // of non-ASCII UTF-8 characters fail, so a name adds no folder levels of its own.
    for (const char c : name)
        valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '_' || c == '.');
    if (!valid)
        throw std::invalid_argument("snapshot name '" + name +
                                    "': use letters, digits, '-', '_' and '.' (a file name without extension)");
    // Only ASCII names get this far, so size() is both the number of characters and the number of
    // bytes the file system counts.
    if (name.size() > kMaxSnapshotNameBytes)
        throw std::invalid_argument("snapshot name '" + name + "' is " + std::to_string(name.size()) +
                                    " bytes long: its longest file, NAME" + kLongestSuffix + ", would pass the file "
                                    "system's limit of " + std::to_string(kNameMax) + " bytes for a file name; use at "
                                    "most " + std::to_string(kMaxSnapshotNameBytes) + " bytes");
}

std::vector<std::string> SnapshotFilePaths(const SnapshotContext& context, const std::string& name,
                                           const std::string& extension)
{
    std::vector<std::string> paths{BaselinePath(context, name, extension),
                                   ResultPath(context, name, "expected", extension),
                                   ResultPath(context, name, "actual", extension)};
    // Only the image check makes a diff. The path is listed up front although a run writes it only
    // on a mismatch of images of equal size.
    if (extension == "png")
        paths.push_back(ResultPath(context, name, "diff", extension));
    return paths;
}

std::string BaselineFolder(const std::string& scriptPath) { return scriptPath + ".snapshots"; }

std::string BaselinePath(const SnapshotContext& context, const std::string& name, const std::string& extension)
{
    const std::string pathTemplate = context.pathTemplate.empty() ? kDefaultSnapshotPathTemplate : context.pathTemplate;
    // Refused rather than expanded to nothing: with an empty key, different renderers would share
    // one baseline path and overwrite each other's baselines.
    if (UsesPlaceholder(pathTemplate, "renderer") && context.renderer.empty())
        throw std::runtime_error("snapshot path template '" + pathTemplate + "': the renderer is not known");
    const fs::path script(context.scriptPath);
    // The template receives the script's folder and file name separately. For a script given as
    // plain "part.js" the folder is an empty string.
    return ExpandSnapshotPathTemplate(pathTemplate, {script.parent_path().string(), script.filename().string(), name,
                                                     extension, context.renderer, PlatformKey(), context.project});
}

std::string ResultsFolder(const std::string& outputFolder, const std::string& scriptPath,
                          const std::string& rootFolder)
{
    // Both paths are made absolute and normalized, so a relative script can be compared with an
    // absolute root and "./tests/../a.js" counts as "a.js".
    const fs::path script = fs::absolute(scriptPath).lexically_normal();
    const fs::path relative = script.lexically_relative(fs::absolute(rootFolder).lexically_normal());
    // "." means the script path is the root itself, a leading ".." means it lies outside, and an
    // empty path means no relative path exists, as between two drives.
    if (relative.empty() || relative == "." || *relative.begin() == "..")
        throw std::invalid_argument("script '" + scriptPath + "' is not inside the root folder '" + rootFolder + "'");
    return (fs::path(outputFolder) / relative).string();
}

SnapshotOutcome CheckImageSnapshot(const SnapshotContext& context, const std::string& name, const Image& actual,
                                   const ImageCompareOptions& options)
{
    ValidateSnapshotName(name);
    ValidateImageCompareOptions(options);
    // RGBA takes four bytes per pixel, so a 2x2 image must hold 16 bytes. Checked before anything
    // compares or encodes the pixels.
    if (actual.rgba.size() != actual.PixelCount() * 4)
        throw std::runtime_error("PNG image: the pixel data does not match its size");
    // The actual's PNG is made only for a check that keeps it (a mismatch, a missing baseline, an
    // update): encoding a 1920x1080 frame costs more than decoding the baseline and comparing.
    Comparison comparison{"snapshot.image", "png", false, false, {}, {}, {}, {}, {}};
    const std::string baselinePath = BaselinePath(context, name, "png");
    Image expected;
    if (ReadBaseline(context, baselinePath, comparison,
                     [&](const std::vector<std::uint8_t>& bytes) { expected = DecodePng(bytes, baselinePath); })) {
        // Baseline first, actual second; the alternatives below are compared in the same order and
        // with the same options.
        const ImageComparison result = CompareImages(expected, actual, options);
        comparison.matches = result.passed;
        if (!result.passed) {
            const std::string expectedPath = ResultPath(context, name, "expected", "png");
            const std::string actualPath = ResultPath(context, name, "actual", "png");
            // Images of different sizes have no pixel-by-pixel diff. The empty path tells the
            // message and the attachment that there is none.
            const std::string diffPath = result.sizesMatch ? ResultPath(context, name, "diff", "png") : "";
            if (result.sizesMatch)
                comparison.extraResults.push_back({diffPath, EncodePng(result.diff)});
            comparison.mismatch = DescribeImageMismatch(result, options, expectedPath, actualPath, diffPath);
            // Prepared before the alternatives are tried. Should one of them match, Decide
            // replaces this attachment and drops the diff.
            comparison.attachment = ImageAttachment{name, expectedPath, actualPath, diffPath};
        }
        CompareAlternatives(context, name, comparison,
                            [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
                                return CompareImages(DecodePng(bytes, path), actual, options).passed;
                            });
    }
    // The same cases in which Decide uses the bytes, including a broken baseline in mode All,
    // where matches is still false. If this condition and Decide drift apart, an empty file would
    // be written as the actual or the baseline.
    if (!comparison.baselineExists || !comparison.matches)
        comparison.actual = EncodePng(actual);
    return Decide(context, name, std::move(comparison));
}

SnapshotOutcome CheckCountersSnapshot(const SnapshotContext& context, const std::string& name,
                                      const RendererCounters& actual)
{
    ValidateSnapshotName(name);
    // The JSON is made at once, unlike the PNG of an image, and is the text a new baseline would
    // hold.
    Comparison comparison{"snapshot.counts", "counts.json", false, false, Bytes(CountersJson(actual)), {}, {}, {}, {}};
    const std::string baselinePath = BaselinePath(context, name, "counts.json");
    RendererCounters baseline{};
    if (ReadBaseline(context, baselinePath, comparison, [&](const std::vector<std::uint8_t>& bytes) {
            baseline = ReadCountersJson(std::string(bytes.begin(), bytes.end()), baselinePath);
        })) {
        const std::vector<CounterDifference> differences = CompareCounters(baseline, actual);
        // The verdict is the absence of differences. The mismatch text and attachment are filled
        // in either way, and Decide ignores them when the check passes.
        comparison.matches = differences.empty();
        comparison.mismatch = DescribeCounterDifferences(differences);
        comparison.attachment = CountersAttachment{name, baseline, actual};
        CompareAlternatives(context, name, comparison,
                            [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
                                return CompareCounters(ReadCountersJson(std::string(bytes.begin(), bytes.end()), path),
                                                       actual)
                                    .empty();
                            });
    }
    return Decide(context, name, std::move(comparison));
}

SnapshotOutcome CheckValueSnapshot(const SnapshotContext& context, const std::string& name, const QJsonValue& actual)
{
    ValidateSnapshotName(name);
    Comparison comparison{"snapshot.value", "json", false, false, Bytes(JsonValueText(actual)), {}, {}, {}, {}};
    const std::string baselinePath = BaselinePath(context, name, "json");
    QJsonValue baseline;
    if (ReadBaseline(context, baselinePath, comparison, [&](const std::vector<std::uint8_t>& bytes) {
            baseline = ParseJsonValue(std::string(bytes.begin(), bytes.end()), baselinePath);
        })) {
        // Only the first difference is reported. No attachment is set, so Decide supplies a
        // ResultAttachment when it knows the baseline's place.
        const std::optional<ValueDifference> difference = FirstValueDifference(baseline, actual);
        comparison.matches = !difference;
        if (difference)
            comparison.mismatch = DescribeValueDifference(*difference);
        CompareAlternatives(context, name, comparison,
                            [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
                                return !FirstValueDifference(
                                    ParseJsonValue(std::string(bytes.begin(), bytes.end()), path), actual);
                            });
    }
    return Decide(context, name, std::move(comparison));
}

SnapshotOutcome CheckPerformanceSnapshot(const SnapshotContext& context, const std::string& name,
                                         const FrameTimings& actual, double maxSlowdown)
{
    ValidateSnapshotName(name);
    // Both validations come before the timings are turned into JSON, so invalid ones cannot be
    // recorded as a baseline in an update mode.
    ValidateFrameTimings(actual);
    ValidateMaxSlowdown(maxSlowdown);
    Comparison comparison{"snapshot.performance", "perf.json", false, false, Bytes(FrameTimingsJson(actual)),
                          {}, {}, {}, {}};
    const std::string baselinePath = BaselinePath(context, name, "perf.json");
    FrameTimings baseline;
    if (ReadBaseline(context, baselinePath, comparison, [&](const std::vector<std::uint8_t>& bytes) {
            baseline = ReadFrameTimingsJson(std::string(bytes.begin(), bytes.end()), baselinePath);
        })) {
        const PerformanceVerdict verdict = ComparePerformance(baseline, actual, maxSlowdown);
        // Passing means "not too slow", not "equal". Because Decide leaves a matching baseline
        // alone, a faster run does not replace the recorded timings even in mode All.
        comparison.matches = verdict.passed;
        comparison.mismatch = DescribePerformance(verdict);
        comparison.attachment = PerformanceAttachment{name, baseline, actual};
        // Each alternative is judged with the same maxSlowdown, so one recorded on a slower
        // machine can let a run pass that the main baseline would fail.
        CompareAlternatives(context, name, comparison,
                            [&](const std::string& path, const std::vector<std::uint8_t>& bytes) {
                                return ComparePerformance(
                                           ReadFrameTimingsJson(std::string(bytes.begin(), bytes.end()), path), actual,
                                           maxSlowdown)
                                    .passed;
                            });
    }
    return Decide(context, name, std::move(comparison));
}

bool CompareSceneGraphReportFiles(const std::string& baselinePath, const std::string& actualPath)
{
    using Kova::DebugScriptCommands::CompareSceneGraphReports;
    using Kova::DebugScriptCommands::ReportComparison;
    const ReportComparison result = CompareSceneGraphReports(Kova::Utf8ToWide(baselinePath), Kova::Utf8ToWide(actualPath));
    // A comparison that could not be made must not look like a difference, or it would be reported
    // as a mismatch and could be accepted as an update.
    if (result.outcome == ReportComparison::Outcome::Failed)
        throw std::runtime_error("Debug.CompareSceneGraphReport failed: " + result.failure);
    return result.outcome == ReportComparison::Outcome::Same;
}

void ValidateSceneGraphSnapshotOptions(const SceneGraphSnapshotOptions& options)
{
    // isfinite is needed besides the sign test, since NaN < 0 is false and NaN would otherwise get
    // through.
    if (!std::isfinite(options.tolerance) || options.tolerance < 0) {
        char given[32];
        // %g keeps small values readable: std::to_string would show -1e-9 as -0.000000.
        std::snprintf(given, sizeof(given), "%g", options.tolerance);
        throw std::invalid_argument(std::string("tolerance ") + given +
                                    ": use a finite number from 0 (relative, 1e-6 by default)");
    }
    // Rejecting empty entries here is what lets CheckSceneGraphSnapshot look at entry[0] without a
    // test of its own.
    for (const std::string& entry : options.ignore) {
        if (entry.empty() || entry == "@")
            throw std::invalid_argument("ignore: '" + entry +
                                        "' names nothing: use a Name value or an element name, or @ and an attribute");
        if (entry == "@ElementID")
            throw std::invalid_argument("ignore: '@ElementID' cannot be left out: the comparison pairs elements by it");
    }
}

SnapshotOutcome CheckSceneGraphSnapshot(const SnapshotContext& context, const std::string& name,
                                        const std::string& actualReportPath, const SceneGraphSnapshotOptions& options,
                                        const std::string& scratchFolder, const SceneGraphVerdict& verdict)
{
    ValidateSnapshotName(name);
    ValidateSceneGraphSnapshotOptions(options);
    // Read from the saved report before any reduction, so ignored parts are still present in a new
    // baseline and in the kept actual file.
    Comparison comparison{"snapshot.sceneGraph", "xml", false, false, ReadFileBytes(actualReportPath, kMaxBaselineBytes),
                          {}, {}, {}, {}};
    const std::string baselinePath = BaselinePath(context, name, "xml");
    std::optional<SceneGraphReport> baseline;
    // The bytes go unused because SceneGraphReport reads from a path. ReadBaseline still loads
    // them, as Decide writes them out as the expected file.
    if (ReadBaseline(context, baselinePath, comparison, [&](const std::vector<std::uint8_t>&) {
            baseline = SceneGraphReport::Read(baselinePath);
        })) {
        SceneGraphReport actual = SceneGraphReport::Read(actualReportPath);
        std::vector<std::string> subtrees, attributes;
        // The '@' only marks the kind of entry and is cut off: "@Name" leaves out the attribute
        // Name, while "Camera" leaves out elements and all below them.
        for (const std::string& entry : options.ignore)
            (entry[0] == '@' ? attributes : subtrees).push_back(entry[0] == '@' ? entry.substr(1) : entry);
        actual.RemoveSubtrees(subtrees);
        actual.RemoveAttributes(attributes);
        const bool wholeReport = options.comparison == SceneGraphSnapshotOptions::Comparison::WholeReport;
        std::string comparedActual = actualReportPath;
        // The command's comparison works on files, so a reduced report has to be saved for it. A
        // whole-report comparison stays in memory, and without `ignore` the saved report can be
        // used as it is.
        if (!wholeReport && !options.ignore.empty()) {
            CreateFolders(scratchFolder);
            comparedActual = Join(scratchFolder, name + "-actual-reduced.xml");
            actual.Save(comparedActual);
        }
        // Compares one baseline, reduced as the actual report is, and lists its differences when
        // `differences` is given.
        const auto compare = [&](SceneGraphReport& expected, const std::string& path,
                                 SceneGraphDifferenceList* differences) {
            // Reduces the caller's report in place, which is why the parameter is not const. Both
            // sides must lose the same parts, or what was ignored on one would show up as a
            // difference on the other.
            expected.RemoveSubtrees(subtrees);
            expected.RemoveAttributes(attributes);
            if (wholeReport) {
                // Here the list itself is the verdict, so it is made even when the caller does not
                // ask for the differences.
                SceneGraphDifferenceList list = ListReportDifferences(expected, actual, options.tolerance);
                const bool same = list.Empty();
                if (differences)
                    *differences = std::move(list);
                return same;
            }
            std::string comparedBaseline = path;
            if (!options.ignore.empty()) {
                // The verdict is the command's on the two reduced reports.
                comparedBaseline = Join(scratchFolder, name + "-baseline-reduced.xml");
                // The scratch folder exists by now, as the actual report was reduced under the
                // same condition. Each alternative reuses this file name and replaces the copy
                // before it.
                expected.Save(comparedBaseline);
            }
            const bool same = verdict(comparedBaseline, comparedActual);
            // The verdict has already been given; this list only explains it, so it is skipped for
            // a match and for alternatives.
            if (!same && differences)
                *differences = ListSceneGraphDifferences(expected, actual);
            return same;
        };
        SceneGraphDifferenceList differences;
        comparison.matches = compare(*baseline, baselinePath, &differences);
        if (!comparison.matches) {
            // An empty list on a mismatch can occur only in the command's comparison, where the
            // verdict and the list come from different code. The message then says so instead of
            // ending after the colon.
            comparison.mismatch =
                differences.Empty()
                    ? "the scene graph differs from the baseline (by Debug.CompareSceneGraphReport), but no "
                      "difference could be listed"
                    : DescribeSceneGraphDifferences(differences);
            comparison.attachment = SceneGraphAttachment{name, differences};
        }
        CompareAlternatives(context, name, comparison, [&](const std::string& path, const std::vector<std::uint8_t>&) {
            SceneGraphReport alternative = SceneGraphReport::Read(path);
            // No list is requested, so the message and attachment keep describing the main
            // baseline when the alternatives fail too.
            return compare(alternative, path, nullptr);
        });
    }
    return Decide(context, name, std::move(comparison));
}

void WriteSnapshotFiles(const SnapshotOutcome& outcome)
{
    // Runs for passed outcomes as well, since an update carries its new baseline here. An
    // exception ends the loop, and files written before it stay in place.
    for (const SnapshotFile& file : outcome.files) {
        const fs::path folder = fs::path(file.path).parent_path();
        // A bare file name has an empty parent path, which means the current folder, and there is
        // nothing to create.
        if (!folder.empty())
            CreateFolders(folder.string());
        WriteFileReplacing(file.path, file.bytes);
    }
}

} // namespace Kova::Snapshot
