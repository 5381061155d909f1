#pragma once
// The value-type tags of command properties. Each tag is a singleton that converts between a
// script value (WeakValue) and one C++ type:
//
//   bool         BoolType     primitive      only from a bool
//   int          IntType      primitive      only from a number with an integral value in the
//                                            signed 32-bit range (2.5 and 1e10 are refused)
//   double       DoubleType   primitive      from any number
//   std::wstring WStringType  non-primitive  only from a string
//   (std::vector<int>, VectorOfIntType, lives in ZELCommands/VectorOfIntType.h)
//
// Extract answers false and leaves the output alone when the value does not convert.
// The tags also know the two signatures of a property's guarded accessors, so that the runtime
// can call them through the untyped pointers a property hands out.

#include "ZELCommandsInfra/WeakValue.h"

#include <memory>
#include <string>

class CommandBase;

// The untyped form in which a property hands out its guarded accessors.
using GenericFunctionPointer = void (*)();

namespace ZELCommandsNamespace {

class StrongTypeBase {
public:
    virtual ~StrongTypeBase() = default;

    // True for bool, int and double; false for strings and vectors.
    virtual bool IsESPrimitive() const = 0;
    // The name used in listings and conversion errors: "bool", "int", "double", "string", "int[]".
    virtual std::string GetTypeName() const = 0;

    // Whether the value converts to this type, without keeping the result.
    virtual bool CanConvert(const WeakValue& value) const = 0;

    // Calls a guarded getter handed out by a property of this type and wraps its result.
    // A non-primitive getter's heap copy is deleted here.
    virtual std::shared_ptr<WeakValue> CallGuardedGetter(GenericFunctionPointer getter, bool primitive,
                                                         std::shared_ptr<CommandBase>* command) const = 0;
    // Converts the value and passes it to a guarded setter of a property of this type; answers
    // false (calling nothing) when the value does not convert.
    virtual bool CallGuardedSetter(GenericFunctionPointer setter, bool primitive,
                                   std::shared_ptr<CommandBase>* command, const WeakValue& value) const = 0;

protected:
    StrongTypeBase() = default;
    StrongTypeBase(const StrongTypeBase&) = delete;
    StrongTypeBase& operator=(const StrongTypeBase&) = delete;
};

// The shared machinery of one tag: Self supplies IsESPrimitive, GetTypeName and a static
// bool Convert(const WeakValue&, T&).
template <typename T, typename Self>
class StrongType : public StrongTypeBase {
public:
    using ValueType = T;
    using PrimitiveGetter = T (*)(std::shared_ptr<CommandBase>*);
    using PrimitiveSetter = void (*)(std::shared_ptr<CommandBase>*, T);
    using NonPrimitiveGetter = T* (*)(std::shared_ptr<CommandBase>*);
    using NonPrimitiveSetter = void (*)(std::shared_ptr<CommandBase>*, const T&);

    static const Self& GetInstance()
    {
        static const Self instance;
        return instance;
    }

    static bool Extract(const WeakValue& value, T& out)
    {
        T converted{};
        if (!Self::Convert(value, converted))
            return false;
        out = std::move(converted);
        return true;
    }

    static std::shared_ptr<WeakValue> CreateWeakValue(const T& value) { return Self::Wrap(value); }

    bool CanConvert(const WeakValue& value) const override
    {
        T ignored{};
        return Self::Convert(value, ignored);
    }

    std::shared_ptr<WeakValue> CallGuardedGetter(GenericFunctionPointer getter, bool primitive,
                                                 std::shared_ptr<CommandBase>* command) const override
    {
        if (primitive)
            return CreateWeakValue(reinterpret_cast<PrimitiveGetter>(getter)(command));
        const std::unique_ptr<T> copy(reinterpret_cast<NonPrimitiveGetter>(getter)(command));
        return CreateWeakValue(*copy);
    }

    bool CallGuardedSetter(GenericFunctionPointer setter, bool primitive, std::shared_ptr<CommandBase>* command,
                           const WeakValue& value) const override
    {
        T converted{};
        if (!Self::Convert(value, converted))
            return false;
        if (primitive)
            reinterpret_cast<PrimitiveSetter>(setter)(command, converted);
        else
            reinterpret_cast<NonPrimitiveSetter>(setter)(command, converted);
        return true;
    }
};

class BoolType final : public StrongType<bool, BoolType> {
public:
    bool IsESPrimitive() const override { return true; }
    std::string GetTypeName() const override { return "bool"; }
    static bool Convert(const WeakValue& value, bool& out);
    static std::shared_ptr<WeakValue> Wrap(const bool& value);
};

class IntType final : public StrongType<int, IntType> {
public:
    bool IsESPrimitive() const override { return true; }
    std::string GetTypeName() const override { return "int"; }
    static bool Convert(const WeakValue& value, int& out);
    static std::shared_ptr<WeakValue> Wrap(const int& value);
};

class DoubleType final : public StrongType<double, DoubleType> {
public:
    bool IsESPrimitive() const override { return true; }
    std::string GetTypeName() const override { return "double"; }
    static bool Convert(const WeakValue& value, double& out);
    static std::shared_ptr<WeakValue> Wrap(const double& value);
};

class WStringType final : public StrongType<std::wstring, WStringType> {
public:
    bool IsESPrimitive() const override { return false; }
    std::string GetTypeName() const override { return "string"; }
    static bool Convert(const WeakValue& value, std::wstring& out);
    static std::shared_ptr<WeakValue> Wrap(const std::wstring& value);
};

} // namespace ZELCommandsNamespace
