// A plug-in for kova-script's own tests: commands that fail the way a real plug-in, loader or
// renderer can, so that the tests can watch a worker die or hang under a script.
//
//   Fault.Crash()          raises SIGSEGV in the worker
//   Fault.Exit(code)       ends the worker at once with the exit status
//   Fault.ExitLater(code)  makes the worker's own exit, whenever it comes, end with the status
//   Fault.Sleep(ms)        blocks the worker for that many milliseconds
//   Fault.Pid()            the worker's process id, for a test that signals it from outside
//   Fault.Garble()         writes a malformed frame into the worker's pipe to the coordinator
//   Fault.MappedFiles()    the files mapped into the worker (/proc/self/maps), one per line, so
//                          that a test can see which libraries a script made it load
//   Fault.ParentMappedFiles()  the same of the worker's parent process: the coordinator
//   Fault.ReplaceFile(path, text)  puts a new file with the text in path's place (written beside
//                          it, then renamed), leaving a process that maps the old one unharmed:
//                          a plug-in replaced so that the next worker cannot load it
//   Fault.SlowFrames(ms)   makes every frame of the current session's view take ms milliseconds
//                          longer: the session is wrapped in one whose view sleeps before it
//                          draws, current until the script's viewer session ends

#include "TestProperty.h"

#include "KovaCore/Camera.h"
#include "KovaCore/Session.h"
#include "ZELCommandsInfra/ZELStrongModule.h"
#include "ZELVizCore/IView3D.h"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <stdexcept>
#include <thread>

namespace {

using namespace FrameworkTest;
using ZELCommandsNamespace::IntType;
using ZELCommandsNamespace::WStringType;

class Crash : public CommandBase {
public:
    Crash()
    {
        RegisterCommandInfo("Crash", L"Raises SIGSEGV");
        AddArguments(*this, {});
    }

private:
    void RunImpl() override { std::raise(SIGSEGV); }
};

class Exit : public CommandBase {
public:
    Exit()
    {
        RegisterCommandInfo("Exit", L"Ends the process with an exit status");
        AddInput<IntType, &Exit::m_code>(*this, "code", L"The exit status");
        AddArguments(*this, {"code"});
    }

    int m_code = 0;

private:
    void RunImpl() override { _exit(m_code); }
};

int g_laterStatus = 0;

void ExitWithLaterStatus()
{
    _exit(g_laterStatus);
}

// As a sanitizer's leak check does: the process ends with a failure status after all its work.
class ExitLater : public CommandBase {
public:
    ExitLater()
    {
        RegisterCommandInfo("ExitLater", L"Ends the process with an exit status when it exits");
        AddInput<IntType, &ExitLater::m_code>(*this, "code", L"The exit status");
        AddArguments(*this, {"code"});
    }

    int m_code = 0;

private:
    void RunImpl() override
    {
        g_laterStatus = m_code;
        std::atexit(&ExitWithLaterStatus);
    }
};

class Sleep : public CommandBase {
public:
    Sleep()
    {
        RegisterCommandInfo("Sleep", L"Blocks for a number of milliseconds");
        AddInput<IntType, &Sleep::m_milliseconds>(*this, "ms", L"How long");
        AddArguments(*this, {"ms"});
    }

    int m_milliseconds = 0;

private:
    void RunImpl() override { std::this_thread::sleep_for(std::chrono::milliseconds(m_milliseconds)); }
};

class Pid : public CommandBase {
public:
    Pid()
    {
        RegisterCommandInfo("Pid", L"The process id");
        AddReturn<IntType, &Pid::m_pid>(*this, L"The process id");
        AddArguments(*this, {});
    }

    int m_pid = 0;

private:
    void RunImpl() override { m_pid = static_cast<int>(getpid()); }
};

// The descriptor kova-script's workers send their messages on.
constexpr int WorkerMessageDescriptor = 3;

class Garble : public CommandBase {
public:
    Garble()
    {
        RegisterCommandInfo("Garble", L"Writes a malformed frame to the coordinator");
        AddArguments(*this, {});
    }

private:
    void RunImpl() override
    {
        // A frame of length zero: no message can be that short.
        const char frame[4] = {0, 0, 0, 0};
        if (write(WorkerMessageDescriptor, frame, sizeof frame) != sizeof frame)
            throw std::runtime_error("Fault.Garble: cannot write");
        std::this_thread::sleep_for(std::chrono::seconds(600));
    }
};

// The files mapped into a process, one per line.
std::wstring MappedPaths(const std::string& mapsPath, const char* command)
{
    std::ifstream maps(mapsPath);
    if (!maps)
        throw std::runtime_error(std::string(command) + ": cannot read " + mapsPath);
    std::set<std::string> paths;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash != std::string::npos)
            paths.insert(line.substr(slash));
    }
    std::wstring files;
    for (const std::string& path : paths)
        files += std::wstring(path.begin(), path.end()) + L"\n";
    return files;
}

class ReplaceFile : public CommandBase {
public:
    ReplaceFile()
    {
        RegisterCommandInfo("ReplaceFile", L"Replaces a file by one holding the text");
        AddInput<WStringType, &ReplaceFile::m_path>(*this, "path", L"The file to replace");
        AddInput<WStringType, &ReplaceFile::m_text>(*this, "text", L"What the new file holds");
        AddArguments(*this, {"path", "text"});
    }

    std::wstring m_path;
    std::wstring m_text;

private:
    void RunImpl() override
    {
        const std::string path(m_path.begin(), m_path.end());
        const std::string written = path + ".new";
        {
            std::ofstream file(written, std::ios::binary | std::ios::trunc);
            file << std::string(m_text.begin(), m_text.end());
            if (!file.flush())
                throw std::runtime_error("Fault.ReplaceFile: cannot write " + written);
        }
        if (std::rename(written.c_str(), path.c_str()) != 0)
            throw std::runtime_error("Fault.ReplaceFile: cannot rename " + written + " to " + path);
    }
};

class MappedFiles : public CommandBase {
public:
    MappedFiles()
    {
        RegisterCommandInfo("MappedFiles", L"The files mapped into the process, one per line");
        AddReturn<WStringType, &MappedFiles::m_files>(*this, L"The paths");
        AddArguments(*this, {});
    }

    std::wstring m_files;

private:
    void RunImpl() override { m_files = MappedPaths("/proc/self/maps", "Fault.MappedFiles"); }
};

class ParentMappedFiles : public CommandBase {
public:
    ParentMappedFiles()
    {
        RegisterCommandInfo("ParentMappedFiles", L"The files mapped into the parent process, one per line");
        AddReturn<WStringType, &ParentMappedFiles::m_files>(*this, L"The paths");
        AddArguments(*this, {});
    }

    std::wstring m_files;

private:
    void RunImpl() override
    {
        m_files = MappedPaths("/proc/" + std::to_string(getppid()) + "/maps", "Fault.ParentMappedFiles");
    }
};

// A view that sleeps before each frame it passes on to the view it wraps.
class SlowView final : public ZELVizCore::IView3D, public KovaCore::ICameraProvider,
                       public KovaCore::IViewObjectProvider {
public:
    SlowView(ZELVizCore::IView3D& view, int milliseconds) : m_view(view), m_milliseconds(milliseconds) {}

    void Display() override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(m_milliseconds));
        m_view.Display();
    }
    bool FillReport(ZELVizCore::AReport* report) override { return m_view.FillReport(report); }
    KovaCore::Camera* GetCamera() override
    {
        auto* provider = dynamic_cast<KovaCore::ICameraProvider*>(&m_view);
        return provider ? provider->GetCamera() : nullptr;
    }
    KovaCore::ViewObjectSettings* GetViewObjectSettings() override
    {
        auto* provider = dynamic_cast<KovaCore::IViewObjectProvider*>(&m_view);
        return provider ? provider->GetViewObjectSettings() : nullptr;
    }

private:
    ZELVizCore::IView3D& m_view;
    int m_milliseconds;
};

// The session it wraps stays the script's: this one only borrows it, and is replaced as the
// current session when the script's viewer opens a new one.
class SlowSession final : public KovaCore::ASession {
public:
    SlowSession(KovaCore::ASession& session, int milliseconds)
        : m_session(session), m_view(*session.GetView(), milliseconds)
    {
    }

    ZELVizCore::IView3D* GetView() override { return &m_view; }
    KovaCore::IContentRenderer* GetContentRenderer() override { return m_session.GetContentRenderer(); }
    bool SetRenderReportMode(bool on) override { return m_session.SetRenderReportMode(on); }
    bool SetTreeViewEnabled(bool on) override { return m_session.SetTreeViewEnabled(on); }
    void Highlight(const ZELVizCore::EntityId& entity) override { m_session.Highlight(entity); }

private:
    KovaCore::ASession& m_session;
    SlowView m_view;
};

class SlowFrames : public CommandBase {
public:
    SlowFrames()
    {
        RegisterCommandInfo("SlowFrames", L"Makes each frame of the current view slower");
        AddInput<IntType, &SlowFrames::m_milliseconds>(*this, "ms", L"Milliseconds added to each frame");
        AddArguments(*this, {"ms"});
    }

    int m_milliseconds = 0;

private:
    void RunImpl() override
    {
        KovaCore::ASession* session = KovaCore::SessionMgr::Instance().GetCurrentSession();
        if (session == nullptr || session->GetView() == nullptr)
            throw std::runtime_error("Fault.SlowFrames: no view to slow down");
        if (m_milliseconds < 0)
            throw std::runtime_error("Fault.SlowFrames: ms must be 0 or more");
        KovaCore::SessionMgr::Instance().SetCurrentSession(std::make_shared<SlowSession>(*session, m_milliseconds));
    }
};

template <typename Command>
std::shared_ptr<CommandBase> Create()
{
    return std::make_shared<Command>();
}

void Init(ZELStrongModule& module)
{
    module.Register(*Create<Crash>(), &Create<Crash>);
    module.Register(*Create<Exit>(), &Create<Exit>);
    module.Register(*Create<ExitLater>(), &Create<ExitLater>);
    module.Register(*Create<Sleep>(), &Create<Sleep>);
    module.Register(*Create<Pid>(), &Create<Pid>);
    module.Register(*Create<Garble>(), &Create<Garble>);
    module.Register(*Create<MappedFiles>(), &Create<MappedFiles>);
    module.Register(*Create<ReplaceFile>(), &Create<ReplaceFile>);
    module.Register(*Create<ParentMappedFiles>(), &Create<ParentMappedFiles>);
    module.Register(*Create<SlowFrames>(), &Create<SlowFrames>);
}

} // namespace

std::shared_ptr<ZELStrongModule> CreateAndInitFaultModule()
{
    auto module = std::make_shared<ZELStrongModule>("FaultModule", L"Faults for kova-script's tests", "Fault", &Init,
                                                    nullptr);
    module->Initialize();
    return module;
}
