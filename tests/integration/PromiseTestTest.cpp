// A test whose function returns a promise ends when the promise settles: a rejection, or a check
// that fails in a reaction, fails it; a promise that can never settle fails it too. Before, every
// such test passed, whatever its promise did.

#include "KovaScriptProcess.h"

#include <gtest/gtest.h>

namespace {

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
    for (const QStringList& way : {QStringList{}, QStringList{"--in-process"}}) {
        SCOPED_TRACE(way.join(' ').toStdString());
        const KovaRun run = RunKova(way + QStringList{"async.js"}, QByteArray(), scratch.Path("."));
        EXPECT_EQ(run.exitCode, 1) << run.err;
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

} // namespace
