#pragma once
// The host's own "Viewer" namespace: what a script can do to the reference viewer besides the
// plug-ins' commands. It owns the script's viewer session and keeps it current in SessionMgr.
//
//   Viewer.Open("part.obj");      // 3 (bodies); replaces the scene, or opens a new session
//   Viewer.Close();               // no current session: commands meet a host without one
//
// Each function checks its arguments itself (count and kind) and fails with a text naming
// Viewer.Function; the binding turns that into a script Error.

#include "KovaViewer/ViewerSession.h"

#include <QJSValue>
#include <QString>

#include <memory>
#include <vector>

class QJSEngine;

namespace KovaScript {

struct SceneSettings {
    QString scenePath;     // empty: the built-in demo scene
    int frameWidth = 800;
    int frameHeight = 600;
    KovaViewer::LoadLimits loadLimits;
};

class ViewerModule {
public:
    enum class Parameter { Path, Number, Unit, Bool, BodyId, Size };

    struct ArgumentInfo {
        const char* name;
        Parameter kind;
        bool optional;
    };

    using Handler = QJSValue (*)(ViewerModule& module, QJSEngine& engine, const std::vector<QJSValue>& arguments);

    struct FunctionInfo {
        const char* name;
        std::vector<ArgumentInfo> arguments;
        const char* returns;       // as --list shows it
        const char* description;
        Handler handler;
    };

    // Opens the configured scene in a new session and makes it current. Throws
    // std::runtime_error naming the scene file and the cause.
    explicit ViewerModule(SceneSettings settings);
    // Ends the session this module made current, if it still is.
    ~ViewerModule();
    ViewerModule(const ViewerModule&) = delete;
    ViewerModule& operator=(const ViewerModule&) = delete;

    static const std::vector<FunctionInfo>& Functions();

    // Runs Viewer.<function>; throws std::runtime_error with the text for the script.
    QJSValue Call(QJSEngine& engine, const QString& function, const std::vector<QJSValue>& arguments);

    KovaViewer::ViewerSession* Session() const { return m_session.get(); }

    // The functions behind the table; public so that the table's handlers can reach them.
    double Open(const QString& path);
    void Close();
    KovaViewer::ViewerSession& Current(const char* function) const;

private:
    SceneSettings m_settings;
    std::shared_ptr<KovaViewer::ViewerSession> m_session;
};

// One line naming the scene and the cause, for a scene that fails to open.
QString DescribeSceneFailure(const QString& path, const char* cause);

} // namespace KovaScript
