#include "snapshot/JsonValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace Kova::Snapshot {

namespace {

// A value in messages: long ones are cut, so that a changed table does not fill the screen.
constexpr int kMaxShownCharacters = 200;

std::string CompactText(const QJsonValue& value)
{
    // The JSON writer takes only arrays and objects: write the value as the one element of an
    // array and drop the brackets.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    QString shown = QString::fromUtf8(text.mid(1, text.size() - 2));
    if (shown.size() > kMaxShownCharacters)
        shown = shown.left(kMaxShownCharacters) + QChar(0x2026);
    return shown.toStdString();
}

bool IsIdentifier(const QString& key)
{
    if (key.isEmpty() || key[0].isDigit())
        return false;
    return std::all_of(key.begin(), key.end(), [](QChar c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    });
}

std::string MemberPath(const std::string& parent, const QString& key)
{
    if (IsIdentifier(key))
        return parent + "." + key.toStdString();
    return parent + "[" + CompactText(QJsonValue(key)) + "]";
}

// One array or object being walked: its two sides and the member reached on each. Containers
// are held as Qt holds them, shared, never copied; the walk keeps one level per depth.
struct Level {
    bool isObject = false;
    QJsonArray baselineArray, actualArray;
    QJsonObject baselineObject, actualObject;
    int baselineAt = 0; // the next element or member on each side
    int actualAt = 0;
    // The member being compared, for the path: its key, or its index.
    QString key;
    int index = 0;
};

std::string PathOf(const std::vector<Level>& levels)
{
    std::string path = "$";
    for (const Level& level : levels)
        path = level.isObject ? MemberPath(path, level.key) : path + "[" + std::to_string(level.index) + "]";
    return path;
}

} // namespace

QJsonValue ParseJsonValue(const std::string& text, const std::string& what)
{
    QJsonParseError error{};
    const QByteArray wrapped = "[" + QByteArray::fromStdString(text) + "\n]";
    const QJsonDocument document = QJsonDocument::fromJson(wrapped, &error);
    if (error.error != QJsonParseError::NoError) {
        const int offset = std::clamp(error.offset - 1, 0, static_cast<int>(text.size()));
        throw std::runtime_error(what + ": not JSON: " + error.errorString().toStdString() + " at offset " +
                                 std::to_string(offset));
    }
    const QJsonArray values = document.array();
    if (values.size() != 1)
        throw std::runtime_error(what + ": not JSON: " + (values.isEmpty() ? "no value" : "more than one value"));
    return values.first();
}

std::string JsonValueText(const QJsonValue& value)
{
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Indented).toStdString();
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Indented).toStdString();
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2).toStdString() + "\n";
}

std::optional<ValueDifference> FirstValueDifference(const QJsonValue& baseline, const QJsonValue& actual)
{
    // Depth first without recursion, a value built by a script may nest deeply; and without
    // copying any container's members, a baseline may hold millions.
    std::vector<Level> levels;
    std::optional<ValueDifference> difference;
    // Compares a pair of members: a difference, or a level to walk into, or nothing.
    const auto visit = [&](const QJsonValue& one, const QJsonValue& two) {
        if (one.isUndefined() || two.isUndefined()) {
            difference = ValueDifference{PathOf(levels), one.isUndefined() ? "(absent)" : CompactText(one),
                                         two.isUndefined() ? "(absent)" : CompactText(two)};
        } else if (one.type() != two.type()) {
            difference = ValueDifference{PathOf(levels), CompactText(one), CompactText(two)};
        } else if (one.isObject()) {
            Level level;
            level.isObject = true;
            level.baselineObject = one.toObject();
            level.actualObject = two.toObject();
            levels.push_back(std::move(level));
        } else if (one.isArray()) {
            Level level;
            level.baselineArray = one.toArray();
            level.actualArray = two.toArray();
            levels.push_back(std::move(level));
        } else if (one != two) {
            difference = ValueDifference{PathOf(levels), CompactText(one), CompactText(two)};
        }
    };
    visit(baseline, actual);
    while (!difference && !levels.empty()) {
        Level& level = levels.back();
        if (!level.isObject) {
            const int count = std::max(level.baselineArray.size(), level.actualArray.size());
            if (level.baselineAt >= count) {
                levels.pop_back();
                continue;
            }
            const int at = level.baselineAt++;
            level.index = at;
            const QJsonValue one = at < level.baselineArray.size() ? level.baselineArray.at(at) : QJsonValue(QJsonValue::Undefined);
            const QJsonValue two = at < level.actualArray.size() ? level.actualArray.at(at) : QJsonValue(QJsonValue::Undefined);
            visit(one, two);
            continue;
        }
        // Both objects keep their members in the order of their names: merge the two lists.
        const bool baselineDone = level.baselineAt >= level.baselineObject.size();
        const bool actualDone = level.actualAt >= level.actualObject.size();
        if (baselineDone && actualDone) {
            levels.pop_back();
            continue;
        }
        const auto baselineMember = level.baselineObject.constBegin() + (baselineDone ? 0 : level.baselineAt);
        const auto actualMember = level.actualObject.constBegin() + (actualDone ? 0 : level.actualAt);
        QJsonValue one(QJsonValue::Undefined), two(QJsonValue::Undefined);
        if (actualDone || (!baselineDone && baselineMember.key() < actualMember.key())) {
            level.key = baselineMember.key();
            one = baselineMember.value();
            ++level.baselineAt;
        } else if (baselineDone || actualMember.key() < baselineMember.key()) {
            level.key = actualMember.key();
            two = actualMember.value();
            ++level.actualAt;
        } else {
            level.key = baselineMember.key();
            one = baselineMember.value();
            two = actualMember.value();
            ++level.baselineAt;
            ++level.actualAt;
        }
        visit(one, two);
    }
    return difference;
}

std::string DescribeValueDifference(const ValueDifference& difference)
{
    return "the value differs at " + difference.path + ": " + difference.baseline + " in the baseline, " +
           difference.actual + " now";
}

} // namespace Kova::Snapshot
