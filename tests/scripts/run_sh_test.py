#!/usr/bin/env python3
"""The first start builds only what it starts.

  run_sh_test.py <source dir> <build dir>

1. run.sh (a copy, in a temporary folder, with a cmake on PATH that only
   notes its arguments) asks for the two programs alone, plus the benchmarks
   with --bench: every build it runs names its targets.
2. In the build folder the two programs' inputs hold nothing of the tests,
   the benchmarks, the soak or the fuzz targets, so building them does not
   build the suite.
"""
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def builds_run_sh_asks_for(source, args):
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tree")
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(source, "run.sh"), root)
        shutil.copy(os.path.join(source, "scripts", "common.sh"), os.path.join(root, "scripts"))
        bin_dir = os.path.join(tmp, "bin")
        os.makedirs(bin_dir)
        log = os.path.join(tmp, "cmake.log")
        fake = os.path.join(bin_dir, "cmake")
        with open(fake, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$*" >> "%s"\n' % log)
        os.chmod(fake, 0o755)
        # Every package present: ensure_packages asks dpkg-query.
        query = os.path.join(bin_dir, "dpkg-query")
        with open(query, "w") as f:
            f.write('#!/bin/sh\necho "install ok installed"\n')
        os.chmod(query, 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""), PELORIN_CCACHE="0")
        # Nothing is built, so run.sh ends saying so, before it starts anything.
        subprocess.run(["bash", os.path.join(root, "run.sh")] + args, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT, timeout=120)
        with open(log) as f:
            calls = [line.split() for line in f if line.startswith("--build")]
    if not calls:
        fail("run.sh %s ran no build" % " ".join(args))
    targets = []
    for call in calls:
        if "--target" not in call:
            fail("run.sh %s builds every target: cmake %s" % (" ".join(args), " ".join(call)))
        i = call.index("--target") + 1
        while i < len(call) and not call[i].startswith("-"):
            targets.append(call[i])
            i += 1
    return sorted(set(targets))


def main():
    source, build = sys.argv[1], sys.argv[2]
    for args, wanted in (([], ["pelorin", "zenfro"]), (["--zenfro"], ["pelorin", "zenfro"]),
                         (["--bench"], ["benchmarks", "pelorin", "zenfro"])):
        got = builds_run_sh_asks_for(source, args)
        if got != wanted:
            fail("run.sh %s builds %s, not %s" % (" ".join(args), got, wanted))

    if not os.path.exists(os.path.join(build, "build.ninja")) or not shutil.which("ninja"):
        print("SKIPPED: not a Ninja build folder")
        sys.exit(SKIP)
    inputs = subprocess.run(["ninja", "-C", build, "-t", "inputs", "pelorin", "zenfro"], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, check=True).stdout.split()
    if not any(p.endswith("main.cpp") for p in inputs):
        fail("ninja lists no sources for the programs")
    for p in inputs:
        rel = os.path.relpath(os.path.abspath(os.path.join(build, p)), source) if not os.path.isabs(p) else \
            os.path.relpath(p, source)
        if rel.split(os.sep)[0] in ("tests", "bench", "soak", "fuzz"):
            fail("building the programs builds %s" % p)
    print("ok")


main()
