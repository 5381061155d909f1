#pragma once
// The calls behind a script's `snapshot` global: snapshot.image, snapshot.sceneGraph,
// snapshot.counts, snapshot.value and snapshot.performance, each a check against a baseline
// beside the script.
//
//   snapshot.image("front", {maxDiffPixels: 20, mask: [[0, 0, 120, 30]]});
//   snapshot.sceneGraph("tree", {ignore: ["view_objects"]});
//   snapshot.counts("after-load");
//   snapshot.value("camera", Viewer.GetCamera());
//   snapshot.performance("orbit", {frames: 120, rounds: 5, maxSlowdown: 1.25});
//
// A check writes no file itself: what it found (the files to keep, the baselines it updated, what
// the HTML report shows) goes to the sink, which in a worker sends it to the coordinator. A check
// that does not match throws std::runtime_error with the text the script's Error shows, after
// the sink has had the outcome.

#include "snapshot/SnapshotCheck.h"

#include "ZELCommandsInfra/CommandRuntime.h"

#include <QJSValue>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

class QJSEngine;

namespace KovaScript {

class ViewerModule;

struct SnapshotSettings {
    // Empty when the code has no file (-e, -i): every check then refuses.
    QString scriptPath;
    QString outputFolder = QStringLiteral("kova-results");
    // The folder that the script's results path starts from (ResolveRoot); empty: the current one.
    QString root;
    Kova::Snapshot::UpdateMode update = Kova::Snapshot::UpdateMode::None;
    // Where baselines live (empty: beside the script) and what snapshot.image compares with
    // when a script gives no option of its own.
    QString pathTemplate = {};
    Kova::Snapshot::ImageCompareOptions imageDefaults = {};
    // What snapshot.performance allows when a script gives no maxSlowdown.
    double performanceMaxSlowdown = Kova::Snapshot::kDefaultMaxSlowdown;
    // The config file's project the script runs in, for {project}; empty: none.
    QString project = {};
};

using SnapshotSink = std::function<void(const Kova::Snapshot::SnapshotOutcome&)>;

class SnapshotChecks {
public:
    SnapshotChecks(CommandRuntime& runtime, ViewerModule& viewer) : m_runtime(runtime), m_viewer(viewer) {}

    void Configure(SnapshotSettings settings, SnapshotSink sink)
    {
        m_settings = std::move(settings);
        m_sink = std::move(sink);
    }

    // The names of the snapshot object's functions.
    static const std::vector<const char*>& Functions();

    // Runs snapshot.<function>; throws std::runtime_error with the text for the script.
    QJSValue Call(QJSEngine& engine, const QString& function, const std::vector<QJSValue>& arguments);

private:
    Kova::Snapshot::SnapshotContext Context() const;
    void Image(const std::vector<QJSValue>& arguments);
    void SceneGraph(const std::vector<QJSValue>& arguments);
    void Counts(const std::vector<QJSValue>& arguments);
    void Value(const std::vector<QJSValue>& arguments);
    void Performance(const std::vector<QJSValue>& arguments);
    // Hands the outcome on and throws its message when the check failed.
    void Conclude(const Kova::Snapshot::SnapshotOutcome& outcome);
    // Takes the files a check of `name` writes for this script; throws, naming both lines, when
    // an earlier check of the script took the name or any of those files.
    void Claim(const QString& check, const std::string& name, const std::string& extension);
    // The script's line that is calling a snapshot function now; 0 when unknown.
    int CallerLine() const;

    struct Use {
        QString check;
        std::string name;
        int line = 0;
    };

    CommandRuntime& m_runtime;
    ViewerModule& m_viewer;
    SnapshotSettings m_settings;
    SnapshotSink m_sink;
    QJSEngine* m_engine = nullptr;           // while a call runs
    std::map<std::string, Use> m_claimed;    // by file path: the check that took it
};

} // namespace KovaScript
