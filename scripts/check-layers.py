#!/usr/bin/env python3
"""Fails when an #include points up the layers.

    scripts/check-layers.py [ROOT]      (ROOT: the source tree, default: this script's tree)

The layers, lowest first:  platform <- camera <- imaging <- view/core <- view <- app.
A folder may include its own headers and those of the layers below it (LAYERS).
platform/qt belongs to platform but may use Qt; only view, app and
firmware-loader may include it.  platform, camera, imaging, view/core and the
simulator use no Qt.  The simulator stands on platform alone, and only the
programs' main files choose it (PROGRAM_FILES).  firmware-loader stands on
platform.  tests/, bench/ and soak/ may include anything, fuzz/ anything but
Qt.

An include is taken as written: "dir/File.h" from the source root (the
project's include path), or relative to the including file when that file
exists.  A quoted name without a folder that is not beside the including file
is a generated header ("Version.h") and is not checked.  Every folder holding
sources must be in LAYERS, so a new folder gets its place before it is used.

Exit status: 0 when every include points down, 1 otherwise (each offending
include is listed as file:line), 2 for a bad command line.
"""

import os
import re
import sys

ANY = None  # may include any folder

# The program's own folders: one layer, its files grouped by kind (the frame
# and start-up, the menu commands, the control panel, the settings sheet, the
# small dialogs, the seams' implementations), each free to use the others.
BELOW_APP = {"platform", "platform/qt", "camera", "imaging", "view/core", "view"}
APP_FOLDERS = {"app", "app/shell", "app/commands", "app/panel", "app/pages", "app/dialogs", "app/seams"}

# folder -> (folders it may include besides its own, may use Qt)
LAYERS = {
    "platform": ({"platform"}, False),
    "platform/qt": ({"platform"}, True),
    "camera": ({"platform"}, False),
    "imaging": ({"platform", "camera"}, False),
    "view/core": ({"platform", "camera", "imaging"}, False),
    "view": ({"platform", "platform/qt", "camera", "imaging", "view/core"}, True),
    **{folder: (BELOW_APP | APP_FOLDERS, True) for folder in APP_FOLDERS},
    "simulator": ({"platform"}, False),
    "firmware-loader": ({"platform", "platform/qt"}, True),
    "cmake": (set(), False),
    "tests": (ANY, True),
    "bench": (ANY, True),
    "soak": (ANY, True),
    "fuzz": (ANY, False),
}

# Files that may include more than their folder: the programs choose the
# simulated camera in main().
PROGRAM_FILES = {
    "app/main.cpp": {"simulator"},
    "firmware-loader/main.cpp": {"simulator"},
}

SOURCE_SUFFIXES = (".h", ".hh", ".hpp", ".inl", ".ipp", ".c", ".cc", ".cpp", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Z][A-Za-z0-9]*|Qt[A-Za-z0-9]*/.*)$")


def layer_of(path):
    """The LAYERS folder that holds `path` (relative, '/'-separated), or None."""
    best = None
    for folder in LAYERS:
        if path == folder or path.startswith(folder + "/"):
            if best is None or len(folder) > len(best):
                best = folder
    return best


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        # Hidden folders and build trees at the top are not sources.
        dirnames[:] = sorted(
            d for d in dirnames if not d.startswith(".") and not (rel_dir == "." and d.startswith("build"))
        )
        for name in sorted(filenames):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")


def include_target(root, including, written, quoted):
    """The path (relative to root) of the project file an include names, or None
    when it names none (a system, library or generated header)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), written)).replace(os.sep, "/")
    if quoted and os.path.isfile(os.path.join(root, beside)):
        target = beside
    else:
        target = os.path.normpath(written).replace(os.sep, "/")
    if target.startswith("../") or layer_of(target) is None:
        return None
    return target


def check(root):
    problems = []
    files = 0
    includes = 0
    for path in source_files(root):
        files += 1
        layer = layer_of(path)
        if layer is None:
            problems.append(f"{path}: its folder has no place in the layers (add it to LAYERS in scripts/check-layers.py)")
            continue
        allowed, qt_allowed = LAYERS[layer]
        if allowed is not ANY:
            allowed = allowed | {layer} | PROGRAM_FILES.get(path, set())
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                includes += 1
                quoted = m.group(1) == '"'
                written = m.group(2).strip()
                if not quoted and not qt_allowed and QT_HEADER.match(written):
                    problems.append(f"{path}:{number}: includes <{written}>, but {layer} uses no Qt")
                    continue
                if allowed is ANY:
                    continue
                target = include_target(root, path, written, quoted)
                if target is None:
                    continue
                target_layer = layer_of(target)
                if target_layer not in allowed:
                    shown = f'"{written}"' if quoted else f"<{written}>"
                    problems.append(
                        f"{path}:{number}: includes {shown} ({target_layer}), "
                        f"which {layer} may not include; it may include: {', '.join(sorted(allowed))}"
                    )
    return problems, files, includes


def main(argv):
    if len(argv) > 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root = argv[1] if len(argv) == 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if not os.path.isdir(root):
        print(f"check-layers: {root} is not a folder", file=sys.stderr)
        return 2
    problems, files, includes = check(root)
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) point up the layers or out of them; see HACKING.md, Layers.")
        return 1
    print(f"check-layers: {includes} includes in {files} files keep to the layers.")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
