#include "ZELCommandsInfra/StrongTypes.h"

#include <cmath>
#include <limits>

namespace ZELCommandsNamespace {

bool BoolType::Convert(const WeakValue& value, bool& out)
{
    if (value.GetKind() != WeakValue::Kind::Bool)
        return false;
    out = value.AsBool();
    return true;
}

std::shared_ptr<WeakValue> BoolType::Wrap(const bool& value)
{
    return WeakValue::FromBool(value);
}

bool IntType::Convert(const WeakValue& value, int& out)
{
    if (value.GetKind() != WeakValue::Kind::Number)
        return false;
    const double number = value.AsNumber();
    // Refused rather than truncated: a script that passes 2.5 or 1e10 for an int has a bug
    // that a silently changed value would hide. NaN fails every comparison and so is refused.
    if (!(number >= static_cast<double>(std::numeric_limits<int>::min()) &&
          number <= static_cast<double>(std::numeric_limits<int>::max())))
        return false;
    if (std::trunc(number) != number)
        return false;
    out = static_cast<int>(number);
    return true;
}

std::shared_ptr<WeakValue> IntType::Wrap(const int& value)
{
    return WeakValue::FromNumber(value);
}

bool DoubleType::Convert(const WeakValue& value, double& out)
{
    if (value.GetKind() != WeakValue::Kind::Number)
        return false;
    out = value.AsNumber();
    return true;
}

std::shared_ptr<WeakValue> DoubleType::Wrap(const double& value)
{
    return WeakValue::FromNumber(value);
}

bool WStringType::Convert(const WeakValue& value, std::wstring& out)
{
    if (value.GetKind() != WeakValue::Kind::String)
        return false;
    out = value.AsString();
    return true;
}

std::shared_ptr<WeakValue> WStringType::Wrap(const std::wstring& value)
{
    return WeakValue::FromString(value);
}

} // namespace ZELCommandsNamespace
