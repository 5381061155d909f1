// An example plug-in: the module "KitCommands" with the namespace Kit and one command,
//
//   Kit.DisplayFrames(count)   draws count frames of the current session's view; answers count
//
// It uses only the host's interface headers. A command declares its inputs and its return value
// as properties: each binds a data member of the command to a value type (IntType here) and
// hands the framework the accessors it calls.

#include "KovaCore/Session.h"
#include "ZELCommandsInfra/CommandBase.h"
#include "ZELCommandsInfra/StrongTypes.h"
#include "ZELCommandsInfra/ZELStrongModule.h"

#include <memory>
#include <stdexcept>
#include <string>

#define KIT_EXPORT __attribute__((visibility("default")))

namespace {

using ZELCommandsNamespace::IntType;

// An int data member of a command as a property.
template <typename Command, int Command::*Member>
class IntMemberProperty : public PropertyImplBase {
public:
    IntMemberProperty(Command& command, std::string name, std::wstring description, InOutType direction)
        : PropertyImplBase(std::move(name), std::move(description), CommandBase::EMPTY_DETAILED_DESCRIPTION,
                           direction, CommandBase::Required),
          m_command(&command)
    {
    }

    bool CanExtract(const std::shared_ptr<WeakValue>& value) const override
    {
        int ignored = 0;
        return value && IntType::Extract(*value, ignored);
    }
    void CopyFrom(const PropertyBase& other) override
    {
        std::shared_ptr<WeakValue> value;
        const std::shared_ptr<PropertyImplBase> impl = PropertyBase::GetImplsPtr(other);
        if (!impl)
            throw std::logic_error("property copied from an empty handle");
        impl->GetInto(value);
        SetFrom(value);
    }
    bool SetFrom(const std::shared_ptr<WeakValue>& value) override
    {
        return value && IntType::Extract(*value, m_command->*Member);
    }
    void GetInto(std::shared_ptr<WeakValue>& value) const override { value = IntType::CreateWeakValue(m_command->*Member); }
    const ZELCommandsNamespace::StrongTypeBase& GetType() const override { return IntType::GetInstance(); }
    // int is a primitive type: the accessors pass it by value.
    GenericFunctionPointer GetGetterFunctionPointer() const override
    {
        return reinterpret_cast<GenericFunctionPointer>(&Get);
    }
    GenericFunctionPointer GetSetterFunctionPointer() const override
    {
        return reinterpret_cast<GenericFunctionPointer>(&Set);
    }
    bool IsPrimitive() const override { return true; }
    ZELCommandsNamespace::StrongTypePropertyBase CreateOptionsProperty() const override
    {
        return ZELCommandsNamespace::StrongTypePropertyBase(
            new ZELCommandsNamespace::StrongTypeOptionsPropertyImpl(GetName(), GetDescription()));
    }

private:
    static Command& Resolve(std::shared_ptr<CommandBase>* handle)
    {
        auto* command = handle ? dynamic_cast<Command*>(handle->get()) : nullptr;
        if (!command)
            throw std::invalid_argument("property used with another command");
        return *command;
    }
    static int Get(std::shared_ptr<CommandBase>* handle) { return Resolve(handle).*Member; }
    static void Set(std::shared_ptr<CommandBase>* handle, int value) { Resolve(handle).*Member = value; }

    Command* m_command;
};

class DisplayFrames : public CommandBase {
public:
    DisplayFrames()
    {
        RegisterCommandInfo("DisplayFrames", L"Draws frames of the current view");
        Register(PropertyBase(new IntMemberProperty<DisplayFrames, &DisplayFrames::m_count>(
            *this, "count", L"How many frames", In)));
        GetReflectionInfo().RegisterReturnValue(PropertyBase(new IntMemberProperty<DisplayFrames, &DisplayFrames::m_drawn>(
            *this, "returnValue", L"The number of frames drawn", Out)));
        ArgumentList arguments;
        arguments.AddArgument("count");
        RegisterArgList(arguments, nullptr);
    }

    int m_count = 0;
    int m_drawn = 0;

private:
    void RunImpl() override
    {
        if (m_count < 0)
            throw std::runtime_error("Kit.DisplayFrames: count must be 0 or more, got " + std::to_string(m_count));
        KovaCore::ASession* session = KovaCore::SessionMgr::Instance().GetCurrentSession();
        ZELVizCore::IView3D* view = session ? session->GetView() : nullptr;
        if (!view)
            throw std::runtime_error("Kit.DisplayFrames: there is no view to draw");
        m_drawn = 0;
        for (; m_drawn < m_count; ++m_drawn)
            view->Display();
    }
};

std::shared_ptr<CommandBase> CreateDisplayFrames()
{
    return std::make_shared<DisplayFrames>();
}

void Init(ZELStrongModule& module)
{
    module.Register(*CreateDisplayFrames(), &CreateDisplayFrames);
}

} // namespace

KIT_EXPORT std::shared_ptr<ZELStrongModule> CreateAndInitKitCommands()
{
    auto module = std::make_shared<ZELStrongModule>("KitCommands", L"KitCommands module", "Kit", &Init, nullptr);
    module->Initialize();
    return module;
}

extern "C" KIT_EXPORT int TALVEN_QRX2_INTERNAL_KitCommands()
{
    return 1;
}
