// A test whose function returns a promise ends when the promise settles: a rejection, or a check
// that fails in a reaction, fails it; a promise that can never settle fails it too. Before, every
// such test passed, whatever its promise did. A promise rejected with nothing to handle it by the
// script's end fails the script, wherever it was made; before, it passed silently.

#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

namespace {

// One script holds five tests, and its whole output is compared, so order, wording and source
// excerpts all count. The expected text is shared by both ways of running, which makes the test
// also a check that workers and a single process report alike.
TEST(PromiseTests, ATestEndsWhenItsPromiseSettles)
{
    ScratchDir scratch;
    scratch.Write("async.js",
                  "test('rejects', function () { return Promise.reject(new Error('rejected')); });\n"
                  "test('resolves', function () { return Promise.resolve(1).then(function () { print('then'); }); });\n"
                  "test('fails in a reaction', function () {\n"
                  "    return Promise.resolve().then(function () { Debug.CheckRendererReport(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });\n"
                  "});\n"
                  "test('never settles', function () { return new Promise(function () {}); });\n"
                  "test('a thenable of its own', function () { return {then: function (ok, no) { no('its reason'); }}; });\n"
                  "print('after');\n");
    // The empty list adds no option and so takes the default path through workers; the other stays
    // in one process.
    for (const QStringList& way : {QStringList{}, QStringList{"--in-process"}}) {
        // The default way joins to an empty trace, so a failure showing no option belongs to it.
        SCOPED_TRACE(way.join(' ').toStdString());
        const KovaRun run = RunKova(way + QStringList{"async.js"}, QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 1) << run.err;
        // The order shows that each test is finished before the script goes on: 'then' is printed
        // ahead of the verdict of its own test, and 'after' follows all five. The thenable rejects
        // with a plain string, which carries no position, so its line has neither a line number
        // nor an excerpt, while the promise that never settles is placed at its test's line.
        // Durations vary from run to run, so they are taken out and only '(ms)' is compared.
        EXPECT_EQ(WithoutDurations(run.out),
                  "not ok - async.js:1 \u203a rejects: rejected\n"
                  "    > 1 | test('rejects', function () { return Promise.reject(new Error('rejected')); });\n"
                  "      2 | test('resolves', function () { return Promise.resolve(1).then(function () { print('then'); }); });\n"
                  "then\n"
                  "ok - async.js \u203a resolves (ms)\n"
                  "not ok - async.js:4 \u203a fails in a reaction: Expected 9 new Bodies, got 0\n"
                  "      3 | test('fails in a reaction', function () {\n"
                  "    > 4 |     return Promise.resolve().then(function () { Debug.CheckRendererReport(9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0); });\n"
                  "      5 | });\n"
                  "not ok - async.js:6 \u203a never settles: the test's promise never settled\n"
                  "      5 | });\n"
                  "    > 6 | test('never settles', function () { return new Promise(function () {}); });\n"
                  "      7 | test('a thenable of its own', function () { return {then: function (ok, no) { no('its reason'); }}; });\n"
                  "not ok - async.js \u203a a thenable of its own: its reason\n"
                  "after\n"
                  "1 passed, 4 failed\n"
                  "FAILED async.js:1 \u203a rejects: rejected\n"
                  "FAILED async.js:4 \u203a fails in a reaction: Expected 9 new Bodies, got 0\n"
                  "FAILED async.js:6 \u203a never settles: the test's promise never settled\n"
                  "FAILED async.js \u203a a thenable of its own: its reason\n");
    }
}

// One script and the failures it must end with; the expected exit code is derived from the
// failures, not stored.
struct RejectionCase {
    const char* name;
    const char* script;     // written as s.js
    const char* failed;     // the FAILED lines, each ending in a line feed; empty when it passes
};

// A rejection nobody handles is charged to the script, as 'FAILED s.js:' with the place in
// brackets at the end, whereas one returned by a test is charged to that test. The place has a
// line number when an error was thrown or made, and only the file name when the reason is a plain
// value such as 1 or 'no'. Two unhandled rejections give a single line, naming the first and
// counting the rest.
const RejectionCase RejectionCases[] = {
    {"at the top level", "print('a');\nPromise.reject(new Error('x'));\n",
     "FAILED s.js: a promise was rejected and never handled: Error: x (s.js:2)\n"},
    {"in a test that returns nothing", "test('t', function () { new Promise(function (_, no) { no(1); }); });\n",
     "FAILED s.js: a promise was rejected and never handled: 1 (s.js)\n"},
    {"at the end of a then chain",
     "Promise.resolve(1).then(function (v) { return v + 1; })\n"
     "    .then(function () { throw new TypeError('late'); });\n",
     "FAILED s.js: a promise was rejected and never handled: TypeError: late (s.js:2)\n"},
    {"passed on by a reaction to fulfilment only", "Promise.reject('no').then(function () {});\n",
     "FAILED s.js: a promise was rejected and never handled: no (s.js)\n"},
    {"by an executor that throws", "new Promise(function () { throw new Error('in the executor'); });\n",
     "FAILED s.js: a promise was rejected and never handled: Error: in the executor (s.js:1)\n"},
    {"by a missing command in a reaction", "Promise.resolve().then(function () { Debug.Nope(); });\n",
     "FAILED s.js: a promise was rejected and never handled: Debug has no command 'Nope' (s.js:1)\n"},
    {"made by a subclass", "class Later extends Promise {}\nLater.reject(new Error('sub'));\n",
     "FAILED s.js: a promise was rejected and never handled: Error: sub (s.js:2)\n"},
    {"several, the first named", "Promise.reject(new Error('first'));\nPromise.reject(new Error('second'));\n",
     "FAILED s.js: a promise was rejected and never handled: Error: first (and 1 more) (s.js:1)\n"},
    {"whatever the script made of then and the constructor",
     "Promise.reject(new Error('x'));\n"
     "Promise.prototype.then = function () { return this; };\n"
     "Promise.prototype.constructor = function () {};\n",
     "FAILED s.js: a promise was rejected and never handled: Error: x (s.js:1)\n"},
    // A test's promise is handled by the test: its rejection fails the test alone.
    {"returned by a test", "test('t', function () { return Promise.reject(new Error('in the test')); });\n",
     "FAILED s.js:1 \u203a t: in the test\n"},
    {"handled later in the script", "var p = Promise.reject(new Error('x'));\nprint('between');\np.catch(function () {});\n",
     ""},
    {"handled in a later reaction",
     "var p = Promise.reject(2);\nPromise.resolve().then(function () { p.catch(function () {}); });\nprint('end');\n",
     ""},
    {"handled through Promise.all and through resolving with it",
     "Promise.all([Promise.reject(4), 5]).catch(function () {});\n"
     "new Promise(function (resolve) { resolve(Promise.reject(5)); }).catch(function () {});\nprint('end');\n", ""},
    {"never settled", "new Promise(function () {});\nprint('end');\n", ""},
    {"promises still are what they were",
     "var p = Promise.resolve(1);\n"
     "if (!(p instanceof Promise) || p.constructor !== Promise || Promise.name !== 'Promise' ||\n"
     "    !(p.then(function () {}) instanceof Promise) || Object.keys(p).length !== 0)\n"
     "    throw new Error('changed');\n"
     "try { Promise(function () {}); throw new Error('called'); } catch (error) {\n"
     "    if (!(error instanceof TypeError)) throw error; }\n"
     "print('end');\n", ""},
};

// Only the FAILED lines and the exit code are compared, so the scripts may print freely and
// verdict lines and totals need no upkeep here.
TEST(PromiseTests, APromiseRejectedAndNeverHandledFailsTheScript)
{
    for (const RejectionCase& row : RejectionCases) {
        // Each row gets a folder of its own, and both ways run the same s.js in it.
        ScratchDir scratch;
        scratch.Write("s.js", row.script);
        for (const QStringList& way : {QStringList{}, QStringList{"--in-process"}}) {
            // The name is made a std::string first because two C strings cannot be joined with +.
            SCOPED_TRACE(std::string(row.name) + " " + way.join(' ').toStdString());
            const KovaRun run = RunKova(way + QStringList{"s.js"}, QByteArray(), scratch.Path("."));
            // An empty expectation means exit code 0. The row 'never settled' is one: a pending
            // promise fails a test that returns it, but not a script that merely makes it.
            const bool passes = std::string(row.failed).empty();
            EXPECT_EQ(run.exitCode, passes ? 0 : 1) << run.out << run.err;
            std::string failed;
            for (const QString& line : Lines(run.out)) {
                // Other output, such as the 'a' printed by the first row, is dropped here; the
                // line feed lost in splitting is put back to match the table.
                if (line.startsWith("FAILED "))
                    failed += line.toStdString() + "\n";
            }
            // Comparing the joined text also catches a failure too many: in the row whose test
            // returns nothing, a second line blaming the test itself would not match.
            EXPECT_EQ(failed, row.failed) << run.out;
        }
    }
}

} // namespace
