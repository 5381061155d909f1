/*
 * Turns snapshot outcomes and their attachments into JSON objects and back, with a writer and a
 * reader for each shape that must agree on the key names. Reading goes through small helpers that
 * test a member's JSON type before converting it and take a phrase for the place in the message,
 * which ends up in the error text. Attachments are told apart by a "kind" string, and the accept
 * command is added around the part that differs by kind. No state is kept between calls.
 */
#include "snapshot/SnapshotJson.h"

#include <QByteArray>
#include <QJsonArray>

#include <stdexcept>

namespace Kova::Snapshot {

namespace {

// fromStdString reads the bytes as UTF-8, so valid UTF-8 text survives the trip. Arbitrary bytes
// would not, so OutcomeToJson sends file contents as base64 instead.
QString Text(const std::string& text) { return QString::fromStdString(text); }

// Builds the exception and leaves the throw to the caller. For "the outcome", "check" and "a
// string" the text is: snapshot message: the outcome member 'check' is missing or not a string.
std::runtime_error Malformed(const std::string& where, const char* member, const char* expected)
{
    return std::runtime_error("snapshot message: " + where + " member '" + member + "' is missing or not " +
                              expected);
}

QJsonValue Member(const QJsonObject& object, const std::string& where, const char* member, QJsonValue::Type type,
                  const char* expected)
{
    // An absent key gives an Undefined value. No caller asks for that type, so the one comparison
    // below refuses both a missing member and one of the wrong type.
    const QJsonValue value = object.value(QLatin1String(member));
    if (value.type() != type)
        throw Malformed(where, member, expected);
    return value;
}

std::string String(const QJsonObject& object, const std::string& where, const char* member)
{
    return Member(object, where, member, QJsonValue::String, "a string").toString().toStdString();
}

double Number(const QJsonObject& object, const std::string& where, const char* member)
{
    return Member(object, where, member, QJsonValue::Double, "a number").toDouble();
}

QJsonArray Array(const QJsonObject& object, const std::string& where, const char* member)
{
    return Member(object, where, member, QJsonValue::Array, "an array").toArray();
}

// Takes a value rather than an object and a key, so it serves array items as well as members. An
// absent member arrives as Undefined and is refused here, so callers need no check of their own.
QJsonObject Object(const QJsonValue& value, const std::string& where)
{
    if (!value.isObject())
        throw std::runtime_error("snapshot message: " + where + " is not an object");
    return value.toObject();
}

QJsonArray CountersJsonArray(const RendererCounters& counters)
{
    QJsonArray array;
    for (const std::int32_t value : counters)
        array.append(value);
    return array;
}

RendererCounters CountersFromArray(const QJsonArray& array, const std::string& where)
{
    RendererCounters counters{};
    // Checked before the loop so that a short array cannot leave counters at zero unnoticed. The
    // test follows the size of RendererCounters, but the word "twelve" in the text is fixed and
    // has to change along with it.
    if (array.size() != static_cast<int>(counters.size()))
        throw std::runtime_error("snapshot message: " + where + " does not hold twelve counters");
    for (std::size_t i = 0; i < counters.size(); ++i) {
        const QJsonValue value = array.at(static_cast<int>(i));
        // JSON numbers arrive as doubles, so an integer is recognised by surviving the cast: 7.0
        // gives 7 and is equal, 3.7 gives 3 and is refused. The default of 0.5 fails that
        // comparison too, so a non-number cannot pass as 0.
        const double number = value.toDouble(0.5);
        if (!value.isDouble() || number != static_cast<double>(static_cast<std::int32_t>(number)))
            throw std::runtime_error("snapshot message: " + where + " holds a counter that is not an integer");
        counters[i] = static_cast<std::int32_t>(number);
    }
    return counters;
}

QJsonObject TimingsToJson(const FrameTimings& timings)
{
    QJsonArray times;
    for (const double time : timings.frameTimesMs)
        times.append(time);
    return {{"frames", timings.frames},
            {"rounds", timings.rounds},
            {"calibrationMs", timings.calibrationMs},
            {"frameTimesMs", times}};
}

FrameTimings TimingsFromJson(const QJsonObject& object, const std::string& where)
{
    FrameTimings timings;
    const double frames = Number(object, where, "frames");
    const double rounds = Number(object, where, "rounds");
    // Comes before the casts below, since converting a double outside the range of int is
    // undefined. Negating the whole range test refuses NaN too, for which the comparisons are
    // false.
    if (!(frames >= 1 && frames <= 1.0e6 && rounds >= 1 && rounds <= 1.0e6))
        throw std::runtime_error("snapshot message: " + where + " has no valid frames and rounds");
    timings.frames = static_cast<int>(frames);
    timings.rounds = static_cast<int>(rounds);
    timings.calibrationMs = Number(object, where, "calibrationMs");
    for (const QJsonValue& time : Array(object, where, "frameTimesMs")) {
        if (!time.isDouble())
            throw std::runtime_error("snapshot message: " + where + " holds a frame time that is not a number");
        timings.frameTimesMs.push_back(time.toDouble());
    }
    // Runs last because it needs the filled object. Its std::invalid_argument becomes the
    // std::runtime_error that the other read failures throw, and the text gains the place in the
    // message.
    try {
        ValidateFrameTimings(timings);
    } catch (const std::invalid_argument& error) {
        throw std::runtime_error("snapshot message: " + where + ": " + error.what());
    }
    return timings;
}

// Writes the part that differs by kind; AttachmentToJson adds the accept command. The kind strings
// and keys must match those in AttachmentFieldsFromJson, which refuses a kind it does not know.
QJsonObject AttachmentFieldsToJson(const Attachment& attachment)
{
    if (const auto* image = std::get_if<ImageAttachment>(&attachment)) {
        QJsonObject object{{"kind", "image"},
                           {"name", Text(image->name)},
                           {"expected", Text(image->expectedPath)},
                           {"actual", Text(image->actualPath)},
                           {"diff", Text(image->diffPath)}};
        // An unknown place leaves the key out, and the reader accepts its absence.
        if (image->place.Known())
            object.insert("place", QJsonObject{{"script", Text(image->place.script)},
                                               {"baseline", Text(image->place.baseline)}});
        return object;
    }
    if (const auto* graph = std::get_if<SceneGraphAttachment>(&attachment)) {
        QJsonArray differences;
        // The kind crosses as the enumerator's number, so both ends must number DifferenceKind
        // alike. The reader accepts NoRoot through AttributeOnlyInActual; a new enumerator outside
        // that span needs its check widened.
        for (const SceneGraphDifference& difference : graph->differences.listed)
            differences.append(QJsonObject{{"path", Text(difference.path)},
                                           {"kind", static_cast<int>(difference.kind)},
                                           {"baseline", Text(difference.baseline)},
                                           {"actual", Text(difference.actual)},
                                           {"attribute", Text(difference.attribute)}});
        // The total is sent beside the list because it may be larger than the number of
        // differences listed.
        return {{"kind", "sceneGraph"},
                {"name", Text(graph->name)},
                {"total", static_cast<double>(graph->differences.total)},
                {"differences", differences}};
    }
    if (const auto* result = std::get_if<ResultAttachment>(&attachment))
        return {{"kind", "result"}, {"name", Text(result->name)}};
    if (const auto* alternative = std::get_if<AlternativeAttachment>(&attachment))
        return {{"kind", "alternative"},
                {"name", Text(alternative->name)},
                {"baseline", Text(alternative->baselinePath)}};
    if (const auto* performance = std::get_if<PerformanceAttachment>(&attachment))
        return {{"kind", "performance"},
                {"name", Text(performance->name)},
                {"baseline", TimingsToJson(performance->baseline)},
                {"actual", TimingsToJson(performance->actual)}};
    // The last type is taken by elimination. A type added to the variant without a branch above
    // would reach this std::get, which then throws std::bad_variant_access.
    const auto& counters = std::get<CountersAttachment>(attachment);
    return {{"kind", "counters"},
            {"name", Text(counters.name)},
            {"baseline", CountersJsonArray(counters.baseline)},
            {"actual", CountersJsonArray(counters.actual)}};
}

Attachment AttachmentFieldsFromJson(const QJsonObject& object)
{
    const std::string where = "the attachment";
    const std::string kind = String(object, where, "kind");
    const std::string name = String(object, where, "name");
    if (kind == "image") {
        // Braced initialisers are evaluated left to right, so the error names the first faulty
        // member in the order written here.
        ImageAttachment image{name, String(object, where, "expected"), String(object, where, "actual"),
                              String(object, where, "diff")};
        // A missing place is allowed, but a present one must be complete: null, or an object
        // without "script" or "baseline", throws.
        if (object.contains(QLatin1String("place"))) {
            const std::string placeWhere = "the image's place";
            const QJsonObject place = Object(object.value(QLatin1String("place")), placeWhere);
            image.place = {String(place, placeWhere, "script"), String(place, placeWhere, "baseline")};
        }
        return image;
    }
    if (kind == "sceneGraph") {
        SceneGraphAttachment graph{name, {}};
        const double total = Number(object, where, "total");
        for (const QJsonValue& item : Array(object, where, "differences")) {
            const QJsonObject difference = Object(item, "a scene-graph difference");
            const double kindNumber = Number(difference, "a scene-graph difference", "kind");
            // The range tests come first so that the cast in the third is defined for the values
            // that reach it. The third refuses fractions: 1.5 becomes 1 and differs.
            if (kindNumber < static_cast<int>(DifferenceKind::NoRoot) ||
                kindNumber > static_cast<int>(DifferenceKind::AttributeOnlyInActual) ||
                kindNumber != static_cast<int>(kindNumber))
                throw std::runtime_error("snapshot message: a scene-graph difference has an unknown kind");
            graph.differences.listed.push_back({String(difference, "a scene-graph difference", "path"),
                                                static_cast<DifferenceKind>(static_cast<int>(kindNumber)),
                                                String(difference, "a scene-graph difference", "baseline"),
                                                String(difference, "a scene-graph difference", "actual"),
                                                String(difference, "a scene-graph difference", "attribute")});
        }
        // Needs the finished list, so it follows the loop. A total of 5 with 3 listed passes, 2
        // with 3 listed is refused. The upper bound lies just below 2^53, up to which a double
        // holds each integer exactly.
        if (!(total >= static_cast<double>(graph.differences.listed.size())) || total > 9.0e15)
            throw std::runtime_error("snapshot message: the scene-graph total is smaller than its list");
        graph.differences.total = static_cast<std::size_t>(total);
        return graph;
    }
    if (kind == "result")
        return ResultAttachment{name, {}};
    if (kind == "alternative")
        return AlternativeAttachment{name, String(object, where, "baseline")};
    if (kind == "performance")
        return PerformanceAttachment{
            // Object() refuses absent timings first, so TimingsFromJson only has to report on the
            // members inside them.
            name,
            TimingsFromJson(Object(object.value(QLatin1String("baseline")), "the baseline timings"),
                            "the baseline timings"),
            TimingsFromJson(Object(object.value(QLatin1String("actual")), "the actual timings"), "the actual timings")};
    if (kind == "counters")
        return CountersAttachment{name, CountersFromArray(Array(object, where, "baseline"), "the baseline counters"),
                                  CountersFromArray(Array(object, where, "actual"), "the actual counters")};
    throw std::runtime_error("snapshot message: unknown attachment kind '" + kind + "'");
}

} // namespace

QJsonObject AttachmentToJson(const Attachment& attachment)
{
    QJsonObject object = AttachmentFieldsToJson(attachment);
    // The generic lambda compiles only if each type in the variant has an acceptCommand, so a new
    // attachment type needs that field.
    const std::string accept = std::visit([](const auto& item) { return item.acceptCommand; }, attachment);
    if (!accept.empty())
        object.insert("accept", Text(accept));
    return object;
}

Attachment AttachmentFromJson(const QJsonObject& object)
{
    Attachment attachment = AttachmentFieldsFromJson(object);
    if (object.contains(QLatin1String("accept"))) {
        const std::string accept = String(object, "the attachment", "accept");
        std::visit([&](auto& item) { item.acceptCommand = accept; }, attachment);
    }
    return attachment;
}
QJsonObject OutcomeToJson(const SnapshotOutcome& outcome)
{
    QJsonArray files;
    for (const SnapshotFile& file : outcome.files) {
        // A JSON string holds text, not raw bytes, so the contents are encoded: the bytes 00 FF
        // become "AP8=". Base64 is plain ASCII, which fromLatin1 takes over unchanged.
        const QByteArray bytes(reinterpret_cast<const char*>(file.bytes.data()), static_cast<int>(file.bytes.size()));
        files.append(QJsonObject{{"path", Text(file.path)}, {"base64", QString::fromLatin1(bytes.toBase64())}});
    }
    QJsonArray updated;
    for (const std::string& path : outcome.updatedBaselines)
        updated.append(Text(path));
    // These six keys are written even when empty or false, since OutcomeFromJson requires them.
    // The two added below are optional and appear only when they carry something.
    QJsonObject object{{"check", Text(outcome.check)},
                       {"passed", outcome.passed},
                       {"message", Text(outcome.message)},
                       {"messageIfNotKept", Text(outcome.messageIfNotKept)},
                       {"files", files},
                       {"updated", updated}};
    if (!outcome.matchedAlternative.empty())
        object.insert("matchedAlternative", Text(outcome.matchedAlternative));
    if (outcome.attachment)
        object.insert("attachment", AttachmentToJson(*outcome.attachment));
    return object;
}

SnapshotOutcome OutcomeFromJson(const QJsonObject& object)
{
    const std::string where = "the outcome";
    SnapshotOutcome outcome;
    outcome.passed = Member(object, where, "passed", QJsonValue::Bool, "true or false").toBool();
    outcome.check = String(object, where, "check");
    outcome.message = String(object, where, "message");
    outcome.messageIfNotKept = String(object, where, "messageIfNotKept");
    for (const QJsonValue& item : Array(object, where, "files")) {
        const QJsonObject file = Object(item, "a file");
        const QByteArray encoded = String(file, "a file", "base64").c_str();
        // Without the abort option Qt skips characters outside the base64 alphabet and would
        // return altered contents. With it the result tests false and the message is refused.
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw std::runtime_error("snapshot message: a file's content is not base64");
        outcome.files.push_back({String(file, "a file", "path"),
                                 std::vector<std::uint8_t>(decoded.decoded.begin(), decoded.decoded.end())});
    }
    for (const QJsonValue& item : Array(object, where, "updated")) {
        // toString() on a number or null would give an empty path, so the type is tested first.
        if (!item.isString())
            throw std::runtime_error("snapshot message: an updated baseline is not a path");
        outcome.updatedBaselines.push_back(item.toString().toStdString());
    }
    if (object.contains(QLatin1String("matchedAlternative")))
        outcome.matchedAlternative = String(object, where, "matchedAlternative");
    // An absent key means no attachment; a present null is an error, as Object() accepts nothing
    // but an object.
    if (object.contains(QLatin1String("attachment")))
        outcome.attachment = AttachmentFromJson(Object(object.value(QLatin1String("attachment")), "the attachment"));
    return outcome;
}

} // namespace Kova::Snapshot
