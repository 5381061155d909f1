#!/usr/bin/env python3
"""kova_add_script_tests: the tests it adds (as CTest lists them) and the calls it refuses.

usage: check_script_tests_function.py SOURCE_DIR SCRATCH_DIR
"""
import json
import os
import shutil
import subprocess
import sys

source_dir, scratch = sys.argv[1], sys.argv[2]
project = os.path.join(source_dir, "tests", "install", "script_tests_function")
failures = []


def configure(case):
    build = os.path.join(scratch, case)
    shutil.rmtree(build, ignore_errors=True)
    result = subprocess.run(["cmake", "-S", project, "-B", build, "-DKOVA_SOURCE_DIR=" + source_dir,
                             "-DKOVA_CASE=" + case], capture_output=True, text=True)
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
                                         os.path.join(project, "a.js")])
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

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("kova_add_script_tests adds and refuses as expected")
