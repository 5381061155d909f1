#pragma once
// Conversions between script values and the framework's WeakValue.
//
//   undefined, null  <->  Undefined (an optional argument left out)
//   boolean          <->  Bool
//   number           <->  Number
//   string           <->  String (UTF-16 in the engine, one wchar_t per code point here)
//   array            <->  Array, item by item
//
// Objects other than arrays have no WeakValue form; a plain object is only ever read as a set of
// named arguments (see CommandBinding).

#include "ZELCommandsInfra/WeakValue.h"

#include <QJSValue>

#include <memory>
#include <optional>

class QJSEngine;

namespace KovaScript {

// Empty when the value (or an item of an array) is an object, a function or another value
// without a WeakValue form.
std::optional<WeakValue> ToWeakValue(const QJSValue& value);

QJSValue ToScriptValue(QJSEngine& engine, const WeakValue& value);

// True for an object written as {...}: not an array, a function, an error, a date, a regular
// expression or a wrapped C++ object.
bool IsPlainObject(const QJSValue& value);

// What an argument error calls a script value: "an object", "a function", ...
const char* DescribeScriptValue(const QJSValue& value);

} // namespace KovaScript
