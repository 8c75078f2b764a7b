#!/usr/bin/env python3
"""scripts/stress.sh on a build folder of its own whose CTestTestfile.cmake
holds a few small tests: one that ends only once it has been paused and
continued, one that passes only while the busy processes run, one that fails
and one that runs until it is ended.  Every process the script starts carries
a mark in its environment; none may be left once the script has ended."""

import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import uuid

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "stress.sh")
MARK = "PELORIN_STRESS_TEST_MARK"

# The fake tests, one program: fake.py <name> <folder>.
FAKE = f"MARK = {MARK!r}\n" + r'''
import os, signal, sys, time
name, folder = sys.argv[1], sys.argv[2]

def marked(arg):
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().split(b"\0")
        except OSError:
            continue
        if f"{MARK}={os.environ[MARK]}".encode() in env and arg.encode() in cmd:
            found.append(pid)
    return found

if name == "paused":
    continued = []
    signal.signal(signal.SIGCONT, lambda *_: continued.append(1))
    while not continued:
        time.sleep(0.05)
elif name == "busy_seen":
    sys.exit(0 if len(marked("pelorin-stress-busy")) == int(os.environ["EXPECTED_BUSY"]) else 1)
elif name == "fails":
    sys.exit(1)
elif name == "runs_on":
    signal.signal(signal.SIGCONT, lambda *_: open(os.path.join(folder, "continued"), "a").close())
    open(os.path.join(folder, "started"), "w").close()
    while True:
        time.sleep(0.05)
'''


def left_behind(mark):
    """Live processes whose environment holds the mark: pid, state and command."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                cmd = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:
            continue
        if f"{MARK}={mark}".encode() in env and state != "Z":
            found.append((int(pid), state, cmd))
    return found


def wait_for(path):
    """Until the file is there; 60 s end a hung test."""
    end = time.monotonic() + 60
    while not os.path.exists(path):
        if time.monotonic() > end:
            raise AssertionError(f"{path} did not appear")
        time.sleep(0.05)


class StressScriptTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.build = self.folder.name
        fake = os.path.join(self.build, "fake.py")
        with open(fake, "w") as f:
            f.write(FAKE)
        with open(os.path.join(self.build, "CTestTestfile.cmake"), "w") as f:
            for name in ("paused", "busy_seen", "fails", "runs_on"):
                f.write(f"add_test({name} {sys.executable} {fake} {name} {self.build})\n")
                f.write(f"set_tests_properties({name} PROPERTIES TIMEOUT 60)\n")
        self.mark = uuid.uuid4().hex
        # One core as nproc sees it (one busy process per --busy, -j 2).
        self.env = dict(os.environ, OMP_NUM_THREADS="1", EXPECTED_BUSY="1", **{MARK: self.mark})

    def tearDown(self):
        # What a failing script left behind ends here.
        for pid, _, _ in left_behind(self.mark):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.folder.cleanup()

    def start(self, *args):
        """The script in a session of its own, its output in a file (a process
        left behind would hold a pipe open)."""
        self.output = open(os.path.join(self.build, "output"), "w+")
        self.addCleanup(self.output.close)
        return subprocess.Popen(["bash", SCRIPT, "--build", self.build, *args], env=self.env,
                                stdout=self.output, stderr=subprocess.STDOUT, start_new_session=True)

    def end(self, proc):
        """Waits for the script; its exit status and output."""
        try:
            proc.wait(timeout=300)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
        self.output.seek(0)
        return proc.returncode, self.output.read()

    def run_script(self, *args):
        code, out = self.end(self.start(*args))
        self.assertEqual(left_behind(self.mark), [], out)
        return code, out

    def test_loaded_paused_runs_pass_and_leave_nothing_running(self):
        code, out = self.run_script("--busy", "1", "--pause", "--runs", "2", "--", "-R", "^(paused|busy_seen)$")
        self.assertEqual(code, 0, out)
        runs = [line for line in out.splitlines() if line.startswith("stress: run ")]
        self.assertEqual(len(runs), 2, out)
        for n, line in enumerate(runs, 1):
            self.assertRegex(line, rf"^stress: run {n}/2: passed, [0-9.]+ s, busy 1 per core \(1 processes\), "
                                   r"pauses on, [1-9][0-9]* pauses given$")
        # The ctest arguments after "--" chose the tests.
        self.assertIn("Test #2: busy_seen", out)
        self.assertNotIn("fails", out)

    def test_a_failing_run_stops_the_runs_and_exits_non_zero(self):
        code, out = self.run_script("--busy", "1", "--pause", "--runs", "3", "--", "-E", "runs_on")
        self.assertNotEqual(code, 0, out)
        self.assertRegex(out, r"stress: run 1/3: FAILED")
        self.assertNotIn("run 2/3", out)
        self.assertRegex(out, r"3 - fails \(Failed\)")

    def test_ctrl_c_in_a_paused_run_ends_every_process_it_started(self):
        proc = self.start("--busy", "1", "--pause", "--", "-R", "runs_on")
        try:
            # Once a pause has been given and taken back.
            wait_for(os.path.join(self.build, "continued"))
            os.killpg(proc.pid, signal.SIGINT)
        finally:
            code, out = self.end(proc)
        self.assertEqual(code, 130, out)
        self.assertEqual(left_behind(self.mark), [], out)

    def test_a_folder_that_is_not_built_is_named(self):
        for name, testfile, says in [
            ("no tests", None, "is not a built build folder"),
            ("a test program missing", "add_test(app_tests_NOT_BUILT app_tests_NOT_BUILT)\n",
             "is not built (missing: app_tests)"),
        ]:
            with self.subTest(name), tempfile.TemporaryDirectory() as build:
                if testfile:
                    with open(os.path.join(build, "CTestTestfile.cmake"), "w") as f:
                        f.write(testfile)
                done = subprocess.run(["bash", SCRIPT, "--build", build], capture_output=True, text=True, timeout=60)
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn(f"{build} {says}", done.stderr)

if __name__ == "__main__":
    unittest.main()
