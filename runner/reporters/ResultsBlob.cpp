/*
 * Turns a BlobDocument into compact JSON and back. Writing nests tests, attachments and image
 * bytes under their script; reading walks the same shape through small helpers that check a
 * member's type and throw std::runtime_error naming the place and the member. The first fault ends
 * the reading, so a caller gets a complete document or none. The member names are spelled once in
 * the writer and once in the reader and have to be changed together.
 */
#include "ResultsBlob.h"

#include "snapshot/SnapshotJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <stdexcept>

namespace KovaScript {
namespace {

// Written into the blob and compared for equality on reading: a blob of any other version is
// refused, older or newer.
constexpr int BlobVersion = 1;

// Builds the error and leaves the throwing to the caller. A test without its name reads "script
// 2's test 1 member 'name' is missing or not a string".
std::runtime_error Malformed(const QString& where, const char* member, const char* expected)
{
    return std::runtime_error(
        QStringLiteral("%1 member '%2' is missing or not %3").arg(where, QLatin1String(member), QLatin1String(expected))
            .toStdString());
}

QJsonValue Member(const QJsonObject& object, const QString& where, const char* member, QJsonValue::Type type,
                  const char* expected)
{
    // A member that is absent comes back as Undefined, which matches none of the types asked for,
    // so one comparison catches both a missing member and one of the wrong type.
    const QJsonValue value = object.value(QLatin1String(member));
    if (value.type() != type)
        throw Malformed(where, member, expected);
    return value;
}

QString String(const QJsonObject& object, const QString& where, const char* member)
{
    return Member(object, where, member, QJsonValue::String, "a string").toString();
}

double Number(const QJsonObject& object, const QString& where, const char* member)
{
    return Member(object, where, member, QJsonValue::Double, "a number").toDouble();
}

int Whole(const QJsonObject& object, const QString& where, const char* member, int minimum)
{
    const double number = Number(object, where, member);
    // The negated comparison also refuses a NaN. The upper bound is tested before the cast, since
    // converting a double outside the range of int is undefined. The last test refuses fractions:
    // 2.5 becomes 2, which differs from 2.5, while 2.0 passes.
    if (!(number >= minimum) || number > 1.0e9 || number != static_cast<double>(static_cast<int>(number)))
        throw Malformed(where, member, "a whole number in range");
    return static_cast<int>(number);
}

bool Flag(const QJsonObject& object, const QString& where, const char* member)
{
    return Member(object, where, member, QJsonValue::Bool, "true or false").toBool();
}

QJsonArray Array(const QJsonObject& object, const QString& where, const char* member)
{
    return Member(object, where, member, QJsonValue::Array, "an array").toArray();
}

QJsonObject Object(const QJsonValue& value, const QString& where)
{
    // An absent member is not an object either, so callers can pass object.value(...) without
    // looking for it first.
    if (!value.isObject())
        throw std::runtime_error((where + QStringLiteral(" is not an object")).toStdString());
    return value.toObject();
}

// The members here are the ones TestFromJson requires; one left out would make the blob
// unreadable.
QJsonObject TestToJson(const TestResult& test)
{
    QJsonArray earlier;
    for (const EarlierFailure& failure : test.earlierFailures)
        earlier.append(QJsonObject{{"message", failure.message}, {"type", failure.type}});
    return {{"name", test.name},       {"passed", test.passed},       {"skipped", test.skipped},
            {"message", test.message}, {"errorType", test.errorType}, {"seconds", test.seconds},
            {"line", test.line},       {"codeFrame", test.codeFrame}, {"earlierFailures", earlier}};
}

// `where` serves the error messages alone. Members that are not asked for are ignored, but those
// asked for have no defaults.
TestResult TestFromJson(const QJsonObject& object, const QString& where)
{
    TestResult test;
    test.name = String(object, where, "name");
    test.passed = Flag(object, where, "passed");
    test.skipped = Flag(object, where, "skipped");
    test.message = String(object, where, "message");
    test.errorType = String(object, where, "errorType");
    test.seconds = Number(object, where, "seconds");
    test.line = Whole(object, where, "line", 0);
    test.codeFrame = String(object, where, "codeFrame");
    for (const QJsonValue& item : Array(object, where, "earlierFailures")) {
        const QString failureWhere = where + QStringLiteral("'s earlier failure");
        const QJsonObject failure = Object(item, failureWhere);
        test.earlierFailures.push_back({String(failure, failureWhere, "message"), String(failure, failureWhere, "type")});
    }
    return test;
}

QJsonObject ScriptToJson(const BlobScript& script)
{
    QJsonArray tests;
    for (const TestResult& test : script.result.tests)
        tests.append(TestToJson(test));
    QJsonArray attachments;
    for (const TestAttachment& attachment : script.attachments)
        attachments.append(QJsonObject{{"test", attachment.test},
                                       {"attachment", Kova::Snapshot::AttachmentToJson(attachment.attachment)}});
    // Keyed by the same paths the attachments hold, which is how ExtractImages finds an image's
    // bytes again. JSON strings cannot hold arbitrary bytes, hence base64, at four characters for
    // three bytes.
    QJsonObject files;
    for (const auto& [path, bytes] : script.files)
        files.insert(QString::fromStdString(path), QString::fromLatin1(bytes.toBase64()));
    return {{"index", script.index},
            {"name", script.result.name},
            {"seconds", script.result.seconds},
            {"output", QString::fromStdString(script.output)},
            {"tests", tests},
            {"attachments", attachments},
            {"files", files}};
}

// `position` is the script's place in this blob and is used for messages, counted from 1 there.
// The index read below is its place in the whole suite: the first script of a shard may well have
// index 5.
BlobScript ScriptFromJson(const QJsonObject& object, int position)
{
    const QString where = QStringLiteral("script %1").arg(position + 1);
    BlobScript script;
    script.index = Whole(object, where, "index", 0);
    script.result.name = String(object, where, "name");
    script.result.seconds = Number(object, where, "seconds");
    script.output = String(object, where, "output").toStdString();
    const QJsonArray tests = Array(object, where, "tests");
    for (int test = 0; test < tests.size(); ++test) {
        // The same text names the test in both checks: that the item is an object, and that its
        // members are right.
        const QString testWhere = QStringLiteral("%1's test %2").arg(where).arg(test + 1);
        script.result.tests.push_back(TestFromJson(Object(tests.at(test), testWhere), testWhere));
    }
    const QString attachmentWhere = where + QStringLiteral("'s attachment");
    for (const QJsonValue& item : Array(object, where, "attachments")) {
        const QJsonObject attachment = Object(item, attachmentWhere);
        const QString test = String(attachment, attachmentWhere, "test");
        // AttachmentFromJson is not told which script it reads for, so its errors get the script's
        // name in front here.
        try {
            script.attachments.push_back(
                {test, Kova::Snapshot::AttachmentFromJson(
                           Object(attachment.value(QLatin1String("attachment")), attachmentWhere))});
        } catch (const std::runtime_error& error) {
            throw std::runtime_error((attachmentWhere + QStringLiteral(": ") + QString::fromUtf8(error.what())).toStdString());
        }
    }
    const QJsonObject files = Object(object.value(QLatin1String("files")), where + QStringLiteral("'s files"));
    for (auto file = files.begin(); file != files.end(); ++file) {
        // Decoding strictly makes a damaged image an error; by default Qt skips characters that
        // are not base64 and would answer different bytes without a word.
        const auto decoded = QByteArray::fromBase64Encoding(file.value().toString().toLatin1(),
                                                            QByteArray::AbortOnBase64DecodingErrors);
        // The type is tested as well because toString() makes an empty string of a number or an
        // object, and that decodes without error to an empty file.
        if (!file.value().isString() || !decoded)
            throw std::runtime_error(
                QStringLiteral("%1's file '%2' is not base64").arg(where, file.key()).toStdString());
        script.files[file.key().toStdString()] = decoded.decoded;
    }
    return script;
}

} // namespace

// The scripts keep the order of the document, and each carries its own index, so a reader need not
// rely on that order.
QByteArray BlobToJson(const BlobDocument& blob)
{
    QJsonArray scripts;
    for (const BlobScript& script : blob.scripts)
        scripts.append(ScriptToJson(script));
    const QJsonObject document{{"format", QLatin1String(BlobFormatName)},
                               {"version", BlobVersion},
                               {"shard", QJsonObject{{"index", blob.shardIndex}, {"count", blob.shardCount}}},
                               {"seconds", blob.seconds},
                               {"scripts", scripts}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

BlobDocument BlobFromJson(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A null document means the parse failed; the message then gives the parser's reason and the
    // byte offset where it stopped.
    if (document.isNull())
        throw std::runtime_error("not JSON (" + parseError.errorString().toStdString() + " at byte " +
                                 std::to_string(parseError.offset) + ")");
    // Checked before the other members, so that some other JSON file is called not a results blob
    // instead of being faulted for a missing member. An array at the top is refused here too.
    if (!document.isObject() || document.object().value(QLatin1String("format")) != QLatin1String(BlobFormatName))
        throw std::runtime_error(std::string("not a results blob (no \"format\": \"") + BlobFormatName + "\")");
    const QJsonObject object = document.object();
    const QString where = QStringLiteral("the blob");
    const int version = Whole(object, where, "version", 0);
    // Settled before the rest is read, as another version may have other members, and the message
    // about versions says more than one about a missing member.
    if (version != BlobVersion)
        throw std::runtime_error("a results blob of version " + std::to_string(version) + ", this kova-script reads " +
                                 std::to_string(BlobVersion));
    BlobDocument blob;
    const QJsonObject shard = Object(object.value(QLatin1String("shard")), QStringLiteral("the blob's shard"));
    blob.shardIndex = Whole(shard, QStringLiteral("the shard"), "index", 1);
    blob.shardCount = Whole(shard, QStringLiteral("the shard"), "count", 1);
    // Shards count from 1, unlike the scripts' indexes: 1 of 1 and 4 of 4 pass, 5 of 4 does not.
    if (blob.shardIndex > blob.shardCount)
        throw std::runtime_error("the shard's index is greater than its count");
    blob.seconds = Number(object, where, "seconds");
    const QJsonArray scripts = Array(object, where, "scripts");
    // Two scripts with the same index are not looked for here; MergeReports finds them when it
    // fills its map, within one blob as well as between two.
    for (int script = 0; script < scripts.size(); ++script)
        blob.scripts.push_back(
            ScriptFromJson(Object(scripts.at(script), QStringLiteral("script %1").arg(script + 1)), script));
    return blob;
}

} // namespace KovaScript
