/*
 * Converts between an array value and a vector of int, leaving the check of each element to
 * IntType.
 */
#include "ZELCommands/VectorOfIntType.h"

#include <utility>

namespace ZELCommandsNamespace {

bool VectorOfIntType::Convert(const WeakValue& value, std::vector<int>& out)
{
    if (value.GetKind() != WeakValue::Kind::Array)
        return false;
    const std::vector<WeakValue>& items = value.AsArray();
    // Filled aside and moved into out only once every element has passed: [1, 2.5] is refused at
    // 2.5 and leaves out untouched, without the 1.
    std::vector<int> converted;
    converted.reserve(items.size());
    for (const WeakValue& item : items) {
        int number = 0;
        if (!IntType::Convert(item, number))
            return false;
        converted.push_back(number);
    }
    out = std::move(converted);
    return true;
}

std::shared_ptr<WeakValue> VectorOfIntType::Wrap(const std::vector<int>& value)
{
    std::vector<WeakValue> items;
    items.reserve(value.size());
    for (const int number : value)
        items.push_back(*WeakValue::FromNumber(number));
    return WeakValue::FromArray(std::move(items));
}

} // namespace ZELCommandsNamespace
