/*
 * Checks an open scene, or a value the script hands over, against the script's stored baselines.
 * Call picks a check by function name; the check turns its script arguments into typed options,
 * gathers what is to be compared, and gives it with Context() to the matching Kova::Snapshot
 * function. Claim reserves the files before that comparison, and Conclude hands the outcome to the
 * sink before it throws for a mismatch. Configure has to come first, since Call refuses while the
 * script path is empty. The claims in m_claimed outlast a call, which is how a second use of the
 * same file is noticed.
 */
#include "SnapshotChecks.h"

#include "ErrorLocation.h"
#include "ScriptValues.h"
#include "ViewerModule.h"

#include "snapshot/Image.h"
#include "snapshot/Performance.h"
#include "snapshot/SnapshotPathTemplate.h"

#include "KovaCore/Camera.h"
#include "KovaCore/Session.h"
#include "KovaViewer/RuntimeVersions.h"
#include "ZELVizCore/Geometry.h"
#include "ZELVizCore/Reports.h"

#include <QDir>
#include <QJSEngine>
#include <QJSValueIterator>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace KovaScript {
namespace {

namespace Snapshot = Kova::Snapshot;

// Integers above this are not exact in a script number.
constexpr double LargestExactInteger = 9007199254740992.0;
// A value to compare nests at most this deep.
constexpr int MaxValueDepth = 64;

// Puts the check's name in front, so the script sees for example "snapshot.counts: no renderer
// available". The text becomes UTF-8 here, and the catch blocks below read what() back with
// fromStdString, which expects UTF-8.
std::runtime_error Failure(const QString& check, const QString& text)
{
    return std::runtime_error((check + ": " + text).toStdString());
}

// An argument of the wrong kind: "snapshot.image: argument 'name' expects a string, got a bool".
std::runtime_error WrongKind(const QString& check, const QString& argument, const char* expected,
                             const QJSValue& given)
{
    return Failure(check, QStringLiteral("%1 expects %2, got %3").arg(argument, expected, DescribeGivenValue(given)));
}

// Accepts 2 and 2.0, which are one value in a script, and refuses 2.5, true and "2". The isfinite
// test is needed because floor(infinity) equals infinity and would otherwise pass. The limit keeps
// the later casts to integer types exact.
bool IsWholeNumber(const QJSValue& value)
{
    if (!value.isNumber())
        return false;
    const double number = value.toNumber();
    return std::isfinite(number) && std::floor(number) == number && std::fabs(number) <= LargestExactInteger;
}

// Both bounds are inclusive. With 1 and 2, three arguments give "takes 1 to 2 arguments, got 3";
// with equal bounds the message names a single count. The checks call this before they index into
// the arguments, so arguments[1] in Value exists by the time it is read.
void CheckArgumentCount(const QString& check, const std::vector<QJSValue>& arguments, std::size_t least,
                        std::size_t most)
{
    if (arguments.size() < least || arguments.size() > most)
        throw Failure(check, least == most ? QStringLiteral("takes %1 arguments, got %2").arg(least).arg(arguments.size())
                                           : QStringLiteral("takes %1 to %2 arguments, got %3")
                                                 .arg(least)
                                                 .arg(most)
                                                 .arg(arguments.size()));
}

std::string NameArgument(const QString& check, const std::vector<QJSValue>& arguments)
{
    // A missing name is reported through a default QJSValue, which is undefined, so the message
    // has a value to describe without reading past the end of the vector.
    if (arguments.empty() || !arguments[0].isString())
        throw WrongKind(check, QStringLiteral("argument 'name'"), "a string",
                        arguments.empty() ? QJSValue() : arguments[0]);
    const std::string name = arguments[0].toString().toStdString();
    try {
        // The name goes into file paths later, so it is validated here, before Claim or a
        // comparison builds a path from it. The invalid_argument is turned into a runtime_error
        // that carries the check's name.
        Snapshot::ValidateSnapshotName(name);
    } catch (const std::invalid_argument& error) {
        throw Failure(check, QString::fromStdString(error.what()));
    }
    return name;
}

// The options object, when given: each of its members is handed to `read` by name; a member
// `read` does not know is an error naming the ones it does.
template <typename Read>
void ReadOptions(const QString& check, const std::vector<QJSValue>& arguments, const char* known, Read read)
{
    // An explicit undefined or null counts as no options, so a script can pass an optional
    // variable straight through and get the defaults.
    if (arguments.size() < 2 || arguments[1].isUndefined() || arguments[1].isNull())
        return;
    if (!IsPlainObject(arguments[1]))
        throw WrongKind(check, QStringLiteral("argument 'options'"), "an object", arguments[1]);
    QJSValueIterator member(arguments[1]);
    while (member.hasNext()) {
        member.next();
        // `read` returns false just for a name it does not know; a known name with a wrong value
        // throws from inside it. The two mistakes therefore get different messages. The `known`
        // text is written by hand at each call and has to follow the branches of its `read`.
        if (!read(member.name(), member.value()))
            throw Failure(check, QStringLiteral("unknown option '%1' (options: %2)").arg(member.name(), known));
    }
}

// The bound is symmetric: values from -2147483647 to 2147483647 pass. The range is tested on the
// double, before toInt, because toInt would wrap a larger number into some other int instead of
// failing. `what` names the place in the message, such as "mask[0][2]".
int IntegerOf(const QString& check, const QString& what, const QJSValue& value)
{
    if (!IsWholeNumber(value) || std::fabs(value.toNumber()) > std::numeric_limits<int>::max())
        throw WrongKind(check, what, "a whole number", value);
    return value.toInt();
}

// Copies the items out by index, up to kMaxArrayItems of them. A hole in the array arrives as
// undefined, which both callers then refuse as an item of the wrong kind.
std::vector<QJSValue> Items(const QJSValue& array)
{
    std::vector<QJSValue> items;
    const quint32 length = array.property(QStringLiteral("length")).toUInt();
    for (quint32 index = 0; index < length && index < kMaxArrayItems; ++index)
        items.push_back(array.property(index));
    return items;
}

Snapshot::ImageCompareOptions ImageOptions(const QString& check, const std::vector<QJSValue>& arguments,
                                           const Snapshot::ImageCompareOptions& defaults)
{
    // Starts from the configured defaults, so an option the script leaves out keeps its configured
    // value. The mask is the exception to replacing: the script's rectangles are appended to those
    // already in the defaults.
    Snapshot::ImageCompareOptions options = defaults;
    ReadOptions(check, arguments, "threshold, includeAA, maxDiffPixels, maxDiffPixelRatio, mask",
                [&](const QString& name, const QJSValue& value) {
                    const QString what = "option '" + name + "'";
                    if (name == QLatin1String("threshold") || name == QLatin1String("maxDiffPixelRatio")) {
                        if (!value.isNumber())
                            throw WrongKind(check, what, "a number from 0 to 1", value);
                        (name == QLatin1String("threshold") ? options.threshold : options.maxDiffPixelRatio) =
                            value.toNumber();
                    } else if (name == QLatin1String("includeAA")) {
                        if (!value.isBool())
                            throw WrongKind(check, what, "a bool", value);
                        options.includeAA = value.toBool();
                    } else if (name == QLatin1String("maxDiffPixels")) {
                        // The sign is tested before the cast to an unsigned type, where a negative
                        // double would have no defined result. IsWholeNumber has already ruled out
                        // fractions, NaN and infinity.
                        if (!IsWholeNumber(value) || value.toNumber() < 0)
                            throw WrongKind(check, what, "a whole number from 0", value);
                        options.maxDiffPixels = static_cast<std::uint64_t>(value.toNumber());
                    } else if (name == QLatin1String("mask")) {
                        if (!value.isArray())
                            throw WrongKind(check, what, "an array of [x, y, width, height]", value);
                        const std::vector<QJSValue> rectangles = Items(value);
                        // Each rectangle is checked by itself so the message can point at the bad
                        // part. For [[0, 0, 120, 30], [5, 5, 1.5, 9]] the first entry becomes {0,
                        // 0, 120, 30} and the second fails with "mask[1][2] expects a whole
                        // number, got the number 1.5".
                        for (std::size_t index = 0; index < rectangles.size(); ++index) {
                            const QString item = QStringLiteral("mask[%1]").arg(index);
                            const QJSValue& rectangle = rectangles[index];
                            if (!rectangle.isArray() || rectangle.property(QStringLiteral("length")).toUInt() != 4)
                                throw WrongKind(check, item, "[x, y, width, height]", rectangle);
                            const int x = IntegerOf(check, item + "[0]", rectangle.property(0));
                            const int y = IntegerOf(check, item + "[1]", rectangle.property(1));
                            const int width = IntegerOf(check, item + "[2]", rectangle.property(2));
                            const int height = IntegerOf(check, item + "[3]", rectangle.property(3));
                            options.mask.push_back({x, y, width, height});
                        }
                    } else {
                        return false;
                    }
                    return true;
                });
    try {
        // Runs after the defaults and the script's options are merged, so it judges the values the
        // comparison will really use. The lambda above checks kinds and leaves the limits of
        // threshold and maxDiffPixelRatio to this call.
        Snapshot::ValidateImageCompareOptions(options);
    } catch (const std::invalid_argument& error) {
        throw Failure(check, QString::fromStdString(error.what()));
    }
    return options;
}

// A script value as JSON: null, booleans, finite numbers, strings, arrays and plain objects.
QJsonValue JsonOf(const QString& check, const QJSValue& value, const QString& path, int depth)
{
    // The outermost value has depth 0, so depth 64 is still accepted and 65 throws. This also ends
    // the recursion for an object or array that contains itself. `path` grows along the way: item
    // 2 of member `a` is reported as "$.a[2]".
    if (depth > MaxValueDepth)
        throw Failure(check, QStringLiteral("the value nests deeper than %1 levels at %2").arg(MaxValueDepth).arg(path));
    if (value.isNull())
        return QJsonValue(QJsonValue::Null);
    if (value.isBool())
        return value.toBool();
    if (value.isNumber()) {
        // JSON has no form for NaN or the infinities. They are refused here with their place, so
        // that they are not written as null and then compared equal to a real null.
        if (!std::isfinite(value.toNumber()))
            throw Failure(check, QStringLiteral("the value at %1 is %2, which JSON cannot hold").arg(path, value.toString()));
        return value.toNumber();
    }
    if (value.isString())
        return value.toString();
    if (value.isArray()) {
        const quint32 length = value.property(QStringLiteral("length")).toUInt();
        // Checked before the loop, because a script can set an array's length to billions without
        // storing any items. A hole within the bound reads as undefined and fails at the end of
        // this function.
        if (length > kMaxArrayItems)
            throw Failure(check, QStringLiteral("the array at %1 holds more than %2 items").arg(path).arg(kMaxArrayItems));
        QJsonArray array;
        for (quint32 index = 0; index < length; ++index)
            array.append(JsonOf(check, value.property(index), path + '[' + QString::number(index) + ']', depth + 1));
        return array;
    }
    if (IsPlainObject(value)) {
        // QJsonObject keeps its members sorted by key, so the order in which the script added them
        // does not reach the baseline: {b: 1, a: 2} and {a: 2, b: 1} give the same object.
        QJsonObject object;
        QJSValueIterator member(value);
        while (member.hasNext()) {
            member.next();
            object.insert(member.name(), JsonOf(check, member.value(), path + '.' + member.name(), depth + 1));
        }
        return object;
    }
    // Reached by undefined, functions, dates and other objects that are not plain. An undefined
    // member is an error here, whereas JSON.stringify would silently drop it.
    throw Failure(check, QStringLiteral("the value at %1 is %2, which JSON cannot hold").arg(path, DescribeGivenValue(value)));
}

// Returns a reference so that callers need no null test of their own. Performance calls it just
// for the exception.
KovaViewer::ViewerSession& SessionFor(const QString& check, const ViewerModule& viewer)
{
    KovaViewer::ViewerSession* session = viewer.Session();
    if (!session)
        throw Failure(check, QStringLiteral("no scene is open (Viewer.Close was called; Viewer.Open opens one)"));
    return *session;
}

// The orbit Debug.testRenderPerformance draws: each frame turns the camera by this many degrees
// about its target.
constexpr double OrbitStepDegrees = 15.000000238732417;
// Bounds that keep one check from drawing for hours.
constexpr int MaxPerformanceFrames = 100000;
constexpr int MaxPerformanceRounds = 100;

// Frame times of `rounds` orbits of `frames` frames through the current session's view, as
// Debug.testRenderPerformance draws them: the camera's smooth transitions and the view objects
// off, both put back afterwards with the camera's vectors. The calibration loop runs before each
// round; its median is the run's calibration.
Snapshot::FrameTimings DrawOrbits(const QString& check, int frames, int rounds)
{
    // A missing session, view or camera provider each leads to a null camera, because dynamic_cast
    // of a null pointer gives null. The one test of `camera` below therefore covers the whole
    // chain, and `view` is known to be non-null after it.
    KovaCore::ASession* session = KovaCore::SessionMgr::Instance().GetCurrentSession();
    ZELVizCore::IView3D* view = session ? session->GetView() : nullptr;
    auto* cameraProvider = dynamic_cast<KovaCore::ICameraProvider*>(view);
    KovaCore::Camera* camera = cameraProvider ? cameraProvider->GetCamera() : nullptr;
    if (!camera)
        throw Failure(check, QStringLiteral("no camera available (no scene is open)"));
    auto* viewObjects = dynamic_cast<KovaCore::IViewObjectProvider*>(view);
    KovaCore::ViewObjectSettings* objectSettings = viewObjects ? viewObjects->GetViewObjectSettings() : nullptr;

    // The destructor puts the state back on every way out of the function, including an exception
    // from Display. The vectors go back while the flag is still false, as it was during the
    // orbits, and the flag follows. `objects` may be null when the view has no such settings, in
    // which case nothing is restored for them.
    struct Restore {
        KovaCore::Camera& camera;
        KovaCore::ViewObjectSettings* objects;
        float position[3], target[3], up[3];
        bool flag, objectsOn;
        ~Restore()
        {
            camera.SetVectors(position, target, up);
            camera.SetFlag(flag);
            if (objects)
                objects->SetEnabled(objectsOn);
        }
    } restore{*camera, objectSettings, {}, {}, {}, camera->GetFlag(), objectSettings && objectSettings->IsEnabled()};
    // The flag and the enabled state were read in the initializer above; the vectors are filled in
    // here. All of it has to happen before the changes that follow, or the destructor would put
    // back the changed state.
    camera->GetVectors(restore.position, restore.target, restore.up);
    camera->SetFlag(false);
    if (objectSettings)
        objectSettings->SetEnabled(false);

    // The first frame of a process loads the renderer and a first frame after a change fills its
    // caches; neither is a frame the scene costs.
    view->Display();
    Snapshot::FrameTimings timings;
    timings.frames = frames;
    timings.rounds = rounds;
    std::vector<double> calibrations;
    float position[3], target[3], up[3];
    // Each round starts again from the saved vectors, so frame n of one round shows the same view
    // as frame n of another. With 120 frames and 5 rounds, frameTimesMs ends with 600 entries,
    // round after round.
    for (int round = 0; round < rounds; ++round) {
        calibrations.push_back(Snapshot::CalibrationLoopMs());
        camera->SetVectors(restore.position, restore.target, restore.up);
        for (int frame = 0; frame < frames; ++frame) {
            // The camera is read back and turned from where it stands, so the steps add up: the
            // first timed frame is about 15 degrees from the start, the second about 30, and 24
            // frames make roughly one full turn.
            camera->GetVectors(position, target, up);
            ZELVizCore::RotatePoint(position, OrbitStepDegrees, target, up, position);
            camera->SetVectors(position, target, up);
            // Only Display lies between the two clock readings; turning the camera is left out of
            // the frame's time. steady_clock is used because it does not jump when the system time
            // is adjusted.
            const auto start = std::chrono::steady_clock::now();
            view->Display();
            const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - start;
            timings.frameTimesMs.push_back(elapsed.count());
        }
    }
    // The median keeps one disturbed calibration from shifting the result. Five rounds give the
    // element at index 2, the middle one; an even count gives the upper of the two middle values,
    // so two rounds give the larger. At least one round is required, or there would be no element
    // to read.
    std::sort(calibrations.begin(), calibrations.end());
    timings.calibrationMs = calibrations[calibrations.size() / 2];
    return timings;
}

// Turns a UTF-8 path into the wide string that WeakValue::FromString is given. The width follows
// the platform's wchar_t: UTF-16 on Windows, UCS-4 where wchar_t has four bytes.
std::wstring Wide(const std::string& text)
{
    return QString::fromStdString(text).toStdWString();
}

} // namespace

const std::vector<const char*>& SnapshotChecks::Functions()
{
    // These names have to match the branches in Call. A name listed here without a branch there
    // would end in the "unknown function" error.
    static const std::vector<const char*> functions = {"image", "sceneGraph", "counts", "value", "performance"};
    return functions;
}

QJSValue SnapshotChecks::Call(QJSEngine& engine, const QString& function, const std::vector<QJSValue>& arguments)
{
    if (m_settings.scriptPath.isEmpty())
        throw std::runtime_error(Snapshot::kNeedsScriptFile);
    // Kept for CallerLine, which Claim uses to find the script line of the current call. It has to
    // be set before the check is dispatched.
    m_engine = &engine;
    if (function == QLatin1String("image"))
        Image(arguments);
    else if (function == QLatin1String("sceneGraph"))
        SceneGraph(arguments);
    else if (function == QLatin1String("counts"))
        Counts(arguments);
    else if (function == QLatin1String("value"))
        Value(arguments);
    else if (function == QLatin1String("performance"))
        Performance(arguments);
    else
        throw std::runtime_error(("snapshot: unknown function '" + function + "'").toStdString());
    // A check that passes gives the script nothing back; a failure leaves Call as an exception.
    return QJSValue(QJSValue::UndefinedValue);
}

// Built anew from the settings at each use. A check uses it twice, in Claim and for the
// comparison, and both have to see the same settings so that the claimed paths belong to the files
// compared.
Snapshot::SnapshotContext SnapshotChecks::Context() const
{
    const std::string script = m_settings.scriptPath.toStdString();
    const std::string pathTemplate = m_settings.pathTemplate.toStdString();
    // Asked of the renderer only when a template needs it, once per process.
    static std::string renderer;
    if (renderer.empty() && Snapshot::UsesPlaceholder(pathTemplate, "renderer")) {
        const KovaViewer::RendererDescription description = KovaViewer::DescribeRenderer();
        renderer = Snapshot::RendererKey(description.renderer, description.version);
    }
    // The values are matched by position with the fields of SnapshotContext, and several
    // neighbours are strings, so a swapped pair would still compile. Without a configured root,
    // the results folder is worked out from the current directory at the time of the call.
    return {script,
            Snapshot::ResultsFolder(m_settings.outputFolder.toStdString(), script,
                                    (m_settings.root.isEmpty() ? QDir::currentPath() : m_settings.root).toStdString()),
            m_settings.update, pathTemplate, renderer, m_settings.outputFolder.toStdString(),
            m_settings.project.toStdString()};
}

int SnapshotChecks::CallerLine() const
{
    if (m_engine == nullptr)
        return 0;
    // An error made now carries the stack of the script's call; the frames of the start-up code
    // (this evaluation among them) are passed over.
    const QJSValue error = m_engine->evaluate(QStringLiteral("new Error()"), StartupFileName);
    QString file;
    int line = 0;
    // ScriptFrame fills `line` only as a by-product of finding a frame, so its result decides
    // whether the number is used. Zero stands for an unknown line.
    return ScriptFrame(error, file, line) ? line : 0;
}

void SnapshotChecks::Claim(const QString& check, const std::string& name, const std::string& extension)
{
    // The line is taken now, while the script's call is still on the engine's stack. It is stored
    // with the claim, so a later clash can name both places.
    const Use use{check, name, CallerLine()};
    const std::vector<std::string> paths = Snapshot::SnapshotFilePaths(Context(), name, extension);
    // All paths are looked up before any is recorded, so a refused claim leaves nothing behind.
    // The lookup goes by path, not by name: an image and a value may share a name as long as their
    // files differ. A check repeated in a loop clashes with itself and reports the same line
    // twice.
    for (const std::string& path : paths) {
        const auto found = m_claimed.find(path);
        if (found == m_claimed.end())
            continue;
        const Use& first = found->second;
        const QString lines = QStringLiteral("lines %1 and %2").arg(first.line).arg(use.line);
        const QString at = check + ' ' + QString::fromStdString(name);
        if (first.name == name)
            throw Failure(at, QStringLiteral("the snapshot name '%1' is used twice in this script: %2")
                                  .arg(QString::fromStdString(name), lines));
        // When the path has no slash, find_last_of gives npos, and npos + 1 wraps to 0, so substr
        // returns the whole path.
        const QString file = QString::fromStdString(path.substr(path.find_last_of('/') + 1));
        throw Failure(at, QStringLiteral("its file %1 is also the file of %2 %3 in this script: %4; give each "
                                         "snapshot a name of its own")
                              .arg(file, first.check, QString::fromStdString(first.name), lines));
    }
    // The claim stays even if the comparison then fails. A script that catches the error cannot
    // run another check on the same file.
    for (const std::string& path : paths)
        m_claimed.emplace(path, use);
}

void SnapshotChecks::Conclude(const Snapshot::SnapshotOutcome& outcome)
{
    // The sink goes first because the throw below ends the check, and a failed outcome is the one
    // whose files matter most. An outcome with no files, no attachment and no matched alternative
    // is not sent; a missing sink is allowed.
    if (m_sink && (!outcome.files.empty() || outcome.attachment || !outcome.matchedAlternative.empty()))
        m_sink(outcome);
    if (!outcome.passed)
        throw std::runtime_error(outcome.message);
}

void SnapshotChecks::Image(const std::vector<QJSValue>& arguments)
{
    const QString check = QStringLiteral("snapshot.image");
    CheckArgumentCount(check, arguments, 1, 2);
    const std::string name = NameArgument(check, arguments);
    // The arguments are fully checked before the scene is drawn, so a misspelled option costs no
    // frame.
    const Snapshot::ImageCompareOptions options = ImageOptions(check, arguments, m_settings.imageDefaults);
    KovaViewer::ViewerSession& session = SessionFor(check, m_viewer);
    // The frame Viewer.Display() would draw, counted like it by the renderer report.
    session.Display();
    // `pixels` is this function's own copy of the frame, so its buffer can be moved into the image
    // below instead of being copied again.
    KovaViewer::ViewerSession::FramePixels pixels = session.LastFramePixels();
    Snapshot::Image frame;
    frame.width = pixels.width;
    frame.height = pixels.height;
    frame.rgba = std::move(pixels.rgba);
    Claim(check, name, "png");
    Snapshot::SnapshotOutcome outcome;
    try {
        // Only the comparison is inside the try. Its errors get the check and snapshot name in
        // front, while a mismatch is thrown by Conclude outside it with the outcome's own message,
        // unprefixed.
        outcome = Snapshot::CheckImageSnapshot(Context(), name, frame, options);
    } catch (const std::exception& error) {
        throw Failure(check + ' ' + QString::fromStdString(name), QString::fromStdString(error.what()));
    }
    Conclude(outcome);
}

void SnapshotChecks::SceneGraph(const std::vector<QJSValue>& arguments)
{
    const QString check = QStringLiteral("snapshot.sceneGraph");
    CheckArgumentCount(check, arguments, 1, 2);
    const std::string name = NameArgument(check, arguments);
    Snapshot::SceneGraphSnapshotOptions options;
    // Records that the script named a tolerance at all. The options hold a tolerance value either
    // way, so the value alone could not tell a given one from the default.
    bool toleranceGiven = false;
    ReadOptions(check, arguments, "ignore, as, tolerance", [&](const QString& option, const QJSValue& value) {
        if (option == QLatin1String("ignore")) {
            if (!value.isArray())
                throw WrongKind(check, QStringLiteral("option 'ignore'"), "an array of Name values and @attributes",
                                value);
            for (const QJSValue& item : Items(value)) {
                if (!item.isString())
                    throw WrongKind(check, QStringLiteral("an item of option 'ignore'"), "a string", item);
                options.ignore.push_back(item.toString().toStdString());
            }
        } else if (option == QLatin1String("as")) {
            if (!value.isString() || (value.toString() != QLatin1String("command") &&
                                      value.toString() != QLatin1String("report")))
                throw WrongKind(check, QStringLiteral("option 'as'"), "\"report\" or \"command\"", value);
            options.comparison = value.toString() == QLatin1String("command")
                                     ? Snapshot::SceneGraphSnapshotOptions::Comparison::Command
                                     : Snapshot::SceneGraphSnapshotOptions::Comparison::WholeReport;
        } else if (option == QLatin1String("tolerance")) {
            if (!value.isNumber())
                throw WrongKind(check, QStringLiteral("option 'tolerance'"), "a number from 0", value);
            options.tolerance = value.toNumber();
            toleranceGiven = true;
        } else {
            return false;
        }
        return true;
    });
    // Tested after all options are read, because a script may write `tolerance` before or after
    // `as`.
    if (toleranceGiven && options.comparison == Snapshot::SceneGraphSnapshotOptions::Comparison::Command)
        throw Failure(check, QStringLiteral("option 'tolerance' is for the whole report: {as: \"command\"} compares "
                                            "no numbers"));
    try {
        Snapshot::ValidateSceneGraphSnapshotOptions(options);
    } catch (const std::invalid_argument& error) {
        throw Failure(check, QString::fromStdString(error.what()));
    }
    Claim(check, name, "xml");
    if (!m_runtime.HasNamespace("Debug"))
        throw Failure(check, QStringLiteral("needs the Debug commands (GetSceneGraphReport, CompareSceneGraphReport), "
                                            "which no loaded plug-in has"));
    // The folder is deleted when this object goes out of scope, also after an exception. It is
    // still there while Conclude runs, so the sink sees the outcome before the report files
    // vanish.
    const QTemporaryDir scratch;
    if (!scratch.isValid())
        throw Failure(check, QStringLiteral("cannot make a scratch folder: %1").arg(scratch.errorString()));
    const std::string reportPath = QDir(scratch.path()).filePath(QStringLiteral("actual.xml")).toStdString();
    try {
        // The command writes its report to the path it is given, and the comparison below reads
        // that file. This has to succeed first, and its failure is reported as the command's, not
        // as a mismatch.
        m_runtime.Invoke("Debug", "GetSceneGraphReport", {WeakValue::FromString(Wide(reportPath))});
    } catch (const std::exception& error) {
        throw Failure(check + ' ' + QString::fromStdString(name),
                      QStringLiteral("Debug.GetSceneGraphReport failed: %1").arg(QString::fromStdString(error.what())));
    }
    // The comparison Debug.CompareSceneGraphReport runs, called for its result: a difference is
    // false, a file it cannot compare throws.
    const Snapshot::SceneGraphVerdict verdict = Snapshot::CompareSceneGraphReportFiles;
    Snapshot::SnapshotOutcome outcome;
    try {
        outcome = Snapshot::CheckSceneGraphSnapshot(Context(), name, reportPath, options,
                                                    QDir(scratch.path()).filePath(QStringLiteral("reduced")).toStdString(),
                                                    verdict);
    } catch (const std::runtime_error& error) {
        const QString text = QString::fromStdString(error.what());
        // An error that already begins with "snapshot.sceneGraph" is passed on unchanged, so the
        // name is not put in front twice. Other texts get the check and the snapshot name.
        if (text.startsWith(check))
            throw;
        throw Failure(check + ' ' + QString::fromStdString(name), text);
    }
    Conclude(outcome);
}

void SnapshotChecks::Counts(const std::vector<QJSValue>& arguments)
{
    const QString check = QStringLiteral("snapshot.counts");
    CheckArgumentCount(check, arguments, 1, 1);
    const std::string name = NameArgument(check, arguments);
    KovaViewer::ViewerSession& session = SessionFor(check, m_viewer);
    // This check draws nothing; it reads the counters the renderer already holds. They are taken
    // only when the session's report mode is on, so the script has to switch it on before the
    // frames it wants counted.
    if (!session.GetRenderReportMode())
        throw std::runtime_error(Snapshot::kRendererReportModeOff);
    // Read as Debug.GetRendererReport reads them: through the current session's renderer.
    KovaCore::ASession* current = KovaCore::SessionMgr::Instance().GetCurrentSession();
    auto* provider = dynamic_cast<ZELVizCore::IRendererReportProvider*>(current ? current->GetContentRenderer()
                                                                                : nullptr);
    if (!provider)
        throw Failure(check, QStringLiteral("no renderer available"));
    const ZELVizCore::RendererReport& report = provider->GetReport();
    // Matched by position: new, deleted, unchanged, each as bodies, faces, edges, vertices. All
    // are counts, so a changed order would compile and compare the wrong numbers.
    const Snapshot::RendererCounters counters = {
        report.newBodies,       report.newFaces,       report.newEdges,       report.newVertices,
        report.deletedBodies,   report.deletedFaces,   report.deletedEdges,   report.deletedVertices,
        report.unchangedBodies, report.unchangedFaces, report.unchangedEdges, report.unchangedVertices};
    Claim(check, name, "counts.json");
    Snapshot::SnapshotOutcome outcome;
    try {
        outcome = Snapshot::CheckCountersSnapshot(Context(), name, counters);
    } catch (const std::exception& error) {
        throw Failure(check + ' ' + QString::fromStdString(name), QString::fromStdString(error.what()));
    }
    Conclude(outcome);
}

void SnapshotChecks::Value(const std::vector<QJSValue>& arguments)
{
    const QString check = QStringLiteral("snapshot.value");
    CheckArgumentCount(check, arguments, 2, 2);
    const std::string name = NameArgument(check, arguments);
    // Converted before Claim, so a value JSON cannot hold does not use up the name. "$" stands for
    // the value itself in error paths.
    const QJsonValue value = JsonOf(check, arguments[1], QStringLiteral("$"), 0);
    Claim(check, name, "json");
    Snapshot::SnapshotOutcome outcome;
    try {
        outcome = Snapshot::CheckValueSnapshot(Context(), name, value);
    } catch (const std::exception& error) {
        throw Failure(check + ' ' + QString::fromStdString(name), QString::fromStdString(error.what()));
    }
    Conclude(outcome);
}

void SnapshotChecks::Performance(const std::vector<QJSValue>& arguments)
{
    const QString check = QStringLiteral("snapshot.performance");
    CheckArgumentCount(check, arguments, 1, 2);
    const std::string name = NameArgument(check, arguments);
    int frames = Snapshot::kDefaultPerformanceFrames;
    int rounds = Snapshot::kDefaultPerformanceRounds;
    double maxSlowdown = m_settings.performanceMaxSlowdown;
    ReadOptions(check, arguments, "frames, rounds, maxSlowdown", [&](const QString& option, const QJSValue& value) {
        const QString what = "option '" + option + "'";
        if (option == QLatin1String("frames") || option == QLatin1String("rounds")) {
            const bool isFrames = option == QLatin1String("frames");
            const int most = isFrames ? MaxPerformanceFrames : MaxPerformanceRounds;
            // At least one frame but two rounds are asked for. `expected` below keeps the text
            // alive, since WrongKind takes a plain char pointer.
            const QString range = QStringLiteral("a whole number from %1 to %2").arg(isFrames ? 1 : 2).arg(most);
            const std::string expected = range.toStdString();
            if (!IsWholeNumber(value) || value.toNumber() < (isFrames ? 1 : 2) || value.toNumber() > most)
                throw WrongKind(check, what, expected.c_str(), value);
            (isFrames ? frames : rounds) = value.toInt();
        } else if (option == QLatin1String("maxSlowdown")) {
            if (!value.isNumber())
                throw WrongKind(check, what, "a number from 1", value);
            maxSlowdown = value.toNumber();
        } else {
            return false;
        }
        return true;
    });
    try {
        // Also covers the configured limit when the script gives none. The option branch above
        // tests only that the value is a number.
        Snapshot::ValidateMaxSlowdown(maxSlowdown);
    } catch (const std::invalid_argument& error) {
        throw Failure(check, QString::fromStdString(error.what()));
    }
    // Called for its exception alone: with no scene open, the check stops before it claims the
    // name or spends time drawing.
    SessionFor(check, m_viewer);
    Claim(check, name, "perf.json");
    // Drawn after Claim, so a name used twice is reported at once and not after a long run of
    // frames. The camera and view objects are back in their earlier state when this returns.
    const Snapshot::FrameTimings timings = DrawOrbits(check, frames, rounds);
    Snapshot::SnapshotOutcome outcome;
    try {
        outcome = Snapshot::CheckPerformanceSnapshot(Context(), name, timings, maxSlowdown);
    } catch (const std::exception& error) {
        throw Failure(check + ' ' + QString::fromStdString(name), QString::fromStdString(error.what()));
    }
    Conclude(outcome);
}

} // namespace KovaScript
