// One source for the framework's test modules. Each library is built from it with its own
// key and behaviour (see CMakeLists.txt one folder up):
//   TEST_MODULE_KEY        the key of CreateAndInit<Key> and of the marker
//   TEST_MODULE_NAMESPACE  the script namespace of the module
//   TEST_MODULE_MARKER     what the marker returns; no marker when undefined
//   TEST_MODULE_ENTRY      0 builds the module, 1 throws a std::runtime_error, 2 throws a
//                          HOLError, 3 returns no module; no entry function when undefined

#include "TestProperty.h"

#include "ZELCommandsInfra/HOLError.h"
#include "ZELCommandsInfra/ZELStrongModule.h"

#include <memory>
#include <stdexcept>

#define TEST_MODULE_CONCAT_INNER(a, b) a##b
#define TEST_MODULE_CONCAT(a, b) TEST_MODULE_CONCAT_INNER(a, b)

#if defined(TEST_MODULE_ENTRY) && TEST_MODULE_ENTRY == 0
namespace {

using namespace FrameworkTest;
using ZELCommandsNamespace::DoubleType;
using ZELCommandsNamespace::IntType;

// Doubles its input: enough to show that a command of a loaded library runs.
class Twice : public CommandBase {
public:
    Twice()
    {
        RegisterCommandInfo("Twice", L"Doubles a number");
        AddInput<IntType, &Twice::m_number>(*this, "n", L"The number");
        AddReturn<DoubleType, &Twice::m_result>(*this, L"Twice the number");
        AddArguments(*this, {"n"});
    }

    int m_number = 0;
    double m_result = 0;

private:
    void RunImpl() override { m_result = 2.0 * m_number; }
};

// Throws the host's error from inside the library, to be caught and freed by the runtime.
class Refuse : public CommandBase {
public:
    Refuse()
    {
        RegisterCommandInfo("Refuse", L"Always fails");
        AddArguments(*this, {});
    }

private:
    void RunImpl() override { throw new HOLError(L"refused by the library"); }
};

std::shared_ptr<CommandBase> CreateTwice() { return std::make_shared<Twice>(); }
std::shared_ptr<CommandBase> CreateRefuse() { return std::make_shared<Refuse>(); }

void Init(ZELStrongModule& module)
{
    module.Register(*CreateTwice(), &CreateTwice);
    module.Register(*CreateRefuse(), &CreateRefuse);
}

// A module class of the library's own, so that destroying the module runs the library's code.
class TestModule : public ZELStrongModule {
public:
    TestModule() : ZELStrongModule("TestModule", L"Test module", TEST_MODULE_NAMESPACE, &Init, nullptr) {}
    ~TestModule() override = default;
};

} // namespace
#endif

#ifdef TEST_MODULE_ENTRY
std::shared_ptr<ZELStrongModule> TEST_MODULE_CONCAT(CreateAndInit, TEST_MODULE_KEY)()
{
#if TEST_MODULE_ENTRY == 1
    throw std::runtime_error("module setup failed");
#elif TEST_MODULE_ENTRY == 2
    throw new HOLError(L"module setup refused");
#elif TEST_MODULE_ENTRY == 3
    return nullptr;
#else
    auto module = std::make_shared<TestModule>();
    module->Initialize();
    return module;
#endif
}
#endif

#ifdef TEST_MODULE_MARKER
extern "C" int TEST_MODULE_CONCAT(TALVEN_QRX2_INTERNAL_, TEST_MODULE_KEY)()
{
    return TEST_MODULE_MARKER;
}
#endif
