#pragma once
// The int-vector value type: converts only from an array whose every item converts to an int
// (IntType's rule), and back to an array of numbers.

#include "ZELCommandsInfra/StrongTypes.h"

#include <vector>

namespace ZELCommandsNamespace {

class VectorOfIntType final : public StrongType<std::vector<int>, VectorOfIntType> {
public:
    bool IsESPrimitive() const override { return false; }
    std::string GetTypeName() const override { return "int[]"; }
    static bool Convert(const WeakValue& value, std::vector<int>& out);
    static std::shared_ptr<WeakValue> Wrap(const std::vector<int>& value);
};

} // namespace ZELCommandsNamespace
