#!/usr/bin/env python3
"""What kova-script shows and writes, held to recorded bytes.

Runs each case below in a scratch folder, with its scripts written there and named by relative
paths, and compares standard output, standard error and the JUnit file with the files recorded
in expected/. Figures that differ from run to run (times, frames per second) are masked first.

    check_output.py KOVA_SCRIPT DEBUG_PLUGIN FAULT_PLUGIN SOURCE_ROOT [--record] [--skip CASE]... [CASE...]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXPECTED = os.path.join(HERE, "expected")

SUITE = {
    "pass.js": "print('starting');\n"
               "test('draws', function () { Viewer.Display(); });\n"
               "test('prints', function () { print('inside'); print('two\\nlines'); });\n"
               "test('command prints', function () { Debug.SetRendererReportMode(true); Viewer.Display();"
               " Debug.GetRendererReport(); });\n",
    "fail.js": "test('mismatch', function () { Debug.SetRendererReportMode(true); Debug.ClearRenderReport();"
               " Viewer.Display(); Debug.CheckRendererReport(9,0,0,0,0,0,0,0,0,0,0,0); });\n"
               "test('thrown string', function () { throw 'plain'; });\n"
               "test('type error', function () { null.x(); });\n"
               "test('fine after', function () {});\n",
    "outside.js": "print('before the throw');\nthrow new Error('outside any test');\n",
    "syntax.js": "test('never', function () {});\nvar = ;\n",
    "plain.js": "print('a script without tests');\n",
    "nested.js": "test('outer', function () { test('inner', function () { throw new Error('deep'); }); });\n",
}

FAULTS = {
    "before.js": "test('before', function () { print('b'); });\n",
    "crash.js": "test('fine', function () {});\ntest('goes wrong', function () { print('entered'); Fault.Crash(); });\n"
                "test('never runs', function () {});\n",
    "exit.js": "test('exits', function () { Fault.Exit(7); });\n",
    "hang.js": "test('hangs', function () { Fault.Sleep(600000); });\n",
    "after.js": "test('after', function () { print('a'); });\n",
}

FLAKY = {
    "flaky.js": "var marker = 'marker.xml';\n"
                "print('attempt');\n"
                "test('steady', function () {});\n"
                "test('first run fails', function () {\n"
                "    var exists = true;\n"
                "    try { Debug.CompareSceneGraphReport(marker, marker); } catch (error) { exists = false; }\n"
                "    if (!exists) { Debug.GetSceneGraphReport(marker); throw new Error('no marker yet'); }\n"
                "});\n",
    "always.js": "print('try');\ntest('always', function () { throw new Error('no'); });\n",
}

SNAPSHOTS = {
    "snap.js": "test('first frame', function () { Debug.SetRendererReportMode(true); Viewer.Display();"
               " snapshot.counts('first-frame'); });\n"
               "test('bodies', function () { snapshot.value('bodies', Viewer.BodyIds()); });\n"
               "test('tree', function () { snapshot.sceneGraph('tree'); });\n"
               "test('front', function () { snapshot.image('front'); });\n"
               "snapshot.value('outside', {a: 1});\n",
}

SUITE_NAMES = ["pass.js", "fail.js", "outside.js", "syntax.js", "plain.js", "nested.js"]

# name, files, [arguments], stdin; arguments may name {debug} and {fault}; each run keeps going in
# the same folder, so that a later step sees what an earlier one wrote.
CASES = [
    ("suite", SUITE, [["--junit", "suite.xml"] + SUITE_NAMES]),
    ("suite-jobs", SUITE, [["-j", "3", "--junit", "suite.xml"] + SUITE_NAMES]),
    ("suite-in-process", SUITE, [["--in-process", "--junit", "suite.xml"] + SUITE_NAMES]),
    ("code", {}, [["-e", "print(1); test('t', function () {});", "-e", "throw new Error('e')", "--junit", "suite.xml"]]),
    ("interactive", {}, [["-i", "--junit", "suite.xml"]], "var a = 2;\na * 3\ntest('i', function () { throw new Error('x'); });\n'x'\n"),
    ("faults", FAULTS, [["--plugin", "{debug}", "--plugin", "{fault}", "-j", "2", "--timeout", "8", "--junit", "suite.xml",
                         "before.js", "crash.js", "exit.js", "hang.js", "after.js"]]),
    ("retries", FLAKY, [["--plugin", "{debug}", "--plugin", "{fault}", "--retries", "2", "--junit", "suite.xml",
                         "flaky.js", "always.js"]]),
    ("snapshots", SNAPSHOTS, [["--junit", "first.xml", "snap.js"],
                              ["-u", "--junit", "update.xml", "snap.js"],
                              ["--junit", "again.xml", "snap.js"],
                              ["--in-process", "--junit", "in-process.xml", "snap.js"]]),
    ("shard", SUITE, [["--shard", "2/3", "--junit", "suite.xml"] + SUITE_NAMES, ["--shard", "5/5", "-e", "print(1)"]]),
    ("start-failure", {"s.js": "print(1);\n"}, [["--scene", "missing.obj", "--junit", "suite.xml", "s.js"]]),
    ("tour", {}, [["{tour}"]]),
    # The regression example as it stands, then against the scene it was not recorded on.
    ("regression", {}, [["--scene", "bracket.obj", "--junit", "suite.xml", "--html", "report", "check.js"],
                        ["--scene", "bracket-long-pin.obj", "--junit", "changed.xml", "check.js"]]),
]

# Cases run with several workers: each script's output shows as it ends, so the order of the
# scripts' blocks varies; their lines are compared sorted.
UNORDERED_OUTPUT = {"suite-jobs", "faults"}

MASKS = [
    (re.compile(r'(time|timestamp)="[^"]*"'), r'\1="T"'),
    (re.compile(r"\(\d+ ms"), "(N ms"),
    (re.compile(r"\d+\.\d+"), "N.N"),
    # A figure's width varies with the figure ("Draw =  1.25", "Draw = 12.50").
    (re.compile(r" +N\.N"), " N.N"),
    (re.compile(r"(hostname)=\"[^\"]*\""), r'\1="H"'),
]


def masked(text):
    for pattern, replacement in MASKS:
        text = pattern.sub(replacement, text)
    return text


# kova-script as the recordings ran it, whatever options the caller's environment adds.
environment = {name: value for name, value in os.environ.items() if name != "KOVA_SCRIPT_OPTIONS"}


def run_case(kova, debug, fault, source, name, files, steps, stdin):
    folder = tempfile.mkdtemp(prefix="kova-output-")
    try:
        for file_name, code in files.items():
            with open(os.path.join(folder, file_name), "w") as out:
                out.write(code)
        shutil.copy(os.path.join(source, "examples", "tour.js"), os.path.join(folder, "tour.js"))
        if name == "regression":
            regression = os.path.join(source, "examples", "regression")
            for entry in ("check.js", "bracket.obj", "bracket-long-pin.obj"):
                shutil.copy(os.path.join(regression, entry), os.path.join(folder, entry))
            shutil.copytree(os.path.join(regression, "check.js.snapshots"), os.path.join(folder, "check.js.snapshots"))
        produced = {}
        for index, arguments in enumerate(steps):
            arguments = [a.replace("{debug}", debug).replace("{fault}", fault).replace("{tour}", "tour.js")
                         for a in arguments]
            done = subprocess.run([kova] + arguments, cwd=folder, input=stdin.encode() if stdin else b"",
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300, env=environment)
            produced["%s.%d.out" % (name, index)] = done.stdout.decode("utf-8", "replace")
            produced["%s.%d.err" % (name, index)] = done.stderr.decode("utf-8", "replace")
            produced["%s.%d.status" % (name, index)] = "%d\n" % done.returncode
        for file_name in sorted(os.listdir(folder)):
            if file_name.endswith(".xml") and file_name not in files and not file_name.startswith("marker"):
                with open(os.path.join(folder, file_name), encoding="utf-8", errors="replace") as report:
                    produced["%s.%s" % (name, file_name)] = report.read()
        produced = {key: masked(value) for key, value in produced.items()}
        if name in UNORDERED_OUTPUT:
            for key in produced:
                if key.endswith(".out"):
                    produced[key] = "".join(sorted(produced[key].splitlines(True)))
        return produced
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    kova, debug, fault, source = (os.path.abspath(a) for a in sys.argv[1:5])
    rest = sys.argv[5:]
    record = "--record" in rest
    skipped = [rest[i + 1] for i, a in enumerate(rest[:-1]) if a == "--skip"]
    only = [a for i, a in enumerate(rest) if not a.startswith("--") and (i == 0 or rest[i - 1] != "--skip")]
    failures = 0
    for case in CASES:
        name, files, steps = case[:3]
        if (only and name not in only) or name in skipped:
            continue
        stdin = case[3] if len(case) > 3 else ""
        produced = run_case(kova, debug, fault, source, name, files, steps, stdin)
        if record:
            os.makedirs(EXPECTED, exist_ok=True)
            for key, value in produced.items():
                with open(os.path.join(EXPECTED, key), "w") as out:
                    out.write(value)
            continue
        expected_keys = sorted(k for k in os.listdir(EXPECTED) if k.startswith(name + "."))
        for key in sorted(set(expected_keys) | set(produced)):
            path = os.path.join(EXPECTED, key)
            want = masked(open(path).read()) if os.path.exists(path) else None
            got = produced.get(key)
            if want == got:
                print("ok - %s" % key)
                continue
            failures += 1
            print("not ok - %s" % key)
            if want is None or got is None:
                print("  %s" % ("not recorded" if want is None else "not produced"))
            else:
                import difflib
                for line in difflib.unified_diff(want.splitlines(), got.splitlines(), "expected", "produced", lineterm=""):
                    print("  " + line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
