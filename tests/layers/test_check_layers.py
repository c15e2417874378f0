#!/usr/bin/env python3
"""The layer check passes on the real tree and fails on planted faults."""

import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "check-layers.py")


def run(root):
    p = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
    return p.returncode, p.stdout


def make_tree(files):
    root = tempfile.mkdtemp(prefix="layers-")
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    return root


class LayerCheck(unittest.TestCase):
    def test_real_tree_passes(self):
        code, out = run(ROOT)
        self.assertEqual(code, 0, out)

    def test_planted_upward_include_in_a_copy_of_the_real_tree(self):
        copy = tempfile.mkdtemp(prefix="layers-copy-")
        try:
            for top in ("dsp", "params", "state", "sync", "effect", "gfx", "classlib", "platform", "host"):
                shutil.copytree(os.path.join(ROOT, top), os.path.join(copy, top))
            engine = os.path.join(copy, "dsp", "talvern.cpp")
            with open(engine, "a") as f:
                f.write('\n#include "host/VSTEffectBase.h"\n')
            code, out = run(copy)
            self.assertEqual(code, 1, out)
            self.assertIn('dsp/talvern.cpp', out)
            self.assertIn('dsp/ includes "host/VSTEffectBase.h" from host/', out)
        finally:
            shutil.rmtree(copy)

    CASES = [
        # (what, files, expected exit code, text the report must hold)
        ("downward includes and a header beside the file",
         {"editor/Form.cpp": '#include "Form.h"\n#include "effect/EffParams.h"\n#include <vector>\n',
          "editor/Form.h": '#include "sync/SyncObject.h"\n',
          "effect/EffParams.h": '#include "dsp/talvern.h"\n'},
         0, "every include points down"),
        ("engine includes the host binding",
         {"dsp/talvern.cpp": '#include "host/DAEffect.h"\n'},
         1, 'dsp/ includes "host/DAEffect.h" from host/'),
        ("core includes the toolkit above it",
         {"sync/SyncObject.h": '#include "gfx/LinearBitmap.h"\n'},
         1, 'sync/ includes "gfx/LinearBitmap.h" from gfx/'),
        ("OS header outside platform",
         {"state/PresetMan.cpp": '#include <windows.h>\n'},
         1, "OS header <windows.h> outside platform/"),
        ("POSIX header in the host kit",
         {"hostkit/PluginLibrary.cpp": '#include <dlfcn.h>\n'},
         1, "OS header <dlfcn.h> outside platform/"),
        ("OS headers in platform, tests and the build-time tools",
         {"platform/posix/Sync.cpp": '#include <pthread.h>\n',
          "tests/e2e/ProcessTest.cpp": '#include <sys/prctl.h>\n#include "plugin/VSTMain.cpp"\n',
          "tools/skingen/Painter.cpp": '#include <cairo.h>\n#include "platform/ui/Jpeg.h"\n'},
         0, "every include points down"),
        ("library includes a test",
         {"host/VSTWrapper.cpp": '#include "tests/support/AllocCounter.h"\n'},
         1, 'host/ includes "tests/support/AllocCounter.h" from tests/'),
        ("cycle between side folders",
         {"hostkit/Host.cpp": '#include "apps/SoundFile.h"\n',
          "apps/SoundFile.cpp": '#include "hostkit/Host.h"\n'},
         1, "include cycle between folders: apps -> hostkit -> apps"),
    ]

    # The README and the build follow the layer check's order: a copy of the
    # real tree's README.md and CMakeLists.txt files passes as it is, and
    # fails with each of these changes. (what, file, text, its replacement or
    # None to drop its line, report)
    DRIFTS = [
        ("two layers swapped in the README's table", "README.md",
         "| `dsp/` | `kes_dsp` |", "| `dspX/` | `kes_dsp` |", "the layout table has dspX where the layer order has dsp"),
        ("a layer missing from the README's table", "README.md",
         "| `sync/` | `kes_sync` |", None, "the layout table has classlib where the layer order has sync"),
        ("a layer's library misnamed in the README's table", "README.md",
         "| `state/` | `kes_state` |", "| `state/` | `kes_store` |",
         "the layout table's state/ does not name its library `kes_state`"),
        ("the README's link order off", "README.md",
         "`params` → `dsp` → `state`", "`params` → `state` → `dsp`", "the link order has state where the layer order has dsp"),
        ("a folder added out of order", "CMakeLists.txt",
         "add_subdirectory(state)\nadd_subdirectory(dsp)", "add_subdirectory(dsp)\nadd_subdirectory(state)",
         "the add_subdirectory order (bottom-up) has dsp where the layer order has state"),
        ("a layer's folder not added", "CMakeLists.txt",
         "add_subdirectory(gfx)", None, "the add_subdirectory order (bottom-up) has host where the layer order has gfx"),
        ("the fuzz build's folders out of order", "tests/fuzz/CMakeLists.txt",
         "foreach(dir platform classlib", "foreach(dir classlib platform",
         "the folder order (bottom-up) has classlib where the layer order has platform"),
        ("a library linking a layer above it", "state/CMakeLists.txt",
         "DEPS kes_sync kes_classlib", "DEPS kes_dsp kes_sync kes_classlib", "kes_state links kes_dsp, which is not below it"),
        ("a library's links out of the top-down order", "effect/CMakeLists.txt",
         "DEPS kes_host kes_params kes_dsp", "DEPS kes_host kes_dsp kes_params",
         "kes_effect's links (top-down) has kes_dsp where the layer order has kes_params"),
        ("a library not named after its folder", "sync/CMakeLists.txt",
         "kes_library(kes_sync ", "kes_library(kes_locks ", "builds no library kes_sync"),
    ]

    def copy_build_files(self):
        """The real tree's README.md and CMakeLists.txt files, alone in a new folder."""
        copy = tempfile.mkdtemp(prefix="layers-build-")
        names = ["README.md", "CMakeLists.txt", "tests/fuzz/CMakeLists.txt"]
        names += [f"{folder}/CMakeLists.txt" for folder in runpy.run_path(SCRIPT)["LAYERS"]]
        for name in names:
            os.makedirs(os.path.dirname(os.path.join(copy, name)), exist_ok=True)
            shutil.copy(os.path.join(ROOT, name), os.path.join(copy, name))
        return copy

    def test_drifts_from_the_layer_order(self):
        copy = self.copy_build_files()
        try:
            code, out = run(copy)
            self.assertEqual(code, 0, out)
            for what, name, text, replacement, report in self.DRIFTS:
                with self.subTest(what):
                    path = os.path.join(copy, name)
                    with open(path) as f:
                        original = f.read()
                    self.assertIn(text, original)
                    if replacement is None:
                        changed = "".join(l for l in original.splitlines(True) if text not in l)
                    else:
                        changed = original.replace(text, replacement, 1)
                    with open(path, "w") as f:
                        f.write(changed)
                    try:
                        code, out = run(copy)
                        self.assertEqual(code, 1, out)
                        self.assertIn(report, out)
                    finally:
                        with open(path, "w") as f:
                            f.write(original)
        finally:
            shutil.rmtree(copy)

    def test_cases(self):
        for what, files, code, text in self.CASES:
            with self.subTest(what):
                root = make_tree(files)
                try:
                    got, out = run(root)
                    self.assertEqual(got, code, out)
                    self.assertIn(text, out)
                finally:
                    shutil.rmtree(root)


if __name__ == "__main__":
    unittest.main(verbosity=1)
