#pragma once
// Small commands declared with the plug-in's property pattern, for the property tests.

#include "module/DebugCommandBase.h"
#include "properties/Declare.h"

#include <string>
#include <vector>

namespace KovaTest {

using Kova::DebugScriptCommands::Declare;
using Kova::DebugScriptCommands::DebugCommandBase;

// One property of every value type, declared in an order that differs from the positional one.
class AllTypesCommand : public DebugCommandBase {
public:
    AllTypesCommand()
    {
        Declare(*this, "AllTypes", L"Holds one property of each value type")
            .Input<&AllTypesCommand::flag>("flag", L"a bool")
            .Input<&AllTypesCommand::count>("count", L"an int")
            .Input<&AllTypesCommand::ratio>("ratio", L"a double")
            .Input<&AllTypesCommand::text>("text", L"a string", CommandBase::Optional)
            .Returns<&AllTypesCommand::values>(L"some numbers")
            .Arguments({"text", "ratio", "count", "flag"});
    }

    bool flag = false;
    int count = 0;
    double ratio = 0.0;
    std::wstring text;
    std::vector<int> values;
    int runs = 0;

private:
    void RunImpl() override { ++runs; }
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }
};

// A second class with an int and a string, for copies between classes and wrong-class accessors.
class OtherCommand : public DebugCommandBase {
public:
    OtherCommand()
    {
        Declare(*this, "Other", L"Another command")
            .Input<&OtherCommand::number>("number", L"an int")
            .Input<&OtherCommand::name>("name", L"a string")
            .Arguments({"number", "name"});
    }

    int number = 0;
    std::wstring name;

private:
    void RunImpl() override {}
    std::uint64_t SizeOfImpl() const override { return sizeof(*this); }
};

} // namespace KovaTest
