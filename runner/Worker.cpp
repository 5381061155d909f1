#include "Worker.h"

#include "Output.h"
#include "Protocol.h"
#include "ScriptRun.h"

#include "snapshot/SnapshotJson.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QJsonDocument>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

namespace KovaScript {
namespace {

class WorkerLink {
public:
    void Send(const Message& message)
    {
        if (!WriteAll(WorkerMessageDescriptor, EncodeMessage(message)))
            std::_Exit(3);  // the coordinator is gone: nobody is left to tell
    }

    // Everything a script writes to standard output arrives here.
    void Out(const std::string& bytes)
    {
        const QString text = QString::fromStdString(bytes);
        // A test's result line is held until the test ends, so that it travels with the result.
        if (!m_openTests.empty() && IsResultLine(text, m_openTests.back())) {
            SendHeld();
            m_held = bytes;
            return;
        }
        SendHeld();
        Send({MessageType::Output, {bytes}});
    }

    void ErrorLine(const std::string& line) { Send({MessageType::ErrorLine, {line}}); }

    // What a snapshot check found: the coordinator writes its files and collects its attachment.
    void Snapshot(const Kova::Snapshot::SnapshotOutcome& outcome)
    {
        SendHeld();
        Send({MessageType::Snapshot,
              {QJsonDocument(Kova::Snapshot::OutcomeToJson(outcome)).toJson(QJsonDocument::Compact).toStdString()}});
    }

    // The coordinator needs each test's start and end: to name the test a worker was running
    // when it died, and to place a test's result line.
    void Begin(ScriptEnvironment& environment)
    {
        m_environment = &environment;
        environment.SetTestObserver({[this](const QString& name) { BeginTest(name); }, [this] { EndTest(); }});
    }

    void Finish()
    {
        SendHeld();
        m_environment = nullptr;
        m_openTests.clear();
    }

private:
    static bool IsResultLine(const QString& text, const QString& name)
    {
        return text == "ok - " + name + '\n' || text.startsWith("not ok - " + name + ": ");
    }

    void SendHeld()
    {
        if (m_held.empty())
            return;
        Send({MessageType::Output, {m_held}});
        m_held.clear();
    }

    void BeginTest(const QString& name)
    {
        SendHeld();
        m_openTests.push_back(name);
        Send({MessageType::TestBegin, {TextField(name)}});
    }

    void EndTest()
    {
        if (m_openTests.empty())
            return;
        m_openTests.pop_back();
        if (!m_environment || m_environment->Tests().empty()) {
            SendHeld();
            return;
        }
        Message message{MessageType::TestEnd, {}};
        AppendTest(message.fields, m_environment->Tests().back());
        message.fields.push_back(m_held);
        m_held.clear();
        Send(message);
    }

    ScriptEnvironment* m_environment = nullptr;
    std::vector<QString> m_openTests;
    std::string m_held;
};

} // namespace

int RunWorker(const Options& options)
{
    // Interrupts are the coordinator's to handle; it ends its workers itself. A worker whose
    // coordinator has died goes with it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Whatever the worker starts itself must not hold the coordinator's pipe open.
    fcntl(WorkerMessageDescriptor, F_SETFD, FD_CLOEXEC);

    WorkerLink link;
    RedirectOutput([&link](const std::string& text) { link.Out(text); },
                   [&link](const std::string& line) { link.ErrorLine(line); });
    SetMessageSink([](const std::wstring& text) { WriteOut(QString::fromStdWString(text)); });

    int status = 0;
    {
        CommandRuntime runtime;
        std::vector<NamespaceInfo> namespaces;
        const SceneSettings scene = SceneSettingsOf(options);
        try {
            LoadPlugins(runtime, options);
            namespaces = runtime.List();
            link.Send({MessageType::PluginsLoaded, {}});
            if (options.workerChecksScene)
                CheckScene(runtime, namespaces, scene);
        } catch (const Fatal& error) {
            link.Send({MessageType::StartFailed, {error.what()}});
            status = 2;
        }
        if (status == 0) {
            link.Send({MessageType::Ready, {}});
            MessageReader reader;
            Message message;
            while (ReadMessage(STDIN_FILENO, reader, message)) {
                if (message.type != MessageType::Run)
                    continue;
                const ScriptSource script{message.Text(1), message.Text(2), message.Text(3)};
                ScriptResult result = RunScriptInFreshEnvironment(
                    runtime, namespaces, scene, script, [&](ScriptEnvironment& environment) {
                        link.Begin(environment);
                        environment.SetSnapshots({script.path, options.outputFolder, options.updateSnapshots},
                                                 [&link](const Kova::Snapshot::SnapshotOutcome& outcome) {
                                                     link.Snapshot(outcome);
                                                 });
                    });
                link.Finish();
                link.Send(ResultMessage(result));
            }
        }
    }
    SetMessageSink({});
    RedirectOutput({}, {});
    return status;
}

} // namespace KovaScript
