#!/usr/bin/env python3
"""kova_add_script_tests and kova_discover_script_tests: the tests they add (as CTest lists
them), the calls they refuse, and, with the real kova-script, what CTest runs of them.

usage: check_script_tests_function.py SOURCE_DIR SCRATCH_DIR KOVA_SCRIPT PLUGIN
"""
import json
import os
import shutil
import subprocess
import sys
import xml.etree.ElementTree

source_dir, scratch, kova_script, plugin = sys.argv[1:5]
project = os.path.join(source_dir, "tests", "install", "script_tests_function")
failures = []


def configure(case, source=project, *settings):
    build = os.path.join(scratch, case)
    shutil.rmtree(build, ignore_errors=True)
    result = subprocess.run(["cmake", "-S", source, "-B", build, "-DKOVA_SOURCE_DIR=" + source_dir,
                             "-DKOVA_CASE=" + case, *settings], capture_output=True, text=True)
    return build, result


def listed_tests(case):
    build, result = configure(case)
    if result.returncode != 0:
        failures.append(f"{case}: configure failed:\n{result.stderr}")
        return {}
    listing = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                             capture_output=True, text=True, check=True)
    tests = {}
    for test in json.loads(listing.stdout)["tests"]:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        tests[test["name"]] = (test["command"], properties)
    return tests


def expect(case, what, actual, expected):
    if actual != expected:
        failures.append(f"{case}: {what}: expected {expected!r}, got {actual!r}")


# Every option, with relative paths taken from the source folder (the working directory from the
# build folder).
tests = listed_tests("full")
expect("full", "names", sorted(tests), ["suite.a", "suite.sub/b", "suite.tour"])
build = os.path.join(scratch, "full")
for name, script in [("suite.a", "a.js"), ("suite.sub/b", "sub/b.js"), ("suite.tour", None)]:
    if name not in tests:
        continue
    command, properties = tests[name]
    expect("full", name + " command", command, [
        os.path.join(build, "bin", "kova-script"),
        "--scene", os.path.join(project, "part.obj"),
        "--plugin", "/opt/kova/lib/kova/plugins/libKovaDebugScriptStrongCommands.so",
        "--plugin", os.path.join(project, "plugins/libKovaMine.so"),
        "--timeout", "5",
        # Results paths start from the source folder; a script elsewhere is named by its file
        # name, and its results too.
        "--root", project if script else os.path.join(source_dir, "examples"), "--keep-other-results",
        "--retries", "2", "--grep=a b",
        os.path.join(project, script) if script else os.path.join(source_dir, "examples", "tour.js")])
    expect("full", name + " timeout", properties.get("TIMEOUT"), 65)
    expect("full", name + " labels", sorted(properties.get("LABELS", [])), ["cad", "fast"])
    expect("full", name + " working directory", properties.get("WORKING_DIRECTORY"), os.path.join(build, "runs"))

# No options: kova-script alone on the script, CTest's own timeout, the build folder.
tests = listed_tests("plain")
expect("plain", "names", sorted(tests), ["a"])
if "a" in tests:
    command, properties = tests["a"]
    expect("plain", "command", command, [os.path.join(scratch, "plain", "bin", "kova-script"),
                                         "--root", project, "--keep-other-results", os.path.join(project, "a.js")])
    expect("plain", "timeout", properties.get("TIMEOUT"), None)
    expect("plain", "labels", properties.get("LABELS"), None)
    expect("plain", "working directory", properties.get("WORKING_DIRECTORY"), os.path.join(scratch, "plain"))

# Calls it refuses, each with a message that says what is wrong.
refusals = [
    ("duplicate", "a test named 'a' exists already"),
    ("bad-timeout", "TIMEOUT expects a whole number of seconds above 0, got '1.5'"),
    ("zero-timeout", "TIMEOUT expects a whole number of seconds above 0, got '0'"),
    ("no-scripts", "no SCRIPTS given"),
    ("unknown", "there is no script 'SCENES'"),
    ("missing-script", "there is no script 'sub/missing.js' (looked for " + os.path.join(project, "sub/missing.js") + ")"),
    ("missing-value", "no value given for SCENE"),
    ("no-runner", "call find_package(KovaScript) first"),
    ("discover-no-runner", "kova_discover_script_tests: there is no KovaScript::kova-script target"),
    ("bad-discovery-timeout", "DISCOVERY_TIMEOUT expects a whole number of seconds above 0, got 'soon'"),
    ("discover-unknown", "kova_discover_script_tests: there is no script 'ARG'"),
]
for case, message in refusals:
    _, result = configure(case)
    # CMake wraps long messages; compare without line breaks.
    output = " ".join(result.stderr.split())
    if result.returncode == 0 or message not in output:
        failures.append(f"{case}: expected a configure error with {message!r}, got status "
                        f"{result.returncode}:\n{result.stderr}")

# Added to another project with add_subdirectory: the function and the targets, none of the
# project's own tests (and no GoogleTest needed for them).
build = os.path.join(scratch, "subproject")
shutil.rmtree(build, ignore_errors=True)
result = subprocess.run(["cmake", "-S", os.path.join(source_dir, "tests", "install", "subproject"), "-B", build,
                         "-DKOVA_SOURCE_DIR=" + source_dir], capture_output=True, text=True)
if result.returncode != 0:
    failures.append(f"subproject: configure failed:\n{result.stdout}\n{result.stderr}")
else:
    listing = subprocess.run(["ctest", "--test-dir", build, "-N"], capture_output=True, text=True, check=True)
    names = [line.split(": ", 1)[1].strip() for line in listing.stdout.splitlines() if "Test #" in line or "Test  #" in line]
    expect("subproject", "tests", names, ["parent.tour"])


# With the real kova-script, on a copy of the project (the baselines it records go beside the
# scripts), built out of its source: the tests found, what ctest runs and what it writes.
source = os.path.join(scratch, "run-source")
shutil.rmtree(source, ignore_errors=True)
shutil.copytree(project, source)
build, result = configure("run", source, "-DKOVA_SCRIPT=" + kova_script, "-DKOVA_PLUGIN=" + plugin)
parts = "found.checks/parts \u203a "
odd = "holds [1] (a+b)? ^$ {2} | x.y * \\ /"
found = [parts + title for title in (odd, "fails", "records", "records twice", "waits for a fix")]
# One test for each project of the config file.
sized = ["projects.projects/sized [small] \u203a draws", "projects.projects/sized [wide] \u203a draws"]
found_all = found + sized + ["found.checks/plain", "whole.whole/values"]


def ctest(*arguments, environment=None):
    env = {name: value for name, value in os.environ.items() if name != "KOVA_SCRIPT_OPTIONS"}
    env.update(environment or {})
    return subprocess.run(["ctest", "--test-dir", build, *arguments], capture_output=True, text=True, env=env)


def junit_cases(path):
    cases = {}
    for case in xml.etree.ElementTree.parse(path).getroot().iter("testcase"):
        cases[case.get("name")] = (case.get("status"), case.find("failure") is not None, case.findtext("system-out") or "")
    return cases


def run_listing():
    listing = ctest("--show-only=json-v1")
    return {test["name"]: test.get("command") for test in json.loads(listing.stdout)["tests"]} if listing.returncode == 0 else {}


if result.returncode != 0:
    failures.append(f"run: configure failed:\n{result.stderr}")
else:
    # Until the build has listed the tests, one test says so.
    expect("run", "tests before the build", sorted(run_listing()),
           ["found.NOT_BUILT", "projects.NOT_BUILT", "whole.whole/values"])
    built = subprocess.run(["cmake", "--build", build], capture_output=True, text=True)
    if built.returncode != 0:
        failures.append(f"run: build failed:\n{built.stdout}\n{built.stderr}")
    commands = run_listing()
    expect("run", "tests found", sorted(commands), sorted(found_all))
    # ARGS come before the script, after the root; a found test adds -g with its exact title.
    expect("run", "ARGS", commands.get("whole.whole/values"),
           [kova_script, "--plugin", plugin, "--root", source, "--keep-other-results", "--output", "custom", "--retries", "2",
            os.path.join(source, "whole/values.js")])
    script = os.path.join(source, "checks/parts.js")
    expect("run", "a found test's command", commands.get(parts + "records"),
           [kova_script, "--plugin", plugin, "--root", source, "--keep-other-results", "--size", "320x240",
            "-g", "^" + script.replace("/", "\\/").replace(".", "\\.") + " \u203a records$", script])

    # A project's test runs that project alone, and only that test of it.
    sized_script = os.path.join(source, "projects/sized.js")
    expect("run", "a project's test's command", commands.get(sized[1]),
           [kova_script, "--plugin", plugin, "--root", source, "--keep-other-results",
            "--config", os.path.join(source, "projects/kova.config.json"), "--project", "wide",
            "-g", "^\\[wide\\] " + sized_script.replace("/", "\\/").replace(".", "\\.") + " \u203a draws$",
            sized_script])
    recorded = ctest("-R", "^projects\\.", environment={"KOVA_SCRIPT_OPTIONS": "-u"})
    expect("run", "the projects' tests record", recorded.returncode, 0)
    snapshots = os.path.join(source, "projects/sized.js.snapshots")
    expect("run", "one baseline of the projects' (no {project} in the template)",
           sorted(os.listdir(snapshots)) if os.path.isdir(snapshots) else None, ["front.png"])
    # The projects draw at their own sizes: the baseline one recorded fails the other.
    wide = ctest("-R", "wide")
    small = ctest("-R", "small")
    expect("run", "each project at its own size", (small.returncode == 0) != (wide.returncode == 0), True)

    # -R picks one test ("records twice" is not "records"); its results land under the path
    # relative to the source folder.
    one = ctest("-R", "records$", "--output-junit", os.path.join(build, "one.xml"))
    cases = junit_cases(os.path.join(build, "one.xml"))
    expect("run", "tests run by -R", sorted(cases), [parts + "records"])
    expect("run", "a missing baseline fails", one.returncode != 0, True)
    expect("run", "results folder", sorted(os.listdir(os.path.join(build, "kova-results", "checks", "parts.js")))
           if os.path.isdir(os.path.join(build, "kova-results", "checks", "parts.js")) else None,
           ["shape-actual.json", "shape-actual.json.baseline"])
    # Beside the actual, where its baseline goes relative to the root, for kova-script accept.
    record = os.path.join(build, "kova-results", "checks", "parts.js", "shape-actual.json.baseline")
    expect("run", "baseline record", open(record).read() if os.path.exists(record) else None,
           '{"baseline":"checks/parts.js.snapshots/shape.json","script":"checks/parts.js"}\n')

    # KOVA_SCRIPT_OPTIONS reaches the runs ctest starts: -u records the baseline, and then the
    # test passes without it.
    recorded = ctest("-R", "records$", environment={"KOVA_SCRIPT_OPTIONS": "-u"})
    expect("run", "-u through the environment", recorded.returncode, 0)
    baseline = os.path.join(source, "checks/parts.js.snapshots/shape.json")
    expect("run", "recorded baseline", open(baseline).read() if os.path.exists(baseline) else None,
           '{\n    "faces": 6\n}\n')
    expect("run", "the recorded baseline passes", ctest("-R", "records$").returncode, 0)

    # ARGS reached kova-script: its results went to --output custom.
    ctest("-R", "^whole")
    expect("run", "ARGS --output", os.path.exists(os.path.join(build, "custom", "whole", "values.js", "v-actual.json")), True)

    # The whole suite: one JUnit case per test, the failing one with its message, the skipped one
    # skipped, the script without test() one case.
    ctest("--output-junit", os.path.join(build, "all.xml"))
    cases = junit_cases(os.path.join(build, "all.xml"))
    expect("run", "JUnit cases", sorted(cases), sorted(found_all))
    statuses = {name: status for name, (status, _, _) in cases.items()}
    expect("run", "JUnit statuses", [statuses.get(name) for name in found + ["found.checks/plain"]],
           ["run", "fail", "run", "run", "notrun", "run"])
    status, failed, out = cases.get(parts + "fails", (None, False, ""))
    expect("run", "failure of 'fails'", (failed, "fails: the part is bent" in out), (True, True))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("kova_add_script_tests and kova_discover_script_tests add, refuse and run as expected")
