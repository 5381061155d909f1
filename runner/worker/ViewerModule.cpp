/*
 * Maps the calls a script makes by name onto a viewer session, through one table holding each
 * function's name, declared arguments, help text and handler. Call finds the row, has the
 * arguments checked against it, then runs the handler, which converts script values and reaches
 * the session through Current. The shared state is m_session: the constructor and Open fill it and
 * register it with SessionMgr, Close empties it, and while it is null only Open and Close work.
 */
#include "ViewerModule.h"

#include "ScriptValues.h"

#include "ArgumentText.h"

#include "KovaCore/Session.h"

#include <QJSEngine>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

namespace KovaScript {
namespace {

using KovaViewer::ViewerSession;
using Arguments = std::vector<QJSValue>;

// Integers above this are not exact in a script number.
constexpr double LargestExactInteger = 9007199254740992.0;

// Failure("Open", "x") gives "Viewer.Open: x". Call recognises the "Viewer." prefix and does not
// add a second one, so the two must change together.
std::runtime_error Failure(const char* function, const QString& text)
{
    return std::runtime_error(("Viewer." + QString::fromUtf8(function) + ": " + text).toStdString());
}

bool IsWholeNumber(const QJSValue& value)
{
    if (!value.isNumber())
        return false;
    const double number = value.toNumber();
    return std::isfinite(number) && std::floor(number) == number && std::fabs(number) <= LargestExactInteger;
}

// The handlers convert without looking again, so the ranges here are what keeps their casts in
// range. NaN fails the comparisons for Number and Unit, so it needs no test of its own.
bool Accepts(ViewerModule::Parameter kind, const QJSValue& value)
{
    switch (kind) {
    case ViewerModule::Parameter::Path:
        return value.isString();
    case ViewerModule::Parameter::Number:
        // The viewer keeps single precision: a larger number would arrive as infinity.
        return value.isNumber() && std::fabs(value.toNumber()) <= std::numeric_limits<float>::max();
    case ViewerModule::Parameter::Unit:
        return value.isNumber() && value.toNumber() >= 0.0 && value.toNumber() <= 1.0;
    case ViewerModule::Parameter::Bool:
        return value.isBool();
    case ViewerModule::Parameter::BodyId:
        return IsWholeNumber(value) && value.toNumber() >= 0;
    case ViewerModule::Parameter::Size:
        // Keeps toInt exact in the handler. This bounds the magnitude only: -5 passes here.
        return IsWholeNumber(value) && std::fabs(value.toNumber()) <= 2147483647.0;
    }
    // Reached only by a kind without a case above; its arguments are then refused.
    return false;
}

// Completes the sentence "argument 'x' expects ...", so each text has to follow the matching case
// in Accepts.
const char* Expected(ViewerModule::Parameter kind)
{
    switch (kind) {
    case ViewerModule::Parameter::Path:
        return "a string";
    case ViewerModule::Parameter::Number:
        return "a finite number";
    case ViewerModule::Parameter::Unit:
        return "a number from 0 to 1";
    case ViewerModule::Parameter::Bool:
        return "a bool";
    case ViewerModule::Parameter::BodyId:
        return "a body id (a whole number from 0)";
    case ViewerModule::Parameter::Size:
        return "a whole number";
    }
    return "";
}

// Checks the count first, then the arguments from left to right, and throws at the first mismatch.
// SetBodyColor(1, 0.5) declares four and gets two, so index 2 fails with "missing argument 'g'".
// Once this returns, a handler may index its required arguments freely, but must test an optional
// one itself.
void CheckArguments(const ViewerModule::FunctionInfo& function, const Arguments& arguments)
{
    const std::size_t declared = function.arguments.size();
    if (arguments.size() > declared)
        throw Failure(function.name, QStringLiteral("takes %1 argument%2, got %3")
                                         .arg(declared)
                                         .arg(declared == 1 ? "" : "s")
                                         .arg(arguments.size()));
    for (std::size_t index = 0; index < declared; ++index) {
        const ViewerModule::ArgumentInfo& argument = function.arguments[index];
        // An explicit undefined counts as left out. The index test comes first because the list
        // may be shorter than the declaration.
        const bool given = index < arguments.size() && !arguments[index].isUndefined();
        if (!given) {
            if (argument.optional)
                continue;
            throw Failure(function.name, QStringLiteral("missing argument '%1'").arg(argument.name));
        }
        // The three texts are filled in by one arg() call, so a "%1" inside an inserted text is
        // not taken for a placeholder.
        if (!Accepts(argument.kind, arguments[index]))
            throw Failure(function.name, QStringLiteral("argument '%1' expects %2, got %3")
                                             .arg(argument.name, Expected(argument.kind),
                                                  DescribeGivenValue(arguments[index])));
    }
}

// Needs a value that passed the BodyId check: converting a negative double to an unsigned integer
// is undefined, and above 2^53 neighbouring ids would merge.
std::uint64_t BodyId(const QJSValue& value)
{
    return static_cast<std::uint64_t>(value.toNumber());
}

// Narrows to the nearest float, so 0.1 becomes 0.10000000149011612 when widened again. The index
// is not checked; the argument must be a required one.
float Component(const Arguments& arguments, std::size_t index)
{
    return static_cast<float>(arguments[index].toNumber());
}

// Builds the array in the engine that will receive it; an empty vector gives [].
QJSValue Numbers(QJSEngine& engine, const std::vector<double>& numbers)
{
    QJSValue array = engine.newArray(static_cast<uint>(numbers.size()));
    for (std::size_t index = 0; index < numbers.size(); ++index)
        array.setProperty(static_cast<quint32>(index), numbers[index]);
    return array;
}

// Turns the entity type into the number scripts see; Unknown gives -1.
int Dimension(ZELVizCore::EntityType type)
{
    switch (type) {
    case ZELVizCore::EntityType::Vertex:
        return 0;
    case ZELVizCore::EntityType::Edge:
        return 1;
    case ZELVizCore::EntityType::Face:
        return 2;
    case ZELVizCore::EntityType::Body:
        return 3;
    case ZELVizCore::EntityType::Unknown:
        break;
    }
    return -1;
}

// The handlers' deduced return type drops the const, so lambdas returning this still match
// Handler.
const QJSValue Nothing(QJSValue::UndefinedValue);

constexpr auto Path = ViewerModule::Parameter::Path;
constexpr auto Number = ViewerModule::Parameter::Number;
constexpr auto Unit = ViewerModule::Parameter::Unit;
constexpr auto Bool = ViewerModule::Parameter::Bool;
constexpr auto Id = ViewerModule::Parameter::BodyId;
constexpr auto Size = ViewerModule::Parameter::Size;

// A row's argument order fixes the indexes its handler uses, so the two must change together.
// Handlers cannot capture, because Handler is a plain function pointer; they get their state
// through the module parameter. The name given to Current repeats the row's name, so that the
// error for a closed scene names the right function.
const std::vector<ViewerModule::FunctionInfo> FunctionTable = {
    {"Open", {{"path", Path, true}}, "number",
     "Opens a mesh file as the scene (the built-in demo scene without a path); returns the number of bodies",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         // The optional path may be absent or undefined; both become an empty string, which Open
         // treats as the demo scene, just like Viewer.Open("").
         return QJSValue(module.Open(a.empty() || a[0].isUndefined() ? QString() : a[0].toString()));
     }},
    {"Close", {}, "undefined", "Closes the scene: no current session until the next Open",
     [](ViewerModule& module, QJSEngine&, const Arguments&) {
         // Does not go through Current, so closing twice is no error.
         module.Close();
         return Nothing;
     }},
    {"Display", {}, "undefined", "Draws one frame",
     [](ViewerModule& module, QJSEngine&, const Arguments&) {
         module.Current("Display").Display();
         return Nothing;
     }},
    {"GetCamera", {}, "number[]", "The camera's position, target and up vector, nine numbers as stored",
     [](ViewerModule& module, QJSEngine& engine, const Arguments&) {
         const KovaViewer::CameraVectors camera = module.Current("GetCamera").GetCameraVectors();
         std::vector<double> numbers;
         // This order matches SetCamera's arguments: position at 0 to 2, target at 3 to 5, up at 6
         // to 8.
         for (const auto* vector : {&camera.position, &camera.target, &camera.up})
             for (float component : *vector)
                 numbers.push_back(component);
         return Numbers(engine, numbers);
     }},
    {"SetCamera",
     {{"px", Number, false}, {"py", Number, false}, {"pz", Number, false},
      {"tx", Number, false}, {"ty", Number, false}, {"tz", Number, false},
      {"ux", Number, false}, {"uy", Number, false}, {"uz", Number, false}},
     "undefined", "Places the camera at once: position, target, up vector",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         KovaViewer::CameraVectors camera{};
         camera.position = {Component(a, 0), Component(a, 1), Component(a, 2)};
         camera.target = {Component(a, 3), Component(a, 4), Component(a, 5)};
         camera.up = {Component(a, 6), Component(a, 7), Component(a, 8)};
         module.Current("SetCamera").SetCameraVectors(camera);
         return Nothing;
     }},
    {"GetCameraFlag", {}, "bool", "The camera's flag (smooth transitions)",
     [](ViewerModule& module, QJSEngine&, const Arguments&) {
         return QJSValue(module.Current("GetCameraFlag").GetCameraFlag());
     }},
    {"SetCameraFlag", {{"on", Bool, false}}, "undefined", "Sets the camera's flag",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         module.Current("SetCameraFlag").SetCameraFlag(a[0].toBool());
         return Nothing;
     }},
    {"GetViewObjectsEnabled", {}, "bool", "Whether the view draws its view objects",
     [](ViewerModule& module, QJSEngine&, const Arguments&) {
         return QJSValue(module.Current("GetViewObjectsEnabled").GetViewObjectsEnabled());
     }},
    {"SetViewObjectsEnabled", {{"on", Bool, false}}, "undefined", "Switches the view objects on or off",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         module.Current("SetViewObjectsEnabled").SetViewObjectsEnabled(a[0].toBool());
         return Nothing;
     }},
    {"GetTreeViewEnabled", {}, "bool", "Whether tree-view rendering is on",
     [](ViewerModule& module, QJSEngine&, const Arguments&) {
         return QJSValue(module.Current("GetTreeViewEnabled").GetTreeViewEnabled());
     }},
    {"GetHighlight", {}, "number[]", "[bodyID, dimension, cellID] of the highlighted entity, or [] when none",
     [](ViewerModule& module, QJSEngine& engine, const Arguments&) {
         const std::optional<ZELVizCore::EntityId> highlight = module.Current("GetHighlight").GetHighlight();
         if (!highlight)
             return Numbers(engine, {});
         // Face cell 5 of body 2 gives [2, 2, 5].
         return Numbers(engine, {static_cast<double>(highlight->GetBody()),
                                 static_cast<double>(Dimension(highlight->GetType())),
                                 static_cast<double>(highlight->GetCell())});
     }},
    {"BodyIds", {}, "number[]", "The current bodies' ids, ascending",
     [](ViewerModule& module, QJSEngine& engine, const Arguments&) {
         std::vector<double> ids;
         for (std::uint64_t id : module.Current("BodyIds").BodyIds())
             ids.push_back(static_cast<double>(id));
         return Numbers(engine, ids);
     }},
    {"RemoveBody", {{"id", Id, false}}, "bool", "Removes a body; false for an unknown id",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         return QJSValue(module.Current("RemoveBody").RemoveBody(BodyId(a[0])));
     }},
    {"SetBodyVisible", {{"id", Id, false}, {"on", Bool, false}}, "bool", "Shows or hides a body; false for an unknown id",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         return QJSValue(module.Current("SetBodyVisible").SetBodyVisible(BodyId(a[0]), a[1].toBool()));
     }},
    {"SetBodyColor", {{"id", Id, false}, {"r", Unit, false}, {"g", Unit, false}, {"b", Unit, false}}, "bool",
     "Colours a body (components from 0 to 1); false for an unknown id",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         return QJSValue(module.Current("SetBodyColor")
                             .SetBodyColor(BodyId(a[0]), Component(a, 1), Component(a, 2), Component(a, 3)));
     }},
    {"SaveImage", {{"path", Path, false}}, "undefined", "Writes the last frame as PNG",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         module.Current("SaveImage").SaveImage(ToPathBytes(a[0].toString()));
         return Nothing;
     }},
    {"SetFrameSize", {{"width", Size, false}, {"height", Size, false}}, "undefined",
     "Size of the frames drawn from now on, each from 1 to 8192",
     [](ViewerModule& module, QJSEngine&, const Arguments& a) {
         // The argument check does not enforce 1 to 8192: a 0 or 9000 reaches the session as it
         // is.
         module.Current("SetFrameSize").SetFrameSize(a[0].toInt(), a[1].toInt());
         return Nothing;
     }},
};

// path: the bytes of the scene's file; empty for the demo scene.
std::shared_ptr<ViewerSession> CreateSession(const SceneSettings& settings, const std::string& path)
{
    // The limits are set before LoadScene so that they govern this very load. If loading throws,
    // the new session dies with this local pointer and the caller's state stays as it was.
    std::shared_ptr<ViewerSession> session = ViewerSession::Create(settings.frameWidth, settings.frameHeight);
    session->SetLoadLimits(settings.loadLimits);
    if (!path.empty())
        session->LoadScene(path);
    return session;
}

} // namespace

QString DescribeSceneFailure(const QString& path, const char* cause)
{
    // Collapses line breaks and runs of blanks, so the cause fits on one line.
    const QString text = QString::fromUtf8(cause).simplified();
    // A cause that already names the scene is not wrapped again: for a.obj, "bad face" becomes
    // "cannot open scene 'a.obj': bad face", while "a.obj: bad face" stays. An empty path is
    // contained in any text and would yield the bare cause, so callers pass a name instead.
    if (text.contains(path))
        return text;
    return QStringLiteral("cannot open scene '%1': %2").arg(path, text);
}

// The settings are kept because Open needs the frame size and load limits again after a Close. The
// body must read m_settings, as the parameter has been moved from.
ViewerModule::ViewerModule(SceneSettings settings) : m_settings(std::move(settings))
{
    try {
        // The scene of --scene, as its argument's bytes.
        m_session = CreateSession(m_settings, ArgumentBytes(m_settings.scenePath).toStdString());
    } catch (const std::exception& error) {
        const QString scene =
            m_settings.scenePath.isEmpty() ? QStringLiteral("the demo scene") : ShownArgument(m_settings.scenePath);
        throw std::runtime_error(DescribeSceneFailure(scene, error.what()).toStdString());
    }
    // Registered only after the load succeeded, so a failed constructor, whose destructor never
    // runs, leaves nothing to undo in SessionMgr.
    KovaCore::SessionMgr::Instance().SetCurrentSession(m_session);
}

ViewerModule::~ViewerModule()
{
    Close();
}

const std::vector<ViewerModule::FunctionInfo>& ViewerModule::Functions()
{
    return FunctionTable;
}

QJSValue ViewerModule::Call(QJSEngine& engine, const QString& function, const std::vector<QJSValue>& arguments)
{
    for (const FunctionInfo& info : FunctionTable) {
        if (function == QLatin1String(info.name)) {
            // Stays outside the try block, since these errors already carry the function's name.
            CheckArguments(info, arguments);
            try {
                return info.handler(*this, engine, arguments);
            } catch (const std::exception& error) {
                // The viewer's own texts name the file or the value; say which function met them.
                const std::string text = error.what();
                // Tests for the prefix at position 0. An error from Current passes unchanged,
                // while "no such file" met in Open becomes "Viewer.Open: no such file".
                if (text.rfind("Viewer.", 0) == 0)
                    throw;
                throw Failure(info.name, QString::fromStdString(text));
            }
        }
    }
    throw std::runtime_error(("Viewer: unknown function '" + function + "'").toStdString());
}

// With a session, the scene is loaded into that same object, and the registration is left alone.
// After a Close, a new session starts from m_settings, so an earlier SetFrameSize is not carried
// over. An empty path means the demo scene here, even if the settings name a file.
double ViewerModule::Open(const QString& path)
{
    if (!m_session) {
        // If this throws, m_session stays null and the module remains closed.
        std::shared_ptr<ViewerSession> session = CreateSession(m_settings, path.isEmpty() ? std::string() : ToPathBytes(path));
        m_session = std::move(session);
        KovaCore::SessionMgr::Instance().SetCurrentSession(m_session);
    } else if (path.isEmpty()) {
        m_session->LoadDemoScene();
    } else {
        m_session->LoadScene(ToPathBytes(path));
    }
    return static_cast<double>(m_session->BodyCount());
}

void ViewerModule::Close()
{
    if (!m_session)
        return;
    KovaCore::SessionMgr& manager = KovaCore::SessionMgr::Instance();
    // Another session may have become current since; it is left in place. The comparison needs the
    // pointer, so it comes before the reset.
    if (manager.GetCurrentSession() == m_session.get())
        manager.ClearCurrentSession();
    m_session.reset();
}

// The name serves only the error text. The reference should not be kept beyond the call, since
// Close gives up this module's hold on the session.
ViewerSession& ViewerModule::Current(const char* function) const
{
    if (!m_session)
        throw Failure(function, QStringLiteral("no scene is open (Viewer.Close was called; Viewer.Open opens one)"));
    return *m_session;
}

} // namespace KovaScript
