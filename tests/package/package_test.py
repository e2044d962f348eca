#!/usr/bin/env python3
"""Builds the Debian package with cpack and checks it as an installed copy.

    package_test.py --build DIR --source DIR --version V --reference BOXLIFT [--shell]

The package is made from the build folder's install rules into a temporary
folder and unpacked with dpkg-deb into a temporary root. The test checks its
control fields and files, the manual pages, the desktop entry and lintian
(each where the tool is at hand), converts the sample document with the
packaged program and its packaged default settings under an empty HOME, and,
with --shell, starts the packaged boxliftpad offscreen, sees it stay up and
make the user's settings file from the packaged default.

Exits 77 (skipped) when cpack or the Debian package tools are missing.
"""

import argparse
import gzip
import os
import pwd
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

SKIPPED = 77
ARGS = None       # set by main()
PACKAGE = None    # the .deb, made once by main()
CPACK_OUTPUT = ""  # what cpack printed while making it
ROOT = None       # where it is unpacked
SHELL_UP_SECONDS = 3


def tool(name):
    return shutil.which(name)


def run(args, **kwargs):
    return subprocess.run([str(a) for a in args], capture_output=True, timeout=120, **kwargs)


def field(name):
    return run(["dpkg-deb", "-f", PACKAGE, name]).stdout.decode().strip()


def detached(args, cwd, env):
    """Runs a program the way a user's script would: no terminal, stdin
    from /dev/null."""
    return subprocess.run([str(a) for a in args], cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, start_new_session=True, timeout=60)


class PackageTest(unittest.TestCase):
    def setUp(self):
        self.tmp = Path(tempfile.mkdtemp(prefix="boxlift-package-test-"))
        self.addCleanup(shutil.rmtree, self.tmp, ignore_errors=True)

    def test_control_fields(self):
        arch = run(["dpkg", "--print-architecture"]).stdout.decode().strip()
        self.assertEqual(PACKAGE.name, f"boxlift_{ARGS.version}_{arch}.deb")
        self.assertEqual(field("Package"), "boxlift")
        self.assertEqual(field("Version"), ARGS.version)
        self.assertEqual(field("Architecture"), arch)
        # The description promises the shell only when the package holds it,
        # and cpack warns when it does not.
        self.assertEqual("boxliftpad" in field("Description"), ARGS.shell)
        self.assertEqual("has no boxliftpad" in CPACK_OUTPUT, not ARGS.shell)
        depends = [d.split()[0] for d in field("Depends").split(", ")]
        # Computed by dpkg-shlibdeps from what the programs link.
        self.assertIn("libc6", depends)
        if ARGS.shell:
            self.assertIn("libqt6widgets6", depends)

    def test_files(self):
        expected = ["usr/bin/boxlift", "usr/share/boxlift/default.ini", "usr/share/boxlift/utf-8.ini",
                    "usr/share/man/man1/boxlift.1.gz",
                    "usr/share/doc/boxlift/README.md", "usr/share/doc/boxlift/copyright",
                    "usr/share/doc/boxlift/changelog.gz"]
        if ARGS.shell:
            expected += ["usr/bin/boxliftpad", "usr/share/man/man1/boxliftpad.1.gz",
                         "usr/share/applications/boxliftpad.desktop",
                         "usr/share/icons/hicolor/scalable/apps/boxliftpad.svg"]
        for path in expected:
            self.assertTrue((ROOT / path).is_file(), path)
        # Nothing but programs in bin; everything under /usr.
        self.assertEqual(sorted(p.name for p in (ROOT / "usr/bin").iterdir()),
                         sorted(Path(p).name for p in expected if p.startswith("usr/bin/")))
        self.assertEqual([p.name for p in ROOT.iterdir()], ["usr"])
        for settings in ("default.ini", "utf-8.ini"):
            self.assertEqual((ROOT / "usr/share/boxlift" / settings).read_bytes(),
                             (Path(ARGS.source) / "converter" / settings).read_bytes())
        with gzip.open(ROOT / "usr/share/doc/boxlift/changelog.gz") as changelog:
            self.assertTrue(changelog.readline().startswith(f"boxlift ({ARGS.version}) ".encode()))

    def test_binaries_are_stripped(self):
        if not tool("readelf"):
            self.skipTest("readelf not found")
        for program in (ROOT / "usr/bin").iterdir():
            with self.subTest(program.name):
                sections = run(["readelf", "-S", "-W", program]).stdout.decode()
                self.assertIn(".text", sections)
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".debug_info", sections)

    def test_manual_pages_render_without_warnings(self):
        if not tool("man"):
            self.skipTest("man not found")
        pages = sorted((ROOT / "usr/share/man/man1").iterdir())
        self.assertTrue(pages)
        for page in pages:
            with self.subTest(page.name):
                shown = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"))
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertEqual(shown.stderr.decode(), "")
                self.assertIn("EXIT STATUS" if page.name == "boxlift.1.gz" else "FILES", shown.stdout.decode())

    def test_desktop_entry_is_valid(self):
        if not ARGS.shell:
            self.skipTest("the shell is not built")
        if not tool("desktop-file-validate"):
            self.skipTest("desktop-file-validate not found")
        checked = run(["desktop-file-validate", ROOT / "usr/share/applications/boxliftpad.desktop"])
        self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
        self.assertEqual(checked.stdout + checked.stderr, b"")

    def test_lintian_finds_no_error(self):
        if not tool("lintian"):
            self.skipTest("lintian not found")
        checked = run(["lintian", "--no-cfg", PACKAGE])
        errors = [line for line in checked.stdout.decode().splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], checked.stdout.decode())

    def user_environment(self):
        """An empty home of its own, the user's locale and nothing else of
        the caller's configuration."""
        home = self.tmp / "home"
        home.mkdir()
        runtime = self.tmp / "runtime"
        runtime.mkdir(mode=0o700)
        env = {key: value for key, value in os.environ.items()
               if not key.startswith("XDG_") and key not in ("HOME", "DISPLAY", "WAYLAND_DISPLAY")}
        env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime))
        work = self.tmp / "work"
        work.mkdir()
        # Settings in the current folder are never what "[default.ini]" means.
        (work / "default.ini").write_bytes(b"Broken=1\r\n")
        return env, home, work

    def test_converts_with_the_packaged_settings(self):
        env, _, work = self.user_environment()
        sample = Path(ARGS.source) / "examples/sample.txt"
        shutil.copy(sample, work / "sample.txt")
        packaged = detached([ROOT / "usr/bin/boxlift", "sample.txt", "packaged.html"], work, env)
        self.assertEqual(packaged.returncode, 0, packaged.stdout[-400:])
        self.assertEqual(packaged.stderr, b"")
        # The build tree's program reads converter/default.ini from beside it.
        built = detached([ARGS.reference, "sample.txt", "built.html"], work, env)
        self.assertEqual(built.returncode, 0, built.stdout[-400:])
        self.assertEqual((work / "packaged.html").read_bytes(), (work / "built.html").read_bytes())
        self.assertEqual(packaged.stdout, built.stdout)
        # "[utf-8.ini]" finds the packaged UTF-8 settings.
        utf8 = detached([ROOT / "usr/bin/boxlift", "[utf-8.ini]", "sample.txt", "utf8.html"], work, env)
        self.assertEqual(utf8.returncode, 0, utf8.stdout[-400:])
        (work / "utf8.html").read_bytes().decode("utf-8")

    def test_shell_starts_and_stays_up(self):
        if not ARGS.shell:
            self.skipTest("the shell is not built")
        env, home, work = self.user_environment()
        env["QT_QPA_PLATFORM"] = "offscreen"
        # An installed copy cannot write where it lives. Root can write
        # anywhere, so the shell runs as an ordinary user when the test is
        # root; otherwise the unpacked folders are made read-only.
        user = None
        if os.geteuid() == 0:
            if not tool("setpriv"):
                self.skipTest("running as root and setpriv not found to drop privileges")
            user = pwd.getpwnam("nobody")
            for path in (self.tmp, home, work, Path(env["XDG_RUNTIME_DIR"])):
                os.chown(path, user.pw_uid, user.pw_gid)
            self.tmp.chmod(0o755)
        read_only = [] if user else [d for d in ROOT.rglob("*") if d.is_dir()] + [ROOT]
        for folder in read_only:
            folder.chmod(folder.stat().st_mode & ~(stat.S_IWUSR | stat.S_IWGRP | stat.S_IWOTH))
        self.addCleanup(lambda: [d.chmod(d.stat().st_mode | stat.S_IWUSR) for d in read_only])
        before = sorted(str(p) for p in ROOT.rglob("*"))

        program = [str(ROOT / "usr/bin/boxliftpad")]
        if user:
            program = ["setpriv", f"--reuid={user.pw_uid}", f"--regid={user.pw_gid}", "--clear-groups",
                       *program]
        log = self.tmp / "shell.log"
        with open(log, "wb") as out:
            shell = subprocess.Popen(program, cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=out,
                                     stderr=subprocess.STDOUT, start_new_session=True)
            try:
                shell.wait(timeout=SHELL_UP_SECONDS)
                self.fail(f"boxliftpad ended with {shell.returncode}: {log.read_bytes()[-2000:]!r}")
            except subprocess.TimeoutExpired:
                pass  # still up: it started
            finally:
                if shell.poll() is None:
                    os.killpg(shell.pid, signal.SIGTERM)
                    try:
                        shell.wait(timeout=5)
                    except subprocess.TimeoutExpired:
                        os.killpg(shell.pid, signal.SIGKILL)
                        shell.wait()
        # The installed files are left alone; the user's own settings file
        # is made at first start as a copy of the packaged default.
        self.assertEqual(sorted(str(p) for p in ROOT.rglob("*")), before)
        user_settings = home / ".config/boxlift/default.ini"
        self.assertTrue(user_settings.is_file(), f"no {user_settings}: {log.read_bytes()[-2000:]!r}")
        self.assertEqual(user_settings.read_bytes(), (ROOT / "usr/share/boxlift/default.ini").read_bytes())
        # The settings the window keeps there are those "boxlift [default.ini]"
        # run by hand reads.
        user_settings.write_bytes(user_settings.read_bytes().replace(
            b'AttributesTable={align="center" border="1"}', b'AttributesTable={class="mine"}'))
        shutil.copy(Path(ARGS.source) / "examples/sample.txt", work / "sample.txt")
        by_hand = detached([ROOT / "usr/bin/boxlift", "[default.ini]", "sample.txt", "-"], work, env)
        self.assertEqual(by_hand.returncode, 0, by_hand.stderr[-400:])
        self.assertTrue(by_hand.stdout.startswith(b'<table class="mine">'), by_hand.stdout[:200])


def main():
    global ARGS, PACKAGE, ROOT, CPACK_OUTPUT
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--reference", required=True, help="the build tree's boxlift")
    parser.add_argument("--cpack", default="cpack")
    parser.add_argument("--shell", action="store_true", help="the build has boxliftpad")
    ARGS, rest = parser.parse_known_args()
    ARGS.reference = os.path.abspath(ARGS.reference)
    missing = [name for name in (ARGS.cpack, "dpkg-deb", "dpkg-shlibdeps", "dpkg") if not tool(name)]
    if missing:
        print(f"skipped: the Debian package cannot be built here, missing {', '.join(missing)}")
        sys.exit(SKIPPED)

    work = Path(tempfile.mkdtemp(prefix="boxlift-package-"))
    # The unpacked programs may be run as another user.
    work.chmod(0o755)
    try:
        made = run([ARGS.cpack, "-G", "DEB", "-B", work / "out",
                    "--config", Path(ARGS.build) / "CPackConfig.cmake"], cwd=ARGS.build)
        CPACK_OUTPUT = (made.stdout + made.stderr).decode(errors="replace")
        debs = sorted((work / "out").glob("*.deb"))
        if made.returncode != 0 or len(debs) != 1:
            print(made.stdout.decode(), made.stderr.decode())
            print("cpack did not make one package")
            sys.exit(1)
        PACKAGE = debs[0]
        ROOT = work / "root"
        unpacked = run(["dpkg-deb", "-x", PACKAGE, ROOT])
        if unpacked.returncode != 0:
            print(unpacked.stderr.decode())
            sys.exit(1)
        program = unittest.main(argv=[sys.argv[0], "-v", *rest], exit=False)
        sys.exit(0 if program.result.wasSuccessful() else 1)
    finally:
        for folder in [work, *work.rglob("*")]:
            if folder.is_dir():
                folder.chmod(0o755)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
