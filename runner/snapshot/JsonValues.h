#pragma once
// Any JSON value against a stored baseline (NAME.json), naming the first member that differs.
//
//   const QJsonValue baseline = ParseJsonValue(ReadText(path), path);
//   if (const auto difference = FirstValueDifference(baseline, value))
//       throw std::runtime_error(DescribeValueDifference(*difference));
//
// Objects are walked member by member in the order of their names, arrays element by element;
// numbers compare as numbers (1 and 1.0 are the same value).

#include <QJsonValue>

#include <optional>
#include <string>

namespace Kova::Snapshot {

// Any JSON text, a bare number or string included. Throws std::runtime_error naming `what`, the
// cause and the offset.
QJsonValue ParseJsonValue(const std::string& text, const std::string& what);

// The text a baseline is stored as: indented, members in name order, ending with a line feed;
// the same value always gives the same text.
std::string JsonValueText(const QJsonValue& value);

struct ValueDifference {
    // From the value itself, "$": "$.parts[2].name", "$[\"odd key\"]".
    std::string path;
    // Compact JSON, or "(absent)" where the member is missing on that side.
    std::string baseline;
    std::string actual;
};

std::optional<ValueDifference> FirstValueDifference(const QJsonValue& baseline, const QJsonValue& actual);

// "the value differs at $.parts[2].name: "bolt" in the baseline, "nut" now"
std::string DescribeValueDifference(const ValueDifference& difference);

} // namespace Kova::Snapshot
