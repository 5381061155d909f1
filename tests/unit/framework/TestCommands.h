/*
 * Each command's constructor names the command, binds data members as properties where it has
 * them, and fixes the positional argument order. Property setters then fill the members, RunImpl
 * works on them, and a return property reads the result back from a member. The factories make a
 * fresh instance per call, and InitDebugModule hands the module a sample of each command together
 * with its factory. The static counters belong to the process and not to a module or an instance,
 * so they carry over from one test to the next.
 */
#pragma once
// Commands for the runtime's tests, declared with the test property (TestProperty.h), and the
// "Debug" module that registers them.

#include "TestProperty.h"

#include "ZELCommands/VectorOfIntType.h"
#include "ZELCommandsInfra/CommandOptionsConstructor.h"
#include "ZELCommandsInfra/HOLError.h"
#include "ZELCommandsInfra/ZELStrongModule.h"

#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace FrameworkTest {

using ZELCommandsNamespace::BoolType;
using ZELCommandsNamespace::DoubleType;
using ZELCommandsNamespace::IntType;
using ZELCommandsNamespace::VectorOfIntType;
using ZELCommandsNamespace::WStringType;

// Takes one input of every type, two of them optional, positionally in another order than
// declared; returns a text of what it received.
class Probe : public CommandBase {
public:
    Probe()
    {
        RegisterCommandInfo("Probe", L"Reports its inputs");
        AddInput<BoolType, &Probe::m_flag>(*this, "flag", L"A flag");
        AddInput<IntType, &Probe::m_count>(*this, "count", L"A count");
        AddInput<DoubleType, &Probe::m_scale>(*this, "scale", L"A scale");
        AddInput<WStringType, &Probe::m_label>(*this, "label", L"A label", Optional);
        AddInput<VectorOfIntType, &Probe::m_ids>(*this, "ids", L"Some ids", Optional);
        AddReturn<WStringType, &Probe::m_result>(*this, L"What it received");
        // This list sets the positional order, whatever the order of the AddInput calls: (2, true,
        // 1.5) means count=2, flag=true, scale=1.5. The two optional names stand last, so leaving
        // them out shifts no other argument.
        AddArguments(*this, {"count", "flag", "scale", "label", "ids"});
    }

    bool m_flag = false;
    // The starting values of count, scale and label differ from likely inputs, so the report shows
    // when nothing was written to them; an omitted label reads as "label=none".
    int m_count = -1;
    double m_scale = -1;
    std::wstring m_label = L"none";
    std::vector<int> m_ids;
    std::wstring m_result;

private:
    void RunImpl() override
    {
        // A bool prints as 1 or 0 and a double with six decimals. With flag true, count 2, scale
        // 1.5, no label and ids 4 and 5 the text is "flag=1 count=2 scale=1.500000 label=none
        // ids=4;5;". Without ids it ends in "ids=".
        m_result = L"flag=" + std::to_wstring(m_flag) + L" count=" + std::to_wstring(m_count) +
                   L" scale=" + std::to_wstring(m_scale) + L" label=" + m_label + L" ids=";
        for (const int id : m_ids)
            m_result += std::to_wstring(id) + L";";
    }
};

class HighlightEntity : public CommandBase {
public:
    HighlightEntity()
    {
        RegisterCommandInfo("HighlightEntity", L"Highlights an entity");
        AddInput<IntType, &HighlightEntity::m_bodyId>(*this, "bodyID", L"The body ID");
        AddInput<IntType, &HighlightEntity::m_dimension>(*this, "dimension", L"The dimension");
        AddInput<IntType, &HighlightEntity::m_cellId>(*this, "cellID", L"The cell ID");
        AddReturn<BoolType, &HighlightEntity::m_result>(*this, L"success/failure.");
        AddArguments(*this, {"bodyID", "dimension", "cellID"});
    }

    int m_bodyId = 0;
    int m_dimension = 0;
    int m_cellId = 0;
    bool m_result = false;

private:
    // The sum decides, so a test can get either answer: 3, 2, 1 gives true, while three zeros or
    // 1, -1, 0 give false.
    void RunImpl() override { m_result = m_bodyId + m_dimension + m_cellId > 0; }
};

// One member serves as both the input and the return value, so the state handed back is the one
// the setter stored and RunImpl has nothing to do.
class Switch : public CommandBase {
public:
    Switch()
    {
        RegisterCommandInfo("Switch", L"Switches something");
        AddInput<BoolType, &Switch::m_on>(*this, "on", L"On or off");
        AddReturn<BoolType, &Switch::m_on>(*this, L"The new state");
        AddArguments(*this, {"on"});
    }

    bool m_on = false;

private:
    void RunImpl() override {}
};

class Counters : public CommandBase {
public:
    Counters()
    {
        RegisterCommandInfo("Counters", L"Returns counters");
        AddReturn<VectorOfIntType, &Counters::m_result>(*this, L"The counters");
        AddArguments(*this, {});
    }

    std::vector<int> m_result;

private:
    // Assignment replaces the whole vector, so running the same instance again still yields three
    // elements.
    void RunImpl() override { m_result = {1, -2, 3}; }
};

// Returns nothing; counts its runs so that a test can see it ran.
class Nothing : public CommandBase {
public:
    Nothing()
    {
        RegisterCommandInfo("Nothing", L"Does nothing");
        AddArguments(*this, {});
    }

    // Static because a test may have no access to the instance that ran; compare with the count
    // from before the call.
    static inline int s_runs = 0;

private:
    void RunImpl() override { ++s_runs; }
};

// Failing throws this by pointer, so the catcher has to delete it, and the counter lets a test see
// that it did. The destructor overrides a virtual one, so deleting through a HOLError pointer
// counts too.
class CountedHOLError : public HOLError {
public:
    using HOLError::HOLError;
    ~CountedHOLError() override { ++s_destroyed; }

    static inline int s_destroyed = 0;
};

// Fails in the way its "mode" selects.
class Failing : public CommandBase {
public:
    // Callers pass these as plain ints, from 0 for RuntimeError to 4 for InvalidArgument, so
    // reordering the names changes which failure a number selects.
    enum Mode { RuntimeError, HostError, NotAnException, OutOfMemory, InvalidArgument };

    Failing()
    {
        RegisterCommandInfo("Failing", L"Fails");
        AddInput<IntType, &Failing::m_mode>(*this, "mode", L"How to fail");
        AddReturn<BoolType, &Failing::m_result>(*this, L"Never set");
        AddArguments(*this, {"mode"});
    }

    int m_mode = 0;
    bool m_result = false;

private:
    void RunImpl() override
    {
        // A mode without a case, such as 5, throws nothing: the run ends normally and m_result is
        // still false.
        switch (m_mode) {
        case RuntimeError:
            throw std::runtime_error("<Error: Debug.Failing - no renderer available>");
        case HostError:
            // Only a handler for a pointer type or a catch-all takes this; catching HOLError by
            // reference misses it. The text holds characters beyond ASCII, the last of which needs
            // two units where wchar_t has 16 bits.
            throw new CountedHOLError(L"host says \u00e9\u4e2d\U0001F600");
        case NotAnException:
            // An int has no what() and no std::exception base, so it gets past handlers for
            // std::exception.
            throw 42;
        case OutOfMemory:
            throw std::bad_alloc();
        case InvalidArgument:
            // Derives from std::logic_error, so a handler for std::runtime_error does not take it.
            throw std::invalid_argument("invalid command type pointer in set static method");
        }
    }
};

// An int property whose setter refuses every value by throwing, as a guarded setter would.
template <auto Member>
class ThrowingSetProperty : public MemberProperty<IntType, Member> {
public:
    using MemberProperty<IntType, Member>::MemberProperty;
    // CopyFrom in the base class calls this override and so throws as well. The function pointer
    // from GetSetterFunctionPointer is not affected and still stores the value.
    bool SetFrom(const std::shared_ptr<WeakValue>&) override
    {
        throw std::invalid_argument("null command pointer in set static method");
    }
};

class Guarded : public CommandBase {
public:
    Guarded()
    {
        RegisterCommandInfo("Guarded", L"Has a setter that throws");
        // AddInput creates a plain MemberProperty, so a property of another class has to be
        // registered directly.
        Register(PropertyBase(new ThrowingSetProperty<&Guarded::m_value>(*this, "value", L"Refused", In, Required)));
        AddArguments(*this, {"value"});
    }

    int m_value = 0;
    // Shows whether RunImpl was reached although the value was refused.
    static inline int s_runs = 0;

private:
    void RunImpl() override { ++s_runs; }
};

// Prints the text it is given.
class Print : public CommandBase {
public:
    Print()
    {
        RegisterCommandInfo("Print", L"Prints a text");
        AddInput<WStringType, &Print::m_text>(*this, "text", L"The text");
        AddArguments(*this, {"text"});
    }

    std::wstring m_text;

private:
    void RunImpl() override { PrintMessage(m_text); }
};

// Each instantiation is an ordinary function whose address can serve as a factory, and a new
// object per call keeps the members of one run out of the next.
template <typename Command>
std::shared_ptr<CommandBase> Create()
{
    return std::make_shared<Command>();
}

template <typename Command>
std::shared_ptr<CommandBase> CreateOptions()
{
    return std::make_shared<CommandOptionsConstructor>(Create<Command>());
}

// Each sample is a temporary that dies at the end of its statement; later instances come from the
// function pointer beside it. Probe is registered twice, as itself and wrapped in
// CommandOptionsConstructor.
inline void InitDebugModule(ZELStrongModule& module)
{
    module.Register(*Create<Probe>(), &Create<Probe>);
    module.Register(CommandOptionsConstructor(Create<Probe>()), &CreateOptions<Probe>);
    module.Register(*Create<HighlightEntity>(), &Create<HighlightEntity>);
    module.Register(*Create<Switch>(), &Create<Switch>);
    module.Register(*Create<Counters>(), &Create<Counters>);
    module.Register(*Create<Nothing>(), &Create<Nothing>);
    module.Register(*Create<Failing>(), &Create<Failing>);
    module.Register(*Create<Guarded>(), &Create<Guarded>);
    module.Register(*Create<Print>(), &Create<Print>);
}

// Initialize has already been called on the module returned, so callers must not repeat that step
// themselves. Each call builds a separate module.
inline std::shared_ptr<ZELStrongModule> MakeDebugModule()
{
    auto module = std::make_shared<ZELStrongModule>("Debug_Test", L"Debug_Test module", "Debug", &InitDebugModule,
                                                    nullptr);
    module->Initialize();
    return module;
}

} // namespace FrameworkTest
