#!/usr/bin/env python3
"""scripts/check-layers.py on small source trees: one that keeps to the layers,
and that tree with one wrong include added at a time."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers.py")

# A tree that uses every include the layers allow.
GOOD_TREE = {
    "platform/Clock.h": "#include <cstdint>\n#include <sys/stat.h>\n",
    "platform/qt/GuiDispatcher.h": '#include <QObject>\n#include "platform/Clock.h"\n',
    "camera/QVCamera.h": '#include "platform/Clock.h"\n#include "QVUSB.h"\n',
    "camera/QVUSB.h": "",
    "imaging/QVSize.h": '#include "camera/QVCamera.h"\n',
    "view/core/ViewState.h": '#include "imaging/QVSize.h"\n#include "camera/QVCamera.h"\n',
    "view/QuorvelView.h": '#include <QWidget>\n#include "view/core/ViewState.h"\n#include "platform/qt/GuiDispatcher.h"\n',
    "view/QuorvelView.cpp": '#include "QuorvelView.h"\n#include "../view/QuorvelView.h"\n',
    "app/QVCameraApp.h": '#include "Version.h"\n#include "view/QuorvelView.h"\n',
    "app/main.cpp": '#include "app/QVCameraApp.h"\n#include "simulator/SimulatedInsert.h"\n',
    "app/shell/Frame.h": '#include "app/QVCameraApp.h"\n#include "app/panel/Panel.h"\n',
    "app/panel/Panel.h": '#include "view/QuorvelView.h"\n#include "app/shell/Frame.h"\n',
    "simulator/SimulatedInsert.h": '#include "platform/Clock.h"\n',
    "firmware-loader/main.cpp": '#include "simulator/SimulatedInsert.h"\n#include "platform/qt/GuiDispatcher.h"\n',
    "firmware-loader/standin/Make.cpp": "#include <cstdio>\n",
    "tests/app/program_test.cpp": '#include "app/QVCameraApp.h"\n#include "simulator/SimulatedInsert.h"\n',
    "tests/support/TempDir.h": "",
    "bench/app_bench.cpp": '#include "tests/support/TempDir.h"\n#include "app/QVCameraApp.h"\n',
    # Not sources: never read.
    "build/release/generated/Version.h": '#include "app/QVCameraApp.h"\n',
    ".git/x.h": '#include "app/QVCameraApp.h"\n',
    "README.md": '#include "app/QVCameraApp.h"\n',
}

# (name, file, its text, what the report must name)
BAD_INCLUDES = [
    ("view includes app", "view/Extra.cpp", '#include "app/QVCameraApp.h"\n', 'view/Extra.cpp:1: includes "app/QVCameraApp.h" (app)'),
    ("view includes app by a relative path", "view/Extra.cpp", '\n#include "../app/QVCameraApp.h"\n',
     'view/Extra.cpp:2: includes "../app/QVCameraApp.h" (app)'),
    ("view includes one of the program's folders", "view/Extra.cpp", '#include "app/panel/Panel.h"\n',
     'view/Extra.cpp:1: includes "app/panel/Panel.h" (app/panel)'),
    ("a folder of the program includes the simulator", "app/panel/Extra.cpp", '#include "simulator/SimulatedInsert.h"\n',
     "app/panel/Extra.cpp:1"),
    ("app beside main includes the simulator", "app/Other.cpp", '#include "simulator/SimulatedInsert.h"\n',
     "app/Other.cpp:1"),
    ("camera includes imaging", "camera/Extra.h", '#include "imaging/QVSize.h"\n', "camera/Extra.h:1"),
    ("view/core includes view", "view/core/Extra.h", '#  include "view/QuorvelView.h"\n', "view/core/Extra.h:1"),
    ("simulator includes camera", "simulator/Extra.cpp", '#include "camera/QVCamera.h"\n', "simulator/Extra.cpp:1"),
    ("platform includes platform/qt", "platform/Extra.h", '#include "platform/qt/GuiDispatcher.h"\n',
     "platform/Extra.h:1"),
    ("camera includes platform/qt", "camera/Extra.h", '#include "platform/qt/GuiDispatcher.h"\n', "camera/Extra.h:1"),
    ("imaging uses Qt", "imaging/Extra.cpp", "#include <QString>\n", "imaging/Extra.cpp:1: includes <QString>"),
    ("view/core uses Qt by module path", "view/core/Extra.cpp", "#include <QtCore/QObject>\n", "view/core/Extra.cpp:1"),
    ("firmware loader includes camera", "firmware-loader/Extra.cpp", '#include <camera/QVUSB.h>\n',
     "firmware-loader/Extra.cpp:1"),
    ("production code includes a test helper", "app/Extra.cpp", '#include "tests/support/TempDir.h"\n',
     "app/Extra.cpp:1"),
    ("a folder without a place in the layers", "tools/x.cpp", "#include <cstdio>\n", "tools/x.cpp"),
]


def write_tree(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def run(root):
    done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout + done.stderr


class CheckLayersTest(unittest.TestCase):
    def test_a_tree_that_keeps_to_the_layers_passes(self):
        with tempfile.TemporaryDirectory() as root:
            write_tree(root, GOOD_TREE)
            code, out = run(root)
            self.assertEqual(code, 0, out)

    def test_each_include_up_the_layers_fails_and_is_named(self):
        for name, path, text, named in BAD_INCLUDES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                write_tree(root, GOOD_TREE)
                write_tree(root, {path: text})
                code, out = run(root)
                self.assertEqual(code, 1, out)
                self.assertIn(named, out)
                # Only the wrong include is reported.
                self.assertEqual(len([l for l in out.splitlines() if not l.startswith("check-layers:")]), 1, out)

    def test_a_missing_tree_is_a_usage_error(self):
        with tempfile.TemporaryDirectory() as root:
            code, _ = run(os.path.join(root, "nothing"))
            self.assertEqual(code, 2)


if __name__ == "__main__":
    unittest.main()
