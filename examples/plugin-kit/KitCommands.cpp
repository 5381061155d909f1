// An example plug-in: the module "KitCommands" with the namespace Kit and one command,
//
//   Kit.DisplayFrames(count)   draws count frames of the current session's view; answers count
//
// It uses only the installed package: the host's interface headers and the plug-in kit, whose
// Declare binds each property to a data member of the command in one line.

#include "KovaPluginKit/Declare.h"

#include "KovaCore/Session.h"
#include "ZELCommandsInfra/CommandBase.h"
#include "ZELCommandsInfra/ZELStrongModule.h"

#include <memory>
#include <stdexcept>
#include <string>

#define KIT_EXPORT __attribute__((visibility("default")))

namespace {

class DisplayFrames : public CommandBase {
public:
    DisplayFrames()
    {
        Kova::PluginKit::Declare(*this, "DisplayFrames", L"Draws frames of the current view")
            .Input<&DisplayFrames::m_count>("count", L"How many frames")
            .Returns<&DisplayFrames::m_drawn>(L"The number of frames drawn")
            .Arguments({"count"});
    }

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

    int m_count = 0;
    int m_drawn = 0;
};

// The module's registration: one prototype and one factory per command.
std::shared_ptr<CommandBase> CreateDisplayFrames()
{
    return std::make_shared<DisplayFrames>();
}

void Init(ZELStrongModule& module)
{
    module.Register(*CreateDisplayFrames(), &CreateDisplayFrames);
}

} // namespace

// The two functions kova-script looks up in libKovaKitCommands.so: the entry, which builds the
// module (name, description, script namespace, registration), and the marker, which answers 1.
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
