#!/usr/bin/env python3
"""Installation checks on a built tree.

  install_test.py desktop <source dir>   the desktop entries pass desktop-file-validate
  install_test.py programs <build dir>   --help, --version and bad options of both programs
  install_test.py install <build dir>    "cmake --install" into a DESTDIR: the files in place
  install_test.py package <build dir>    cpack builds the .deb; its files, control fields and scripts

Each check writes only into a temporary folder (and the build folder's own
install manifest); a missing tool skips it with exit code 77.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
ICON_SIZES = ("16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256", "scalable")
PROGRAMS = ("pelorin", "zenfro")


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def skip(message):
    print("SKIPPED: " + message)
    sys.exit(SKIP)


def run(args, env=None, check=True):
    result = subprocess.run(args, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=600)
    if check and result.returncode != 0:
        fail("%s exited with %d:\n%s%s" % (" ".join(args), result.returncode, result.stdout, result.stderr))
    return result


def project_version(build_dir):
    with open(os.path.join(build_dir, "generated", "Version.h")) as f:
        return re.search(r'PELORIN_VERSION_TEXT "([^"]+)"', f.read()).group(1)


def sanitized(build_dir):
    with open(os.path.join(build_dir, "CMakeCache.txt")) as f:
        m = re.search(r"^PELORIN_SANITIZE:STRING=(.*)$", f.read(), re.M)
    return bool(m and m.group(1).strip())


def headless_env():
    """The environment of a user without a display: --help and --version still answer."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    return env


def expected_files(prefix):
    """Every file the install puts under prefix (relative to the DESTDIR)."""
    files = {prefix + "/bin/" + p for p in PROGRAMS}
    files.add(prefix + "/lib/udev/rules.d/70-quorvel-camera.rules")
    for p in PROGRAMS:
        files.add(prefix + "/share/applications/%s.desktop" % p)
        for size in ICON_SIZES:
            ext = "svg" if size == "scalable" else "png"
            files.add(prefix + "/share/icons/hicolor/%s/apps/%s.%s" % (size, p, ext))
    return files


def check_versions(bin_dir, build_dir):
    version = project_version(build_dir)
    for program, expected in (("pelorin", "Pelorin " + version), ("zenfro", "Zenfro ")):
        out = run([os.path.join(bin_dir, program), "--version"], env=headless_env()).stdout
        if not out.startswith(expected):
            fail("%s --version printed %r, expected it to start with %r" % (program, out, expected))


def check_desktop(source_dir):
    validator = shutil.which("desktop-file-validate")
    if not validator:
        skip("desktop-file-validate is not installed (Debian package desktop-file-utils)")
    for program in PROGRAMS:
        path = os.path.join(source_dir, "resources", "desktop", program + ".desktop")
        result = run([validator, path], check=False)
        # The validator exits 0 on hints too; anything it prints is a finding.
        if result.returncode != 0 or result.stdout.strip() or result.stderr.strip():
            fail("desktop-file-validate %s:\n%s%s" % (path, result.stdout, result.stderr))
        with open(path) as f:
            entry = dict(line.strip().split("=", 1) for line in f if "=" in line)
        if entry.get("Exec", "").split()[0] != program or entry.get("Icon") != program:
            fail("%s: Exec and Icon must name %s" % (path, program))
        for size in ICON_SIZES:
            ext = "svg" if size == "scalable" else "png"
            if not os.path.isfile(os.path.join(source_dir, "resources", "icons", "hicolor", size, "apps",
                                               program + "." + ext)):
                fail("no %s icon for %s" % (size, program))


def check_programs(build_dir):
    bins = {p: os.path.join(build_dir, "app" if p == "pelorin" else "firmware-loader", p) for p in PROGRAMS}
    version = project_version(build_dir)
    offscreen = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    # program, arguments, environment, exit code, stream, text expected in it
    cases = [
        ("pelorin", ["--version"], headless_env(), 0, "stdout", "Pelorin %s\n" % version),
        ("pelorin", ["-v"], headless_env(), 0, "stdout", "Pelorin %s\n" % version),
        ("pelorin", ["--help"], headless_env(), 0, "stdout", "--simulated-camera[=<dir>]"),
        ("pelorin", ["-h"], headless_env(), 0, "stdout", "--simulated-transport=<usb|scsi>"),
        ("zenfro", ["--version"], headless_env(), 0, "stdout", "Zenfro "),
        ("zenfro", ["--help"], headless_env(), 0, "stdout", "--simulated-camera[=<dir>]"),
        ("pelorin", ["--no-such-option"], offscreen, 2, "stderr", "Unknown option 'no-such-option'"),
        ("zenfro", ["--no-such-option"], offscreen, 2, "stderr", "Unknown option 'no-such-option'"),
        ("pelorin", ["--simulated-transport"], offscreen, 2, "stderr", "needs a value"),
        ("zenfro", ["stray"], offscreen, 2, "stderr", "Unexpected argument 'stray'"),
        # The simulator's own check of the transport still answers.
        ("pelorin", ["--simulated-transport=pigeon"], offscreen, 2, "stderr", "Unknown simulated transport"),
        # Qt's own options are taken out before the check: -platform is no unknown option.
        ("pelorin", ["-platform", "offscreen", "--bad"], headless_env(), 2, "stderr", "Unknown option 'bad'"),
    ]
    for program, args, env, code, stream, text in cases:
        result = run([bins[program]] + args, env=env, check=False)
        output = result.stdout if stream == "stdout" else result.stderr
        if result.returncode != code or text not in output:
            fail("%s %s: exit %d (expected %d), %s:\n%s" % (program, " ".join(args), result.returncode, code,
                                                           stream, output))


def check_install(build_dir):
    with tempfile.TemporaryDirectory(prefix="pelorin-install-") as destdir:
        env = dict(os.environ, DESTDIR=destdir)
        run(["cmake", "--install", build_dir, "--prefix", "/usr"], env=env)
        found = set()
        for root, _, files in os.walk(destdir):
            for name in files:
                found.add("/" + os.path.relpath(os.path.join(root, name), destdir))
        expected = expected_files("/usr")
        if found != expected:
            fail("installed files differ:\n missing: %s\n unexpected: %s" % (sorted(expected - found),
                                                                         sorted(found - expected)))
        for program in PROGRAMS:
            if not os.access(destdir + "/usr/bin/" + program, os.X_OK):
                fail("/usr/bin/%s is not executable" % program)
        check_versions(destdir + "/usr/bin", build_dir)


def check_package(build_dir):
    # cpack first runs the build folder's "preinstall" step, which builds what
    # is out of date: under ctest, after the build, there is nothing left to do.
    for tool in ("cpack", "dpkg-deb"):
        if not shutil.which(tool):
            skip("%s is not installed: the Debian package is not checked" % tool)
    version = project_version(build_dir)
    with tempfile.TemporaryDirectory(prefix="pelorin-package-") as out:
        started = time.monotonic()
        run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(build_dir, "CPackConfig.cmake")])
        print("cpack took %.1f s" % (time.monotonic() - started))
        debs = glob.glob(os.path.join(out, "*.deb"))
        if len(debs) != 1:
            fail("expected one .deb, found %s" % debs)
        deb = debs[0]
        print("package %s: %d bytes" % (os.path.basename(deb), os.path.getsize(deb)))

        fields = {f: run(["dpkg-deb", "-f", deb, f]).stdout.strip()
                  for f in ("Package", "Version", "Maintainer", "Depends", "Description", "Architecture")}
        if fields["Package"] != "pelorin" or fields["Version"] != version or not fields["Maintainer"]:
            fail("control fields: %s" % fields)
        depends = {re.sub(r"\s*\(.*\)", "", d.strip()) for d in fields["Depends"].split(",")}
        for needed in ("libqt6core6", "libqt6gui6", "libqt6widgets6", "libusb-1.0-0", "liblcms2-2", "libc6",
                       "qt6-qpa-plugins"):
            if needed not in depends:
                fail("Depends lacks %s: %s" % (needed, fields["Depends"]))

        listing = run(["dpkg-deb", "-c", deb]).stdout
        paths = {line.split()[-1].lstrip(".") for line in listing.splitlines() if not line.startswith("d")}
        expected = expected_files("/usr")
        if paths != expected:
            fail("package files differ:\n missing: %s\n unexpected: %s" % (sorted(expected - paths),
                                                                       sorted(paths - expected)))
        for line in listing.splitlines():
            if line.split()[1] != "root/root":
                fail("not owned by root: " + line)

        extracted = os.path.join(out, "root")
        run(["dpkg-deb", "-x", deb, extracted])
        for program in PROGRAMS:
            binary = os.path.join(extracted, "usr", "bin", program)
            with open(binary, "rb") as f:
                data = f.read()
            # A sanitizer's checks carry the name of the file they were
            # compiled from, the generated sources in the build folder among
            # them, into the stripped program; such a build is never shipped.
            for path in {build_dir, os.path.realpath(build_dir)} if not sanitized(build_dir) else ():
                if path.encode() in data:
                    fail("%s holds the build path %s" % (program, path))
            if shutil.which("readelf"):
                dynamic = run(["readelf", "-d", binary]).stdout
                if "RPATH" in dynamic or "RUNPATH" in dynamic:
                    fail("%s carries a run path:\n%s" % (program, dynamic))
        check_versions(os.path.join(extracted, "usr", "bin"), build_dir)

        control = os.path.join(out, "control")
        run(["dpkg-deb", "-e", deb, control])
        for script in ("postinst", "postrm"):
            if not os.access(os.path.join(control, script), os.X_OK):
                fail("the package has no executable %s" % script)
        check_maintainer_scripts(control, out)
        check_dpkg_round_trip(deb, out)


def check_maintainer_scripts(control, scratch):
    """postinst and postrm end with 0 without udevadm and with a failing one."""
    failing = os.path.join(scratch, "failing-udev")
    os.makedirs(failing)
    with open(os.path.join(failing, "udevadm"), "w") as f:
        f.write("#!/bin/sh\necho called >> '%s'\nexit 1\n" % os.path.join(failing, "calls"))
    os.chmod(os.path.join(failing, "udevadm"), 0o755)
    for script, arg in (("postinst", "configure"), ("postrm", "remove")):
        for path in ("/nonexistent", failing):
            result = run(["/bin/sh", os.path.join(control, script), arg], env={"PATH": path}, check=False)
            if result.returncode != 0:
                fail("%s %s with PATH=%s exited %d: %s" % (script, arg, path, result.returncode, result.stderr))
    calls = open(os.path.join(failing, "calls")).read().split() if os.path.exists(os.path.join(failing, "calls")) else []
    if len(calls) < 2:
        fail("the scripts did not ask udevadm to reload the rules (calls: %d)" % len(calls))


def check_dpkg_round_trip(deb, scratch):
    """Installs the package into an empty dpkg root folder, starts both
    programs from there and purges it: nothing may be left behind.

    Only as root (dpkg sets owners).  The maintainer scripts run outside the
    root folder, with a PATH that holds only the tools dpkg asks for, so they
    find no udevadm and leave this machine's udev alone.
    """
    if os.geteuid() != 0 or not shutil.which("dpkg"):
        print("dpkg round trip not checked: needs root and dpkg")
        return
    tools = os.path.join(scratch, "dpkg-tools")
    os.makedirs(tools)
    for tool in ("sh", "rm", "tar", "diff", "dpkg-deb", "dpkg-split", "dpkg-query", "ldconfig", "start-stop-daemon"):
        found = shutil.which(tool, path=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
        if found:
            os.symlink(found, os.path.join(tools, tool))
    root = os.path.join(scratch, "dpkg-root")
    admin = os.path.join(root, "var", "lib", "dpkg")
    for folder in ("updates", "info"):
        os.makedirs(os.path.join(admin, folder))
    open(os.path.join(admin, "status"), "w").close()
    # Dependencies are this machine's, not the empty root's.
    dpkg = [shutil.which("dpkg"), "--root=" + root, "--force-script-chrootless", "--force-depends",
            "--log=" + os.path.join(scratch, "dpkg.log")]
    env = {"PATH": tools}
    started = time.monotonic()
    run(dpkg + ["-i", deb], env=env)
    installed = run(dpkg + ["-L", "pelorin"], env=env).stdout.split()
    if "/usr/bin/pelorin" not in installed or "/usr/lib/udev/rules.d/70-quorvel-camera.rules" not in installed:
        fail("dpkg -L after the install:\n" + "\n".join(installed))
    for program in PROGRAMS:
        out = run([os.path.join(root, "usr", "bin", program), "--version"], env=headless_env()).stdout
        if not out.strip():
            fail("the installed %s printed no version" % program)
    run(dpkg + ["--purge", "pelorin"], env=env)
    left = []
    for folder, _, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        if rel == "var/lib/dpkg" or rel.startswith("var/lib/dpkg/"):
            continue
        left += [os.path.join(rel, f) for f in files]
    if left:
        fail("left behind after the purge: %s" % left)
    print("dpkg install, start and purge took %.1f s" % (time.monotonic() - started))


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        sys.exit(2)
    what, folder = sys.argv[1], os.path.abspath(sys.argv[2])
    {"desktop": check_desktop, "programs": check_programs, "install": check_install,
     "package": check_package}[what](folder)
    print("OK: " + what)


if __name__ == "__main__":
    main()
