/*
 * Turns the renderer counters into JSON text and back, and compares two sets of them. The position
 * in the array ties everything together: a counter's name is the entry of kRendererCounterNames at
 * the same index, for writing, reading and comparing alike. Reading is strict, so a set it returns
 * has had each value given in the text.
 */
#include "snapshot/Counters.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace Kova::Snapshot {

// Puts the text together by hand to keep the order of kRendererCounterNames; a QJsonObject would
// sort the keys.
std::string CountersJson(const RendererCounters& counters)
{
    std::string text = "{\n";
    for (std::size_t i = 0; i < counters.size(); ++i) {
        text += "    \"" + std::string(kRendererCounterNames[i]) + "\": " + std::to_string(counters[i]);
        text += i + 1 < counters.size() ? ",\n" : "\n";
    }
    return text + "}\n";
}

RendererCounters ReadCountersJson(const std::string& text, const std::string& what)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    if (error.error != QJsonParseError::NoError)
        throw std::runtime_error(what + ": not JSON: " + error.errorString().toStdString() + " at offset " +
                                 std::to_string(error.offset));
    if (!document.isObject())
        throw std::runtime_error(what + ": not a JSON object of the twelve renderer counters");
    const QJsonObject object = document.object();
    RendererCounters counters{};
    for (std::size_t i = 0; i < counters.size(); ++i) {
        const QJsonValue value = object.value(QLatin1String(kRendererCounterNames[i]));
        // Undefined means the key is absent; a null or a string is present and fails the number
        // test below.
        if (value.isUndefined())
            throw std::runtime_error(what + ": the counter " + kRendererCounterNames[i] + " is missing");
        const double number = value.toDouble(std::numeric_limits<double>::quiet_NaN());
        // The range is tested before the cast, since converting a double that does not fit an
        // int32 is undefined. 3.0 passes as 3; 3.5 and 2147483648 are refused.
        if (!value.isDouble() || std::floor(number) != number || number < std::numeric_limits<std::int32_t>::min() ||
            number > std::numeric_limits<std::int32_t>::max())
            throw std::runtime_error(what + ": the counter " + kRendererCounterNames[i] + " is not an integer");
        counters[i] = static_cast<std::int32_t>(number);
    }
    // The loop above found each expected name, so with unknown ones refused here the object holds
    // exactly the expected counters.
    for (auto member = object.begin(); member != object.end(); ++member) {
        bool known = false;
        for (const char* name : kRendererCounterNames)
            known = known || member.key() == QLatin1String(name);
        if (!known)
            throw std::runtime_error(what + ": " + member.key().toStdString() + " is not a renderer counter");
    }
    return counters;
}

std::vector<CounterDifference> CompareCounters(const RendererCounters& baseline, const RendererCounters& actual)
{
    std::vector<CounterDifference> differences;
    // Differences come out in the order of the names, not by size.
    for (std::size_t i = 0; i < baseline.size(); ++i) {
        if (baseline[i] != actual[i])
            differences.push_back({kRendererCounterNames[i], baseline[i], actual[i]});
    }
    return differences;
}

std::string DescribeCounterDifferences(const std::vector<CounterDifference>& differences)
{
    if (differences.empty())
        return "the renderer counters match";
    std::string text = std::to_string(differences.size()) +
                       (differences.size() == 1 ? " renderer counter differs: " : " renderer counters differ: ");
    // Two differences read "2 renderer counters differ: A 9 in the baseline, 0 now; B 1 in the
    // baseline, 2 now".
    for (std::size_t i = 0; i < differences.size(); ++i) {
        if (i > 0)
            text += "; ";
        text += differences[i].name + " " + std::to_string(differences[i].baseline) + " in the baseline, " +
                std::to_string(differences[i].actual) + " now";
    }
    return text;
}

} // namespace Kova::Snapshot
