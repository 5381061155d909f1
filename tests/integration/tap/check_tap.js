// Reads what `kova-script --reporter tap` writes with a TAP reader (the pinned tap-parser), for a
// suite with a pass, a failure with a multi-line message, a script's own error and an escaped
// name, both on standard output and in a file; exits non-zero with a reason when it does not read
// as written.
//
//   node check_tap.js KOVA_SCRIPT REFERENCE_DIR
'use strict';
const assert = require('assert');
const childProcess = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const [kovaScript, referenceDir] = process.argv.slice(2);
const { Parser } = require(path.join(referenceDir, 'node_modules', 'tap-parser'));

function parse(text) {
    const asserts = [];
    const parser = new Parser();
    parser.on('assert', (point) => asserts.push(point));
    let summary;
    parser.on('complete', (result) => { summary = result; });
    parser.end(text);
    return { asserts, summary };
}

function check(text, where) {
    const { asserts, summary } = parse(text);
    assert.ok(summary, `${where}: the reader never completed`);
    assert.deepStrictEqual(summary.plan.start, 1, where);
    assert.deepStrictEqual(summary.plan.end, 4, where);
    assert.deepStrictEqual([summary.count, summary.pass, summary.fail, summary.skip], [4, 2, 2, 0], where);
    assert.deepStrictEqual(summary.failures.filter((failure) => failure.tapError), [], `${where}: ${text}`);
    assert.deepStrictEqual(asserts.map((point) => [point.id, point.ok, point.name]), [
        [1, true, 'a.js \u203a draws'],
        [2, false, 'a.js \u203a counts'],
        [3, true, 'a.js \u203a 50% #1'],
        [4, false, 'b.js'],
    ], where);
    assert.deepStrictEqual(asserts[1].diag,
        { message: 'Expected 4 new Bodies, got 3\nExpected 0 new Faces, got 6', type: 'failure' }, where);
    assert.deepStrictEqual(asserts[3].diag,
        { message: 'ReferenceError: nope is not defined (b.js:2)', type: 'failure' }, where);
}

const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'kova-tap-'));
try {
    fs.writeFileSync(path.join(folder, 'a.js'),
        "test('draws', function () {});\n" +
        "test('counts', function () { throw new Error('Expected 4 new Bodies, got 3\\nExpected 0 new Faces, got 6'); });\n" +
        "test('50% #1', function () {});\n");
    fs.writeFileSync(path.join(folder, 'b.js'), "print('# not a test line');\nnope();\n");
    const run = (args) => childProcess.spawnSync(kovaScript, args, { cwd: folder, encoding: 'utf8' });

    const shown = run(['--reporter', 'tap', '-j', '2', 'a.js', 'b.js']);
    assert.strictEqual(shown.status, 1, shown.stderr);
    check(shown.stdout, 'standard output');

    const written = run(['--in-process', '--reporter', 'tap=results.tap', 'a.js', 'b.js']);
    assert.strictEqual(written.status, 1, written.stderr);
    const text = fs.readFileSync(path.join(folder, 'results.tap'), 'utf8');
    check(text, 'results.tap');
    assert.strictEqual(text, shown.stdout, 'the file and standard output differ');
    console.log('TAP read as written: 4 test points, 2 passed, 2 failed');
} finally {
    fs.rmSync(folder, { recursive: true, force: true });
}
