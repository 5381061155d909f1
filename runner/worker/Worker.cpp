#include "ArgumentText.h"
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
    void Out(const std::string& bytes) { Send({MessageType::Output, {bytes}}); }
    void ErrorLine(const std::string& line) { Send({MessageType::ErrorLine, {line}}); }

    // What a snapshot check found: the coordinator writes its files and collects its attachment.
    void Snapshot(const Kova::Snapshot::SnapshotOutcome& outcome)
    {
        Send({MessageType::Snapshot,
              {QJsonDocument(Kova::Snapshot::OutcomeToJson(outcome)).toJson(QJsonDocument::Compact).toStdString()}});
    }

    // The coordinator needs each test's start and end: to name the test a worker was running
    // when it died, to place a snapshot's files, and to show the test's result.
    TestObserver Observer()
    {
        return {[this](const QString& name) { Send({MessageType::TestBegin, {TextField(name)}}); },
                [this](const TestResult& result, bool ofScript) {
                    Message message{MessageType::TestEnd, {}};
                    AppendTest(message.fields, result);
                    message.fields.push_back(ofScript ? "1" : "0");
                    Send(message);
                }};
    }
};

} // namespace

int RunWorker(const Options& options)
{
    // Interrupts are the coordinator's to handle; it ends its workers itself. A worker whose
    // coordinator has died goes with it.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGTERM, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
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
        const TestSelection selection = SelectionOf(options);
        // The first workers open the scene before any script runs, while the first of them
        // checks it; each one's first script uses that environment, so that no script costs two
        // loads.
        std::unique_ptr<ScriptEnvironment> opened;
        try {
            CheckSelection(options);
            LoadPlugins(runtime, options);
            namespaces = runtime.List();
            link.Send({MessageType::PluginsLoaded, {}});
            if (options.workerChecksScene)
                opened = CheckScene(runtime, namespaces, scene);
            else if (options.workerOpensScene)
                opened = OpenSceneForFirstScript(runtime, namespaces, scene);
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
                // Name and path as the coordinator was given them (see ArgumentText).
                const ScriptSource script{ArgumentText(QByteArray::fromStdString(message.fields.at(1))),
                                          ArgumentText(QByteArray::fromStdString(message.fields.at(2))), message.Text(3)};
                const ScriptResult result = RunScriptInFreshEnvironment(
                    runtime, namespaces, scene, selection, script, link.Observer(),
                    [&](ScriptEnvironment& environment) {
                        environment.SetSnapshots(SnapshotSettingsOf(options, script.path),
                                                 [&link](const Kova::Snapshot::SnapshotOutcome& outcome) {
                                                     link.Snapshot(outcome);
                                                 });
                    },
                    std::move(opened));
                link.Send(ResultMessage(result));
            }
        }
    }
    SetMessageSink({});
    RedirectOutput({}, {});
    return status;
}

} // namespace KovaScript
