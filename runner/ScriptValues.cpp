/*
 * Carries values between the script engine and the commands, both ways. On the way in, ToWeakValue
 * starts Convert at depth 0, and Convert and ConvertArray call each other once per nesting level;
 * one item without a form empties the whole result. On the way out, ToScriptValue rebuilds arrays
 * item by item. DescribeScriptValue walks a refused value again to word the reason, so
 * BreaksArrayBounds must apply the same limits as ConvertArray.
 */
#include "ScriptValues.h"

#include <QJSEngine>

#include <vector>

namespace KovaScript {

namespace {

std::optional<WeakValue> Convert(const QJSValue& value, int depth);

// No command takes more than a list of numbers; these bounds keep a cyclic, deeply nested or
// huge array from exhausting the stack or the memory before the type check can refuse it.
std::optional<WeakValue> ConvertArray(const QJSValue& value, int depth)
{
    // The outermost array has depth 0. Were the limit 2, [[1]] would pass with depths 0 and 1, and
    // [[[1]]] would be refused at depth 2.
    if (depth >= kMaxArrayNesting)
        return std::nullopt;
    // Checked before reserve, so that a script's huge length allocates nothing. The limit holds
    // for each array by itself, not for the sum of nested ones.
    const quint32 length = value.property(QStringLiteral("length")).toUInt();
    if (length > kMaxArrayItems)
        return std::nullopt;
    std::vector<WeakValue> items;
    items.reserve(length);
    for (quint32 index = 0; index < length; ++index) {
        // A hole in a sparse array reads as undefined and becomes an Undefined item, so later
        // items keep their positions.
        std::optional<WeakValue> item = Convert(value.property(index), depth + 1);
        if (!item)
            return std::nullopt;
        items.push_back(std::move(*item));
    }
    return *WeakValue::FromArray(std::move(items));
}

std::optional<WeakValue> Convert(const QJSValue& value, int depth)
{
    // Both end as Undefined, so a null that makes the round trip comes back as undefined.
    if (value.isUndefined() || value.isNull())
        return *WeakValue::Undefined();
    if (value.isBool())
        return *WeakValue::FromBool(value.toBool());
    if (value.isNumber())
        return *WeakValue::FromNumber(value.toNumber());
    if (value.isString())
        return *WeakValue::FromString(value.toString().toStdWString());
    if (value.isArray())
        return ConvertArray(value, depth);
    return std::nullopt;
}

// Whether an array breaks the bounds above (itself or through an item).
bool BreaksArrayBounds(const QJSValue& value, int depth)
{
    if (!value.isArray())
        return false;
    if (depth >= kMaxArrayNesting)
        return true;
    const quint32 length = value.property(QStringLiteral("length")).toUInt();
    if (length > kMaxArrayItems)
        return true;
    for (quint32 index = 0; index < length; ++index) {
        // An array that contains itself goes down one depth per call until the nesting limit
        // answers true.
        if (BreaksArrayBounds(value.property(index), depth + 1))
            return true;
    }
    return false;
}

} // namespace

std::optional<WeakValue> ToWeakValue(const QJSValue& value)
{
    return Convert(value, 0);
}

QJSValue ToScriptValue(QJSEngine& engine, const WeakValue& value)
{
    switch (value.GetKind()) {
    case WeakValue::Kind::Undefined:
        return QJSValue(QJSValue::UndefinedValue);
    case WeakValue::Kind::Bool:
        return QJSValue(value.AsBool());
    case WeakValue::Kind::Number:
        return QJSValue(value.AsNumber());
    case WeakValue::Kind::String:
        return QJSValue(QString::fromStdWString(value.AsString()));
    case WeakValue::Kind::Array: {
        const std::vector<WeakValue>& items = value.AsArray();
        QJSValue array = engine.newArray(static_cast<uint>(items.size()));
        for (std::size_t index = 0; index < items.size(); ++index)
            array.setProperty(static_cast<quint32>(index), ToScriptValue(engine, items[index]));
        return array;
    }
    }
    return QJSValue(QJSValue::UndefinedValue);
}

bool IsPlainObject(const QJSValue& value)
{
    // The engine counts functions, arrays, dates and wrapped objects as objects too, so each kind
    // has to be ruled out by itself.
    return value.isObject() && !value.isArray() && !value.isCallable() && !value.isError() && !value.isDate() &&
           !value.isRegExp() && !value.isQObject() && !value.isQMetaObject() && !value.isVariant();
}

const char* DescribeScriptValue(const QJSValue& value)
{
    // Functions and arrays are objects as well, so they are asked about before the general case.
    if (value.isCallable())
        return "a function";
    if (value.isArray())
        return BreaksArrayBounds(value, 0) ? "an array nested too deep or too long" : "an array holding an object";
    if (value.isObject())
        return "an object";
    return "a value without a command form";
}

} // namespace KovaScript
