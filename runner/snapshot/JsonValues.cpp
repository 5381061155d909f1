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

struct Step {
    QJsonValue baseline;
    QJsonValue actual;
    std::string path;
};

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
    // Depth first without recursion: a value built by a script may nest deeply.
    std::vector<Step> pending{{baseline, actual, "$"}};
    while (!pending.empty()) {
        const Step step = std::move(pending.back());
        pending.pop_back();
        if (step.baseline.isUndefined() || step.actual.isUndefined())
            return ValueDifference{step.path,
                                   step.baseline.isUndefined() ? "(absent)" : CompactText(step.baseline),
                                   step.actual.isUndefined() ? "(absent)" : CompactText(step.actual)};
        if (step.baseline.type() != step.actual.type())
            return ValueDifference{step.path, CompactText(step.baseline), CompactText(step.actual)};
        std::vector<Step> inside;
        if (step.baseline.isObject()) {
            const QJsonObject one = step.baseline.toObject();
            const QJsonObject two = step.actual.toObject();
            QStringList keys = one.keys() + two.keys();
            keys.sort();
            keys.removeDuplicates();
            for (const QString& key : keys)
                inside.push_back({one.value(key), two.value(key), MemberPath(step.path, key)});
        } else if (step.baseline.isArray()) {
            const QJsonArray one = step.baseline.toArray();
            const QJsonArray two = step.actual.toArray();
            for (int i = 0; i < std::max(one.size(), two.size()); ++i)
                inside.push_back({i < one.size() ? one.at(i) : QJsonValue(QJsonValue::Undefined),
                                  i < two.size() ? two.at(i) : QJsonValue(QJsonValue::Undefined),
                                  step.path + "[" + std::to_string(i) + "]"});
        } else if (step.baseline != step.actual) {
            return ValueDifference{step.path, CompactText(step.baseline), CompactText(step.actual)};
        }
        std::move(inside.rbegin(), inside.rend(), std::back_inserter(pending));
    }
    return std::nullopt;
}

std::string DescribeValueDifference(const ValueDifference& difference)
{
    return "the value differs at " + difference.path + ": " + difference.baseline + " in the baseline, " +
           difference.actual + " now";
}

} // namespace Kova::Snapshot
