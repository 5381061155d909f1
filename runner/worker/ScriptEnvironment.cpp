/*
 * Sets up one script engine with the globals a script may use, and runs code in it. The
 * constructor turns the modules' command lists into names and traps, passes them with the bridge
 * to the start-up code, and keeps the functions that code hands back. SetSelection decides which
 * tests run, so it has to come before the script it is meant for. RunScript runs a whole script
 * and judges it by its completion value and its unhandled rejections, while RunLine and
 * NeedsMoreLines serve interactive input through an eval in the start-up closure. An Outcome tells
 * only how the code itself ended; the results of tests gather in the bridge.
 */
#include "ScriptEnvironment.h"

#include "ErrorLocation.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QQmlEngine>
#include <QRandomGenerator>
#include <QStringList>

#include <stdexcept>

namespace KovaScript {
namespace {

// Wraps the bridge's methods in the globals of a script. Runs once per engine, before the
// script. What the runner needs later stays in this closure and in the object handed back to
// C++; the functions a script can call use only values captured here, so a script that
// redefines a global or a built-in (String, Array.prototype.slice, ...) changes nothing of how
// commands are called or tests are counted.
const char* const StartupCode = R"JS(
(function (host, global, namespaces, viewerFunctions, snapshotFunctions, testTraps) {
    var toText = String;
    var TypeErrorType = TypeError;
    var ErrorType = Error;
    var isArray = Array.isArray;
    var stringify = JSON.stringify;
    var defineProperty = Object.defineProperty;
    var construct = Reflect.construct;
    var toPrimitiveKey = Symbol.toPrimitive;
    var toStringTagKey = Symbol.toStringTag;
    var speciesKey = Symbol.species;
    // Each of the runner's objects converts to "[object NAME]", whatever a script does to
    // Object.prototype.toString, so that the engine's error for calling a member it lacks names
    // it, and the runner can say what was meant (CallHints).
    function named(object, name) {
        var text = "[object " + name + "]";
        defineProperty(object, toPrimitiveKey, {value: function () { return text; }});
        defineProperty(object, toStringTagKey, {value: name});
        return object;
    }
    // Every promise a script makes is known, and so is every one that got a reaction: a rejected
    // promise without one fails the script when it ends (see unhandled below). Promises come from
    // the constructor alone: the statics and then make theirs through it, as `this` and as the
    // species of a promise's constructor; handlers are only ever attached through then, which
    // catch, the statics and the resolving of a promise with a promise all look up.
    var NativePromise = Promise;
    var nativeThen = Function.prototype.call.bind(NativePromise.prototype.then);
    var promises = [];
    var reacted = Symbol("kova-script reacted");
    var counting = true;
    var TrackedPromise = function Promise(executor) {
        if (new.target === undefined)
            throw new TypeErrorType("Promise must be called with new");
        var promise = construct(NativePromise, [executor], new.target);
        if (counting)
            promises[promises.length] = promise;
        return promise;
    };
    TrackedPromise.prototype = NativePromise.prototype;
    ["resolve", "reject", "all", "race", "allSettled", "any"].forEach(function (name) {
        if (typeof NativePromise[name] === "function")
            defineProperty(TrackedPromise, name, {value: NativePromise[name], writable: true, configurable: true});
    });
    defineProperty(TrackedPromise, speciesKey, {get: function () { return this; }});
    defineProperty(NativePromise.prototype, "constructor", {value: TrackedPromise, writable: true, configurable: true});
    defineProperty(NativePromise.prototype, "then", {
        value: function then(onFulfilled, onRejected) {
            var derived = nativeThen(this, onFulfilled, onRejected);
            this[reacted] = true;
            return derived;
        },
        writable: true, configurable: true
    });
    global.Promise = TrackedPromise;
    // Each of the runner's functions: an empty arrow function of that name, called through a
    // trap of C++ (NativeCalls.h), so that no frame of this code stands between a script and
    // the runner, in e.stack or anywhere else.
    var ProxyType = Proxy;
    function callable(name, trap) {
        var target = () => undefined;
        defineProperty(target, "name", {value: name});
        return new ProxyType(target, {apply: trap});
    }
    function installAll(object, names, traps) {
        for (var index = 0; index < names.length; ++index)
            object[names[index]] = callable(names[index], traps[index]);
        return object;
    }
    global.print = function print() {
        var text = "";
        for (var index = 0; index < arguments.length; ++index)
            text += (index === 0 ? "" : " ") + toText(arguments[index]);
        host.write(text + "\n");
    };
    // Which tests run, set by select() before the script: titles are "SCRIPT › TEST". The
    // expressions carry their own exec, which RegExp.prototype.test calls, so that a script
    // replacing RegExp.prototype.exec selects nothing differently.
    var selection = {grep: [], invert: [], titles: null, onlyTests: false, forbidOnly: false, listing: false};
    var scriptName = "";
    var declared = Object.create(null);   // the lines of the script's test names, so far
    var regExpExec = RegExp.prototype.exec;
    var regExpTest = Function.prototype.call.bind(RegExp.prototype.test);
    var hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
    function compile(patterns, option) {
        var compiled = [];
        for (var index = 0; index < patterns.length; ++index) {
            var expression;
            try {
                expression = new RegExp(patterns[index]);
            } catch (error) {
                throw new ErrorType(option + ": '" + patterns[index] + "' is not a regular expression: " + error.message);
            }
            defineProperty(expression, "exec", {value: regExpExec});
            compiled.push(expression);
        }
        return compiled;
    }
    function matchesAny(expressions, title) {
        for (var index = 0; index < expressions.length; ++index) {
            expressions[index].lastIndex = 0;
            if (regExpTest(expressions[index], title))
                return true;
        }
        return false;
    }
    // Why a test declared at the top of the script does not run; "" when it runs.
    function unselected(name, kind) {
        var title = scriptName + " \u203a " + name;
        if (selection.titles !== null && !hasOwn(selection.titles, title) && !hasOwn(selection.titles, scriptName))
            return "not among the tests to run";
        if (selection.grep.length > 0 && !matchesAny(selection.grep, title))
            return "not selected by --grep";
        if (matchesAny(selection.invert, title))
            return "not selected: matches --grep-invert";
        if (selection.onlyTests && kind !== "only")
            return "not selected: the run has test.only tests";
        return "";
    }
    var testFunction = callable("test", testTraps[""]);
    ["skip", "only", "fixme", "fail"].forEach(function (kind) { testFunction[kind] = callable(kind, testTraps[kind]); });
    global.test = testFunction;
    namespaces.forEach(function (space) {
        global[space.name] = installAll(named({}, space.name), space.commands, space.traps);
    });
    global.Viewer = installAll(named({}, "Viewer"), viewerFunctions.names, viewerFunctions.traps);
    global.snapshot = installAll(named({}, "snapshot"), snapshotFunctions.names, snapshotFunctions.traps);
    // The built-ins a C++ caller calls a script's function through (CallCatching), and the
    // constructor whose objects carry what the function returned.
    function Returned() {}
    var calling = {arrayFrom: Array.from, bind: Function.prototype.bind, reflectApply: Reflect.apply,
                   returned: Returned};
    // An indirect eval runs in the global scope, so var and function declarations of one
    // interactive input stay for the next; the engine takes it for a direct one inside strict
    // code, hence none here.
    var globalEval = eval;
    return {
        // The tests the scripts of this environment run (see TestSelection); throws for an
        // expression that is not one.
        select: function (chosen) {
            var titles = null;
            if (chosen.titles.length > 0) {
                titles = Object.create(null);
                for (var index = 0; index < chosen.titles.length; ++index)
                    titles[chosen.titles[index]] = true;
            }
            selection = {grep: compile(chosen.grep, "--grep"), invert: compile(chosen.grepInvert, "--grep-invert"),
                         titles: titles, onlyTests: chosen.onlyTests, forbidOnly: chosen.forbidOnly,
                         listing: chosen.listing};
        },
        // A script begins: titles name it, and its test names start afresh.
        begin: function (name) {
            scriptName = name;
            declared = Object.create(null);
        },
        // Whether a script's own test case (one without test() calls) is selected.
        selected: function (name) {
            return selection.titles === null || hasOwn(selection.titles, name) ?
                ((selection.grep.length === 0 || matchesAny(selection.grep, name)) &&
                 !matchesAny(selection.invert, name) && !selection.onlyTests) : false;
        },
        // Whether and as what a test(name, fn) call at depth (tests running around it) runs
        // (TestHelpers in NativeCalls.h); a test that does not run is recorded here.
        prepare: function (kind, name, depth) {
            var text;
            try {
                text = toText(name);
            } catch (error) {
                return {error: "test(name, fn): the name cannot be read as a text"};
            }
            var line = host.callerLine(new ErrorType());
            if (depth === 0) {
                // A name twice would make the second hide the first in every report.
                if (declared[text] !== undefined)
                    return {error: "the test name '" + text + "' is used twice in this script: lines " +
                                   declared[text] + " and " + line};
                declared[text] = line;
                if (selection.listing) {
                    host.skipTest(text, line, kind, "listed");
                    return {run: false};
                }
                if (kind === "only" && selection.forbidOnly) {
                    host.beginTest(text);
                    host.endTest(false, new ErrorType("test.only is not allowed with --forbid-only"), kind);
                    return {run: false};
                }
                var why = unselected(text, kind);
                if (why !== "") {
                    host.skipTest(text, line, "", why);
                    return {run: false};
                }
            }
            if (kind === "skip" || kind === "fixme") {
                host.skipTest(text, line, kind, "test." + kind);
                return {run: false};
            }
            return {run: true, text: text};
        },
        // Whether what a test's function returned is to be waited for, and the state that
        // follows it once it is.
        awaitable: function (returned) {
            var state = {settled: false, passed: false, reason: undefined};
            try {
                if (returned === null || (typeof returned !== "object" && typeof returned !== "function") ||
                    typeof returned.then !== "function")
                    return {thenable: false};
                returned.then(function () { state.settled = true; state.passed = true; },
                              function (reason) { state.settled = true; state.reason = reason; });
            } catch (error) {
                return {error: error};
            }
            return {thenable: true, state: state};
        },
        calling: calling,
        // Interactive input, which the engine evaluates only with a frame of script code below
        // it (an eval called from C++ alone finds no scope to run in). The verdict is a fresh
        // object of this closure's own, which no thrown value can pass for.
        evaluate: function (code) {
            var value;
            try {
                value = globalEval(code);
            } catch (error) {
                return {completed: false, value: error};
            }
            return {completed: true, value: value};
        },
        // Reacts to every promise that has had no reaction, once the script's own reactions
        // have run: those rejected are counted, in the order they were made, when the reactions
        // added here have run in turn.
        unhandled: function () {
            var rejected = {count: 0, first: undefined};
            var onRejected = function (reason) {
                if (rejected.count === 0)
                    rejected.first = reason;
                rejected.count += 1;
            };
            counting = false;
            // Reactions go through the promise's constructor; one a script replaced could
            // not make them.
            try {
                defineProperty(NativePromise.prototype, "constructor",
                               {value: TrackedPromise, writable: true, configurable: true});
            } catch (error) {}
            for (var index = 0; index < promises.length; ++index) {
                var promise = promises[index];
                if (promise[reacted] === true)
                    continue;
                try {
                    delete promise.constructor;
                    nativeThen(promise, undefined, onRejected);
                } catch (error) {}
            }
            return rejected;
        },
        // How an interactive value is shown: texts and arrays as their literals.
        show: function (value) {
            if (typeof value === "string" || isArray(value))
                return stringify(value);
            return toText(value);
        }
    };
})
)JS";

// The names every script has from kova-script itself.
const QStringList RunnerGlobals = {QStringLiteral("print"), QStringLiteral("test"), QStringLiteral("Viewer"),
                                   QStringLiteral("snapshot")};

// The script engine's own globals, known without starting an engine: those of the language
// (with the ones newer engines add) and the engine's extras. An engine holding one more is
// caught where the namespaces are installed.
const QStringList EngineGlobals = {
    "AggregateError", "Array", "ArrayBuffer", "Atomics", "BigInt", "BigInt64Array", "BigUint64Array", "Boolean",
    "DataView", "Date", "Error", "EvalError", "FinalizationRegistry", "Float32Array", "Float64Array", "Function",
    "Infinity", "Int16Array", "Int32Array", "Int8Array", "Intl", "JSON", "Map", "Math", "NaN", "Number", "Object",
    "Promise", "Proxy", "Qt", "RangeError", "ReferenceError", "Reflect", "RegExp", "Set", "SharedArrayBuffer",
    "String", "Symbol", "SyntaxError", "TypeError", "URIError", "Uint16Array", "Uint32Array", "Uint8Array",
    "Uint8ClampedArray", "WeakMap", "WeakRef", "WeakSet", "console", "decodeURI", "decodeURIComponent",
    "encodeURI", "encodeURIComponent", "escape", "eval", "gc", "globalThis", "isFinite", "isNaN", "parseFloat",
    "parseInt", "qsTr", "undefined", "unescape"};

// Gives the end of a sentence that begins with the module's name, or an empty text when the name
// is free. The caller says whether the engine has the name: the constructor asks the live global
// object, ReservedGlobalCause asks the list above. For Math the result is "registers the namespace
// 'Math', which is a global of the script engine".
QString CauseOfReserved(const QString& name, bool engineGlobal)
{
    // The runner's own names need a list of their own: the constructor checks before the start-up
    // code has installed them, so the global object does not hold them yet.
    if (RunnerGlobals.contains(name))
        return QStringLiteral("registers the namespace '%1', which is kova-script's own").arg(name);
    if (engineGlobal)
        return QStringLiteral("registers the namespace '%1', which is a global of the script engine").arg(name);
    return QString();
}

// The last statement of every script run: a string no script can know, so the completion value
// equals it only when the script ran to its end (an uncaught throw makes the thrown value the
// result instead, whatever was thrown).
QString CompletionToken()
{
    // Two 64-bit numbers, each padded with zeros to 16 hexadecimal digits: 255 becomes
    // 00000000000000ff, and the token ends in 32 digits whatever was drawn. The text holds no
    // quote, backslash or line break, so RunScript can put it between quotes in the statement it
    // appends without escaping anything.
    QRandomGenerator* random = QRandomGenerator::system();
    return QStringLiteral("kova-script completed %1%2")
        .arg(random->generate64(), 16, 16, QLatin1Char('0'))
        .arg(random->generate64(), 16, 16, QLatin1Char('0'));
}

// Keeps the order of texts, which the start-up code relies on when it pairs a name with the trap
// at the same index; an empty list gives an array of length 0.
QJSValue StringArray(QJSEngine& engine, const QStringList& texts)
{
    QJSValue array = engine.newArray(static_cast<uint>(texts.size()));
    for (int index = 0; index < texts.size(); ++index)
        array.setProperty(static_cast<quint32>(index), texts[index]);
    return array;
}

// Goes by the name property, which a script can set on its own errors, so true does not prove that
// the parser failed. A caller has to give a sensible answer for such a thrown look-alike too.
bool IsSyntaxError(const QJSValue& value)
{
    return value.isError() && value.property(QStringLiteral("name")).toString() == QLatin1String("SyntaxError");
}

// Turns a thrown value into a failed Outcome. It leaves completed alone, as only the success paths
// of RunScript and RunLine set it to true.
ScriptEnvironment::Outcome FailureOutcome(const QJSValue& thrown, const ScriptBridge& bridge)
{
    ScriptEnvironment::Outcome outcome;
    outcome.message = bridge.Describe(thrown);
    // A thrown text or number has no stack to search, so its line is 0.
    outcome.line = thrown.isError() ? ScriptLine(thrown) : 0;
    return outcome;
}

// A rejection's reason as a failure shows it, except that a plain Error keeps its kind, as
// String() would show it: "Error: x".
QString DescribeReason(const QJSValue& reason, const ScriptBridge& bridge)
{
    // A rejection with new Error("x") reads "Error: x" here, where Describe would give x alone.
    // With an empty message just "Error" is left, without a colon that leads to nothing. Other
    // kinds, such as a TypeError, get their prefix from Describe, or a hint in place of the whole
    // text.
    if (reason.isError() && reason.property(QStringLiteral("name")).toString() == QLatin1String("Error")) {
        const QString message = reason.property(QStringLiteral("message")).toString();
        return message.isEmpty() ? QStringLiteral("Error") : "Error: " + message;
    }
    return bridge.Describe(reason);
}

// Runs what the script's promises have queued, until nothing is left.
void RunPendingJobs()
{
    // A reaction may queue another one, so the loop goes on until a pass handles nothing. In a
    // thread without an event dispatcher nothing could run them, and this returns at once.
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    while (dispatcher != nullptr && dispatcher->processEvents(QEventLoop::AllEvents)) {
    }
}

// Counts the last line even when it is empty: an empty text has 1 line, and a text with one line
// feed has 2, also when the line feed is its last character. RunScript and NeedsMoreLines hold the
// parser's line numbers against this count.
int LineCount(const QString& text)
{
    return text.count('\n') + 1;
}

} // namespace

// Works in three steps: check and describe the namespaces, make the trap objects, then run the
// start-up code and keep what it returns. A namespace whose name is taken ends it with
// std::runtime_error, a failure of the start-up code with std::logic_error; in both cases no
// object comes into being, so no script can run with only some of its globals in place.
ScriptEnvironment::ScriptEnvironment(CommandRuntime& runtime, const std::vector<NamespaceInfo>& namespaces,
                                     const SceneSettings& scene)
    : m_viewer(scene), m_bridge(runtime, m_viewer)
{
    // The bridge needs the engine for the results it converts and the errors it throws, so the
    // pointer is set before anything can call it.
    m_bridge.SetEngine(&m_engine);
    // The bridge belongs to this object, not to the engine's garbage collector.
    QQmlEngine::setObjectOwnership(&m_bridge, QQmlEngine::CppOwnership);

    // Looked at before the start-up code has run, the global object holds just what the engine
    // itself brings, which makes hasOwnProperty below a test for engine globals, including ones
    // the fixed list does not know.
    const QJSValue global = m_engine.globalObject();
    QJSValue spaces = m_engine.newArray(static_cast<uint>(namespaces.size()));
    for (std::size_t index = 0; index < namespaces.size(); ++index) {
        const NamespaceInfo& info = namespaces[index];
        const QString name = QString::fromStdString(info.scriptNamespace);
        const QString reserved = CauseOfReserved(name, global.hasOwnProperty(name));
        // Without this stop the outcome would hang on the order in the start-up code: a namespace
        // named test would replace the runner's test function, which is set earlier, while one
        // named Viewer would itself be replaced, since the runner's Viewer is set later. The text
        // reads, for a module M, "module M registers the namespace 'Viewer', which is
        // kova-script's own".
        if (!reserved.isEmpty())
            throw std::runtime_error(
                QStringLiteral("module %1 %2").arg(QString::fromStdString(info.moduleName), reserved).toStdString());
        // One list feeds the hints, the names and the traps, so the three cannot disagree about
        // which commands exist or in what order.
        QStringList commands;
        for (const CommandInfo& command : info.commands)
            commands << QString::fromStdString(command.name);
        // The name has to be the one the start-up code puts into the object's "[object NAME]"
        // text, as that text is what ties the engine's error to these hints. Both are taken from
        // the same variable.
        m_bridge.Hints().Add(name, QStringLiteral("command"), commands);
        QJSValue space = m_engine.newObject();
        space.setProperty(QStringLiteral("name"), name);
        space.setProperty(QStringLiteral("commands"), StringArray(m_engine, commands));
        // installAll gives the function commands[i] the trap traps[i]. The two arrays must
        // therefore have the same length and order; a shift by one would make each function run
        // its neighbour's command.
        space.setProperty(QStringLiteral("traps"), CommandTraps(CommandTrap::Kind::Command, name, commands));
        spaces.setProperty(static_cast<quint32>(index), space);
    }
    // These two lists come from the classes that carry the functions out, so a function added
    // there appears in scripts, hints and traps without a change here.
    QStringList viewerFunctions;
    for (const ViewerModule::FunctionInfo& function : ViewerModule::Functions())
        viewerFunctions << QString::fromLatin1(function.name);

    QStringList snapshotFunctions;
    for (const char* function : SnapshotChecks::Functions())
        snapshotFunctions << QString::fromLatin1(function);

    m_bridge.Hints().Add(QStringLiteral("Viewer"), QStringLiteral("function"), viewerFunctions);
    m_bridge.Hints().Add(QStringLiteral("snapshot"), QStringLiteral("function"), snapshotFunctions);

    QJSValue viewer = m_engine.newObject();
    viewer.setProperty(QStringLiteral("names"), StringArray(m_engine, viewerFunctions));
    viewer.setProperty(QStringLiteral("traps"), CommandTraps(CommandTrap::Kind::Viewer, QStringLiteral("Viewer"), viewerFunctions));
    QJSValue snapshot = m_engine.newObject();
    snapshot.setProperty(QStringLiteral("names"), StringArray(m_engine, snapshotFunctions));
    snapshot.setProperty(QStringLiteral("traps"),
                         CommandTraps(CommandTrap::Kind::Snapshot, QStringLiteral("snapshot"), snapshotFunctions));
    QJSValue testTraps = m_engine.newObject();
    // m_calling and m_testHelpers are handed over before they hold their functions. They are
    // filled at the end of this constructor, which is still ahead of any test() call.
    for (const char* kind : {"", "skip", "only", "fixme", "fail"})
        testTraps.setProperty(QString::fromLatin1(kind),
                              Trap(std::make_unique<TestTrap>(m_engine, m_bridge, m_calling, m_testHelpers, m_testDepth,
                                                              QString::fromLatin1(kind))));

    // The source is a single function expression, so evaluating it installs nothing yet; it only
    // yields the function that the next statement calls.
    QJSValue install = m_engine.evaluate(QString::fromUtf8(StartupCode), StartupFileName);
    // The arguments are matched by position with host, global, namespaces, viewerFunctions,
    // snapshotFunctions and testTraps, so a change of order has to be made in both places.
    const QJSValue installed =
        install.call({m_engine.newQObject(&m_bridge), global, spaces, viewer, snapshot, testTraps});
    // Both values are checked because a source that does not parse makes install the error, and
    // calling something that is not a function gives undefined, not an error. Looking at installed
    // alone would let that case through.
    if (install.isError() || installed.isError())
        throw std::logic_error("kova-script: the start-up code failed: " +
                               (install.isError() ? install : installed).toString().toStdString());
    // property gives undefined for a name that is not there. A function renamed in the start-up
    // code but not here therefore raises nothing at this point and shows up only when it is first
    // used.
    const QJSValue calling = installed.property(QStringLiteral("calling"));
    m_calling.arrayFrom = calling.property(QStringLiteral("arrayFrom"));
    m_calling.bind = calling.property(QStringLiteral("bind"));
    m_calling.reflectApply = calling.property(QStringLiteral("reflectApply"));
    m_calling.returned = calling.property(QStringLiteral("returned"));
    m_testHelpers.prepare = installed.property(QStringLiteral("prepare"));
    m_testHelpers.awaitable = installed.property(QStringLiteral("awaitable"));
    m_evaluate = installed.property(QStringLiteral("evaluate"));
    m_show = installed.property(QStringLiteral("show"));
    m_unhandled = installed.property(QStringLiteral("unhandled"));
    m_select = installed.property(QStringLiteral("select"));
    m_begin = installed.property(QStringLiteral("begin"));
    m_selected = installed.property(QStringLiteral("selected"));
}

// Takes over the trap object and gives back its apply method. The start-up code makes that method
// the apply handler of a Proxy, so a call of the script's function lands in the trap's C++ code.
QJSValue ScriptEnvironment::Trap(std::unique_ptr<QObject> trap)
{
    // The traps belong to this object, not to the engine's garbage collector.
    QQmlEngine::setObjectOwnership(trap.get(), QQmlEngine::CppOwnership);
    // The ownership has to be settled before this, since newQObject otherwise hands an object
    // without a parent to the garbage collector, and it would then be deleted twice.
    const QJSValue apply = m_engine.newQObject(trap.get()).property(QStringLiteral("apply"));
    // Keeps the C++ object alive as long as script functions can reach it; the engine's wrapper
    // does not do so for an object C++ owns.
    m_traps.push_back(std::move(trap));
    return apply;
}

// Makes one trap for each name and stores it at that name's index, the order installAll counts on.
// The names have to be the list that is also passed to the start-up code.
QJSValue ScriptEnvironment::CommandTraps(CommandTrap::Kind kind, const QString& scriptNamespace,
                                         const QStringList& names)
{
    QJSValue traps = m_engine.newArray(static_cast<uint>(names.size()));
    for (int index = 0; index < names.size(); ++index)
        traps.setProperty(static_cast<quint32>(index),
                          Trap(std::make_unique<CommandTrap>(m_bridge, kind, scriptNamespace, names[index])));
    return traps;
}

// Replaces the previous selection as a whole and adds nothing to it. If an expression does not
// compile, the previous selection stays in force, because select assigns the new one only after
// both pattern lists have been compiled.
void ScriptEnvironment::SetSelection(const TestSelection& selection)
{
    // select reads these properties by name, so the names must stay the same on both sides; a
    // misspelt flag would read as undefined there and count as off.
    QJSValue chosen = m_engine.newObject();
    chosen.setProperty(QStringLiteral("grep"), StringArray(m_engine, selection.grep));
    chosen.setProperty(QStringLiteral("grepInvert"), StringArray(m_engine, selection.grepInvert));
    // An empty list means no restriction by title, as select then keeps null. A list may hold
    // titles of single tests or the bare name of a script, and the latter lets each test of that
    // script past the title check.
    chosen.setProperty(QStringLiteral("titles"), StringArray(m_engine, selection.titles));
    chosen.setProperty(QStringLiteral("onlyTests"), selection.onlyTests);
    chosen.setProperty(QStringLiteral("forbidOnly"), selection.forbidOnly);
    chosen.setProperty(QStringLiteral("listing"), selection.listing);
    // call returns what the function threw, so a bad expression arrives here as an Error value.
    // Its message alone is passed on, as it already names the option: for the pattern ( it begins
    // "--grep: '(' is not a regular expression".
    const QJSValue result = m_select.call({chosen});
    if (result.isError())
        throw std::runtime_error(result.property(QStringLiteral("message")).toString().toStdString());
}

// Answers for a script's own test case, which is matched by the script's name alone, with no test
// name after it. scriptName should be spelled like the fileName given to RunScript, since the same
// titles are compared with both. When the run is limited to test.only tests the answer is false,
// because such a case cannot be declared that way.
bool ScriptEnvironment::Selected(const QString& scriptName)
{
    return m_selected.call({scriptName}).toBool();
}

// Ends in one of four ways: run to the end with no rejection left over, run to the end with an
// unhandled rejection, cut short in the middle of a construct, or stopped by another throw or
// parse error. Only the first sets completed.
ScriptEnvironment::Outcome ScriptEnvironment::RunScript(const QString& code, const QString& fileName)
{
    const QString token = CompletionToken();
    // Has to be set before the code runs, as endTest cuts a failing test's code frame out of it
    // while the script is still going.
    m_bridge.SetSource(code);
    // Forgets the test names of the previous script, so that the same name in two scripts is no
    // duplicate, and makes fileName the first part of the titles the selection is compared with.
    m_begin.call({fileName});
    // The line feed keeps a comment on the script's last line from swallowing the token, and the
    // semicolon keeps an unfinished expression from taking it in: after "x +" the parser stops at
    // the semicolon instead of adding the token to x. Nothing is put ahead of the code, so its
    // line numbers stay its own.
    const QJSValue result = m_engine.evaluate(code + "\n;\"" + token + "\";\n", fileName);
    Outcome outcome;
    // isString comes first, so a thrown object is not converted to text here, which could run code
    // of the script.
    if (result.isString() && result.toString() == token) {
        // A promise rejected with nothing to handle it fails the script, once the reactions
        // queued by its end have run: one handled by then has not failed.
        RunPendingJobs();
        // This only attaches reactions to the promises that have had none. The engine queues them,
        // so count is still 0 in the object just returned.
        const QJSValue rejected = m_unhandled.call();
        // Runs the reactions attached by the call above, which fill in count and first on that
        // same object. Without this second round a rejection would go unnoticed and the script
        // would pass.
        RunPendingJobs();
        const int count = rejected.property(QStringLiteral("count")).toInt();
        if (count == 0) {
            outcome.completed = true;
            return outcome;
        }
        const QJSValue reason = rejected.property(QStringLiteral("first"));
        outcome.message = "a promise was rejected and never handled: " + DescribeReason(reason, m_bridge);
        // With three unhandled rejections the first is described and the text ends in " (and 2
        // more)".
        if (count > 1)
            outcome.message += QStringLiteral(" (and %1 more)").arg(count - 1);
        outcome.line = reason.isError() ? ScriptLine(reason) : 0;
        return outcome;
    }
    // A script cut short (an open block or comment at its end) fails to parse in the appended
    // lines, with a message about those. Parsed again inside a block that never runs, on the
    // same lines, it lets the parser speak of the script's own text; nothing of it runs, even
    // when what the script threw only looks like such an error.
    if (IsSyntaxError(result) && LineNumberProperty(result) > LineCount(code)) {
        const QJSValue unrun = m_engine.evaluate("if (0) {" + code + "}", fileName);
        if (IsSyntaxError(unrun))
            return FailureOutcome(unrun, m_bridge);
    }
    // Reached by an uncaught throw, by a parse error in the script's own lines, and also when the
    // code did parse inside the block; the first result then stands as what the script threw.
    return FailureOutcome(result, m_bridge);
}

// Runs one piece of interactive input; with firstLine 4, three line feeds go ahead of it, with 1
// or less none. Unlike RunScript it does not call m_begin, so test names used in earlier input
// still count as used, and it neither runs queued promise reactions nor looks for unhandled
// rejections.
ScriptEnvironment::Outcome ScriptEnvironment::RunLine(const QString& code, int firstLine)
{
    // Eval code counts its lines from 1; as many line feeds ahead as lines came before make every
    // frame of it, also of a function an earlier piece defined, name the input's own line.
    const QJSValue verdict = m_evaluate.call({QString(firstLine > 1 ? firstLine - 1 : 0, '\n') + code});
    // Success is read from the verdict and not from the value's type, since input may well
    // evaluate to an Error object without having thrown it.
    if (verdict.property(QStringLiteral("completed")).toBool()) {
        Outcome outcome;
        outcome.completed = true;
        // Handed on as an engine value, not as text; Show turns it into what is displayed.
        outcome.value = verdict.property(QStringLiteral("value"));
        return outcome;
    }
    return FailureOutcome(verdict.property(QStringLiteral("value")), m_bridge);
}

// Tells whether input should go on being read before it is run. The line feed ahead of the closing
// brace keeps a line comment at the end of the code from hiding that brace. Code that parses, or
// is wrong in its own lines, gives false, so the caller can pass it to RunLine and show the real
// error.
bool ScriptEnvironment::NeedsMoreLines(const QString& code)
{
    // Inside a block that never runs, the text parses as it would alone but nothing of it runs.
    // A parse that fails on the block's closing line ran out of input: more lines may complete it.
    const QJSValue verdict = m_evaluate.call({"if (0) {\n" + code + "\n}"});
    // This is an error only when completed is false; otherwise it is the value of the block, and
    // the first condition below rules it out.
    const QJSValue error = verdict.property(QStringLiteral("value"));
    return !verdict.property(QStringLiteral("completed")).toBool() && IsSyntaxError(error) &&
           ScriptLine(error) >= LineCount(code) + 2;
}

// The text a is shown with its quotes and an array as JSON, while a number or an object goes
// through String(). If that conversion throws, call returns the error and its text is what gets
// shown.
QString ScriptEnvironment::Show(const QJSValue& value)
{
    return m_show.call({value}).toString();
}

// Gives the same verdict as the constructor's check but needs no engine, so a namespace can be
// turned down before one is started. An empty text means the name is free as far as the fixed
// lists know.
QString ReservedGlobalCause(const QString& scriptNamespace)
{
    return CauseOfReserved(scriptNamespace, EngineGlobals.contains(scriptNamespace));
}

} // namespace KovaScript
