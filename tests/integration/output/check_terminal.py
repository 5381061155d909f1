#!/usr/bin/env python3
"""What kova-script shows on a terminal, and what it keeps out of a pipe.

On a terminal (a pseudo-terminal here) the list reporter colours its results and draws a live
progress line that it erases before each write; in a pipe neither appears, unless FORCE_COLOR
asks for colours; NO_COLOR turns them off anywhere. With a script that hangs given first, the
results of the scripts after it come out as they end, before the hanging one's.

    check_terminal.py KOVA_SCRIPT DEBUG_PLUGIN FAULT_PLUGIN
"""

import os
import pty
import shutil
import subprocess
import sys
import tempfile

SCRIPTS = {
    "hangs.js": "test('hangs', function () { Fault.Sleep(600000); });\n",
    "quick.js": "test('quick', function () {});\n",
    "fails.js": "test('fails', function () { throw new Error('boom'); });\n",
}
GREEN_OK = "\x1b[32mok\x1b[0m - "
RED_NOT_OK = "\x1b[31mnot ok\x1b[0m - "
ERASE = "\r\x1b[2K"


def run(arguments, folder, environment, terminal):
    env = dict(os.environ)
    for name in ("NO_COLOR", "FORCE_COLOR", "KOVA_SCRIPT_OPTIONS"):
        env.pop(name, None)
    env.update(environment)
    if not terminal:
        done = subprocess.run(arguments, cwd=folder, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=120)
        return done.stdout.decode("utf-8", "replace")
    controller, child = pty.openpty()
    process = subprocess.Popen(arguments, cwd=folder, env=env, stdout=child, stderr=subprocess.PIPE,
                               stdin=subprocess.DEVNULL)
    os.close(child)
    output = b""
    while True:
        try:
            data = os.read(controller, 65536)
        except OSError:
            break
        if not data:
            break
        output += data
    os.close(controller)
    process.wait(timeout=120)
    return output.decode("utf-8", "replace").replace("\r\n", "\n")


def screen(output):
    """What a terminal shows at the end: each erase takes away the line it is on."""
    text = ""
    for piece in output.split(ERASE):
        text = text[:text.rfind("\n") + 1] if text else ""
        text += piece
    return text


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    kova, debug, fault = sys.argv[1:4]
    folder = tempfile.mkdtemp(prefix="kova-terminal-")
    failures = []

    def check(name, condition, output):
        if condition:
            print("ok - %s" % name)
        else:
            failures.append(name)
            print("not ok - %s" % name)
            print("  output: %r" % output)

    try:
        for name, code in SCRIPTS.items():
            with open(os.path.join(folder, name), "w") as out:
                out.write(code)
        arguments = [kova, "--plugin", debug, "--plugin", fault, "-j", "3", "--timeout", "5",
                     "hangs.js", "quick.js", "fails.js"]

        shown = run(arguments, folder, {}, True)
        check("a terminal gets coloured results", GREEN_OK + "quick.js" in shown and RED_NOT_OK + "fails.js:1" in shown,
              shown)
        final = screen(shown)
        check("a terminal gets the live line, and it is erased", ERASE + "[0/3]" in shown and "[" not in
              final.replace("\x1b[3", "").replace("\x1b[0m", "") and "\n1 passed, 2 failed\n" in final, shown)
        quick = shown.find("quick.js \u203a quick")
        hangs = shown.find("hangs.js \u203a hangs: timed out")
        check("results after a hanging script come out before its own", 0 <= quick < hangs, shown)

        plain = run(arguments, folder, {"NO_COLOR": "1"}, True)
        check("NO_COLOR keeps the colours off a terminal", "\x1b[3" not in plain and "ok - quick.js" in plain, plain)

        piped = run(arguments, folder, {}, False)
        check("a pipe gets neither colours nor the live line", "\x1b" not in piped and "\r" not in piped, piped)
        check("a pipe gets the results as they end too",
              0 <= piped.find("quick.js \u203a quick") < piped.find("hangs.js \u203a hangs"), piped)

        forced = run(arguments, folder, {"FORCE_COLOR": "1"}, False)
        check("FORCE_COLOR colours a pipe, without the live line", GREEN_OK in forced and "\r" not in forced, forced)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
