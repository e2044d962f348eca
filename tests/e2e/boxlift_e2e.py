#!/usr/bin/env python3
"""End-to-end tests of the built boxlift program.

Each test runs the real executable and compares bytes: what it prints, its
exit code and what it leaves on disk. Runs are detached from any terminal
(new session, stdin from /dev/null), so an error stop's key wait returns at
once; KeyWaitTest alone gives the program a pseudo-terminal.

    boxlift_e2e.py --boxlift PATH [--corpus DIR] [--runner wine] [--sanitized]
                   [--failing-malloc LIB] [unittest names...]

--runner wine runs a Windows build (boxlift.exe) under Wine: console line ends
are read back as "\n", names the program resolves are Windows paths, and what
has no Windows counterpart (terminals, address-space limits, pipe sizes) is
skipped. --sanitized tells that the program is built with the sanitizers,
which need more address space than a memory-limit test leaves.
--failing-malloc names the test helper library whose malloc fails from the
N-th request on; without it the out-of-memory rows are skipped.

Fixtures live in fixtures/<case>/: source.txt (CP866, CR LF) and one or more
settings files <name>.ini, each with the expected destination <name>.html and
the expected console output after the banner, <name>.stdout.
"""

import argparse
import atexit
import difflib
import fcntl
import functools
import hashlib
import json
import os
import pty
import re
import resource
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

FIXTURES = Path(__file__).resolve().parent / "fixtures"
BOXLIFT = ""      # set by main()
CORPUS = ""       # set by main()
WINE = False      # set by main(): run a Windows build under Wine
SANITIZED = False  # set by main()
FAILING_MALLOC = ""  # set by main(): the preloadable failing allocator, if built
RUN_TIMEOUT = 30
PRESS = b"\n\nPress any key for exit...\n\n"
OUT_OF_MEMORY = b"\nError: out of memory!" + PRESS
NO_FILE = "\n(No such file or directory)"
BANNER_SIZE = 1 + 13 * 48 + 1
SKIPPED = 77  # CTest's SKIP_RETURN_CODE for this script


# ---------------------------------------------------------------- helpers

class Result:
    def __init__(self, code, stdout):
        self.code = code
        self.stdout = stdout


def command(args, exe=None):
    exe = str(exe or BOXLIFT)
    return (["wine", exe] if WINE else [exe]) + [str(a) for a in args]


def console_bytes(stdout):
    """What the program printed. A Windows console stream in text mode turns
    every "\n" into "\r\n"; the lone "\r" of a progress line stays."""
    return stdout.replace(b"\r\n", b"\n") if WINE else stdout


WARNING_LINE = re.compile(r"Warning: lines? \d+(-\d+)?: .*\.")


def run(args, cwd, exe=None, timeout=RUN_TIMEOUT, preexec=None, loader_may_fail=False, env=None):
    """Runs boxlift detached from any terminal and returns code and stdout.
    With loader_may_fail, a run that could not even start (127) may report
    that on the error stream; a death by signal with no output at all is the
    dynamic loader failing before main (an optimised build's loader crashes
    at a tight address-space limit), and counts as 127 too."""
    for attempt in range(3):
        proc = subprocess.run(command(args, exe), cwd=cwd, env=env,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, start_new_session=True,
                              timeout=timeout, preexec_fn=preexec)
        # A run under Wine once ended with 1 before printing a byte. boxlift
        # never does that (every stop shows the banner or a message first),
        # so such a run failed in Wine, not in boxlift, and is tried again.
        if not (WINE and proc.returncode == 1 and not proc.stdout and not proc.stderr):
            break
        print(f"Wine failed to start boxlift (exit 1, nothing printed), attempt {attempt + 1}",
              file=sys.stderr)
    code = proc.returncode
    if loader_may_fail and code < 0 and not proc.stdout and not proc.stderr:
        code = 127
    # The error stream holds only the warnings of single-byte sources, which
    # keep their console output as it always was.
    if proc.stderr and not (loader_may_fail and code == 127) and not all(
            WARNING_LINE.fullmatch(line) for line in proc.stderr.decode("utf-8", "replace").splitlines()):
        raise AssertionError(f"boxlift wrote to the error stream: {proc.stderr!r}")
    return Result(code, console_bytes(proc.stdout))


def native_path(path):
    """A path as the program itself reports it: a Windows path under Wine."""
    if WINE:
        return subprocess.run(["winepath", "-w", str(path)], check=True, capture_output=True,
                              text=True).stdout.strip()
    return os.path.realpath(path)


def banner_lines():
    """The banner's fixed lines; None stands for a free credit line."""
    bar = b"\xCD" * 45
    return [b"\xC9" + bar + b"\xBB",
            b"\xBA Pseudographic table -> HTML table convertor \xBA",
            b"\xBA" + b" " * 17 + b"version 1.2" + b" " * 17 + b"\xBA",
            b"\xCC" + bar + b"\xB9",
            None, None, None,
            b"\xCC" + bar + b"\xB9",
            None, None, None, None,
            b"\xC8" + bar + b"\xBC"]


def after_banner(test, stdout):
    """Checks the banner that opens every run and returns what follows it."""
    expected = banner_lines()
    size = 1 + len(expected) * 48 + 1
    test.assertGreaterEqual(len(stdout), size, stdout)
    test.assertEqual(stdout[:1], b"\n")
    test.assertEqual(stdout[size - 1:size], b"\n")
    lines = stdout[1:size - 1].split(b"\n")[:-1]
    test.assertEqual(len(lines), len(expected))
    for line, want in zip(lines, expected):
        if want is None:
            test.assertEqual(len(line), 47, line)
            test.assertEqual((line[:1], line[-1:]), (b"\xBA", b"\xBA"))
            test.assertTrue(all(0x20 <= b < 0x7F for b in line[1:-1]), line)
        else:
            test.assertEqual(line, want)
    return stdout[size:]


def read(path):
    return Path(path).read_bytes()


def syntax_lines():
    """The usage lines: the program's name as the platform spells it."""
    program = "boxlift.exe" if WINE else "boxlift"
    return f"Syntax: {program} [options] [ini-file] source-file destiny-file\nTry: boxlift --help"


def folder_reason():
    """Why a folder cannot be opened as a file, in the C library's words."""
    return "\n(Permission denied)" if WINE else "\n(Is a directory)"


def assert_same_bytes(test, actual, expected, what):
    """Byte comparison that shows a line diff on failure."""
    if actual == expected:
        return
    def lines(data):
        return [repr(line)[2:-1] for line in data.split(b"\n")]
    diff = "\n".join(difflib.unified_diff(lines(expected), lines(actual), "expected", "actual", lineterm="", n=2))
    test.fail(f"{what} differs:\n{diff[:4000]}")


def settings_lines(**changes):
    """The settings of the fixtures' base.ini as a list of lines, with
    values replaced by keyword (None drops the key)."""
    lines = read(FIXTURES / "writer" / "trimmed.ini").split(b"\r\n")[:-1]
    out = []
    for line in lines:
        key = line.split(b"=", 1)[0].decode()
        if key in changes:
            if changes[key] is not None:
                out.append(f"{key}={changes[key]}".encode())
        else:
            out.append(line)
    return out


def crlf(lines):
    return b"".join(line + b"\r\n" for line in lines)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp(prefix="boxlift-e2e-"))
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def write(self, name, data):
        path = self.dir / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        return path

    def program_beside(self, settings):
        """A copy of boxlift in its own directory, with the given settings
        files ({name: bytes}) beside it."""
        bin_dir = self.dir / "bin"
        bin_dir.mkdir()
        exe = bin_dir / Path(BOXLIFT).name
        shutil.copy2(BOXLIFT, exe)
        for name, data in settings.items():
            (bin_dir / name).write_bytes(data)
        return exe

    def assert_stop(self, result, code, message):
        """An error stop: the message right after the banner."""
        self.assertEqual(result.code, code, result.stdout)
        self.assertEqual(after_banner(self, result.stdout), message.encode() + PRESS)

    def assert_pass_stop(self, result, code, pass_number, message):
        """An error stop after a pass: the message follows the pass label."""
        self.assertEqual(result.code, code, result.stdout[-300:])
        tail = f"\rPass {pass_number}... {message}".encode() + PRESS
        self.assertTrue(result.stdout.endswith(tail), result.stdout[-300:])


WRITER = FIXTURES / "writer"
ROOT_SETTINGS = Path(__file__).resolve().parents[2] / "converter"


# ------------------------------------------- hostile files, signals, failures

OLD = b"an earlier output\r\n"


def needs(tool):
    """A skip reason when `tool` is missing, else None."""
    return None if shutil.which(tool) else f"needs {tool}, which is not installed"


def snapshot(folder):
    """Every file under `folder`: its bytes, or ("link", target) for a
    symbolic link. Leftover temporary files show up here."""
    files = {}
    for path in sorted(Path(folder).rglob("*")):
        name = str(path.relative_to(folder))
        if path.is_symlink():
            files[name] = ("link", os.readlink(path))
        elif path.is_file() or not path.is_dir():
            files[name] = read(path) if path.is_file() else ("special",)
    return files


def spawn(args, cwd, **popen):
    """Starts boxlift detached from any terminal; the caller reads and waits."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    return subprocess.Popen(command(args), cwd=cwd, start_new_session=True, **popen)


def finished(proc, timeout=RUN_TIMEOUT):
    """Code, stdout and stderr of a spawned run; a hang is killed and fails."""
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        raise AssertionError("boxlift hung")
    result = Result(proc.returncode, console_bytes(out or b""))
    result.stderr = err or b""
    return result


class HostileTest(TempDirTest):
    """The fault table: hostile files, signals and failures around a run.
    Each row ends in an exit code (negative: ended by that signal) and leaves
    exactly the listed files on disk: no temporary file, no emptied input, no
    destination changed by a run that did not finish its output."""

    def setUp(self):
        super().setUp()
        self.ini = read(WRITER / "trimmed.ini")
        self.src = read(WRITER / "source.txt")
        self.html = read(WRITER / "trimmed.html")
        self.big = wide_table(rows=2000)
        self.big_html = self.reference(self.big)

    def reference(self, source):
        """The output of a plain run on `source` with the trimmed settings."""
        ref = Path(tempfile.mkdtemp(prefix="boxlift-ref-"))
        try:
            (ref / "s.ini").write_bytes(self.ini)
            (ref / "src.txt").write_bytes(source)
            self.assertEqual(run(["s.ini", "src.txt", "out.html"], cwd=ref).code, 0)
            return read(ref / "out.html")
        finally:
            shutil.rmtree(ref, ignore_errors=True)

    def reset(self, **files):
        """Empties the working folder and writes the given files into it."""
        for path in self.dir.iterdir():
            if path.is_dir() and not path.is_symlink():
                shutil.rmtree(path)
            else:
                path.unlink()
        for name, data in files.items():
            self.write(name, data)
        # What the folder holds before the run; rows that leave it unchanged
        # expect exactly this afterwards.
        self.before = dict(files)

    # Each row function sets up the folder, runs boxlift and returns its Result.

    def console_pipe_closed(self):
        self.reset(**{"s.ini": self.ini, "big.txt": self.big, "out.html": OLD})
        proc = spawn(["s.ini", "big.txt", "out.html"], self.dir)
        proc.stdout.read(20)
        proc.stdout.close()
        proc.stdout = None
        return finished(proc)

    def read_error(self, victim, source, in_pass=None, source_arg="src.txt"):
        """A read of `victim` fails with EIO (strace fault injection): the
        second one, or with `in_pass` the first that lands in that pass.
        The source is named `source_arg`; "-" reads it from standard input."""
        def attempt(nth):
            self.reset(**{"s.ini": self.ini, "src.txt": source, "out.html": OLD})
            # Files are read with read() or pread(), by where they are read.
            trace = ["strace", "-f", "-qq", "-o", os.devnull, "-P", victim, "-e", "trace=read,pread64",
                     "-e", f"inject=read,pread64:error=EIO:when={nth}"]
            # LeakSanitizer cannot work under a tracer.
            env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
            with open(self.dir / "src.txt", "rb") as stdin:
                proc = subprocess.Popen(trace + command(["s.ini", source_arg, "out.html"]), cwd=self.dir,
                                        env=env, stdin=stdin, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
                return finished(proc)

        def row():
            if in_pass is None:
                return attempt(2)
            for nth in range(1, 30):
                result = attempt(nth)
                if f"\rPass {in_pass}... Error".encode() in result.stdout:
                    return result
            self.fail(f"no read of {victim} falls in pass {in_pass}")
        return row

    def destination_names_open_input(self, fd):
        def row():
            self.reset(**{"s.ini": self.ini, "src.txt": self.src})
            # Descriptors 0 to 2 only: the source is opened as 3, the settings as 4.
            return run(["s.ini", "src.txt", f"/dev/fd/{fd}"], cwd=self.dir)
        return row

    def standard_streams_closed(self):
        self.reset(**{"s.ini": self.ini, "src.txt": self.src})

        def close_in_and_out():
            os.close(0)
            os.close(1)

        proc = spawn(["s.ini", "src.txt", "out.html"], self.dir, preexec_fn=close_in_and_out)
        return finished(proc)

    def standard_output_into(self, destination, file="log.html", append=False):
        """Standard output redirected into `file` (appended to, or emptied
        first as by the shell); everything shown must then go to standard
        error, so the file gets the HTML and nothing else."""
        def row():
            self.reset(**{"s.ini": self.ini, "src.txt": self.src})
            with open(self.dir / file, "ab" if append else "wb") as out:
                result = finished(spawn(["s.ini", "src.txt", destination], self.dir, stdout=out))
            shown = result.stderr.replace(b"\r\n", b"\n") if WINE else result.stderr
            self.assertTrue(shown.endswith(b"OK.\n\n" if result.code == 0 else PRESS), shown[-300:])
            return result
        return row

    def standard_input_from_destination(self):
        """`-` as the source while standard input is the destination file:
        compared by the file behind standard input, not by its spooled copy."""
        def row():
            self.reset(**{"s.ini": self.ini, "src.txt": self.src})
            with open(self.dir / "src.txt", "rb") as stdin:
                result = finished(spawn(["s.ini", "-", "src.txt"], self.dir, stdin=stdin))
            self.assertIn(b"Error: source file = destiny file!", result.stdout)
            return result
        return row

    def special_input(self, position, kind):
        """A FIFO, a socket or a device named as the source (1) or settings (0)."""
        def row():
            self.reset(**{"s.ini": self.ini, "src.txt": self.src, "out.html": OLD})
            args = ["s.ini", "src.txt", "out.html"]
            if kind == "fifo":
                os.mkfifo(self.dir / "special")
                args[position] = "special"
            elif kind == "socket":
                import socket
                sock = socket.socket(socket.AF_UNIX)
                self.addCleanup(sock.close)
                sock.bind(str(self.dir / "special"))
                args[position] = "special"
            else:
                args[position] = kind
            if kind in ("fifo", "socket"):
                self.before["special"] = ("special",)
            return run(args, cwd=self.dir, timeout=10)
        return row

    def key_wait_signal(self, how):
        """An error stop's key wait at a pseudo-terminal, ended by a signal."""
        def row():
            import termios
            self.reset(**{"s.ini": self.ini, "out.html": OLD})
            master, slave = os.openpty()
            self.addCleanup(os.close, master)
            self.addCleanup(os.close, slave)

            def take_terminal():
                os.setsid()
                fcntl.ioctl(slave, termios.TIOCSCTTY, 0)

            proc = subprocess.Popen(command(["s.ini", "missing.txt", "out.html"]), cwd=self.dir,
                                    stdin=subprocess.DEVNULL, stdout=slave, stderr=slave,
                                    pass_fds=(slave,), preexec_fn=take_terminal)
            try:
                KeyWaitTest.read_until(master, b"Press any key for exit...")
                # Signal only once the terminal is in its key-wait mode.
                deadline = time.monotonic() + 10
                while termios.tcgetattr(slave)[3] & termios.ECHO and time.monotonic() < deadline:
                    time.sleep(0.01)
                if how == "ctrl-c":
                    os.write(master, b"\x03")
                else:
                    os.kill(proc.pid, how)
                code = proc.wait(timeout=10)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            lflag = termios.tcgetattr(slave)[3]
            self.assertEqual(lflag & (termios.ECHO | termios.ICANON), termios.ECHO | termios.ICANON,
                             "the terminal was left without echo or line mode")
            return Result(code, b"")
        return row

    def rerun_swapped(self):
        self.reset(**{"s.ini": self.ini, "src.txt": self.src, "out.html": self.html})
        return run(["s.ini", "out.html", "src.txt"], cwd=self.dir)

    def earlier_stop(self, settings, source):
        def row():
            self.reset(**{"s.ini": settings, "src.txt": source, "out.html": OLD})
            return run(["s.ini", "src.txt", "out.html"], cwd=self.dir)
        return row

    def terminated_mid_run(self, sig=signal.SIGTERM):
        """A signal while the temporary output exists: the console pipe is
        never drained, so the run blocks in its progress output."""
        self.reset(**{"s.ini": self.ini, "big.txt": self.big, "out.html": OLD})
        read_end, write_end = os.pipe()
        try:
            fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
            # SIGQUIT would leave a core dump beside the files.
            proc = spawn(["s.ini", "big.txt", "out.html"], self.dir, stdout=write_end,
                         preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
            os.close(write_end)
            write_end = None
            deadline = time.monotonic() + RUN_TIMEOUT
            while not (process_state(proc.pid) == "S" and list(self.dir.glob(".out.html.boxlift-*"))):
                self.assertIsNone(proc.poll(), "the run ended before it could be stopped")
                self.assertLess(time.monotonic(), deadline, "the run never blocked")
                time.sleep(0.005)
            proc.send_signal(sig)
            # A signal that does not end the run: the console pipe's reader
            # goes, and the run carries on without its console.
            os.close(read_end)
            read_end = None
            return finished(proc)
        finally:
            if read_end is not None:
                os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def racing_runs(self):
        self.reset(**{"s.ini": self.ini, "u.ini": read(WRITER / "untrimmed.ini"), "src.txt": self.src,
                      "out.html": OLD})
        outputs = {self.html, read(WRITER / "untrimmed.html")}
        for _ in range(5):
            procs = [spawn([ini, "src.txt", "out.html"], self.dir) for ini in ("s.ini", "u.ini")]
            codes = [finished(p).code for p in procs]
            self.assertEqual(codes, [0, 0])
            self.assertIn(read(self.dir / "out.html"), outputs)
        self.before["out.html"] = read(self.dir / "out.html")  # one whole output, checked above
        return Result(0, b"")

    def kept_permissions(self):
        self.reset(**{"s.ini": self.ini, "src.txt": self.src, "out.html": OLD})
        os.chmod(self.dir / "out.html", 0o640)
        result = run(["s.ini", "src.txt", "out.html"], cwd=self.dir)
        self.assertEqual(os.stat(self.dir / "out.html").st_mode & 0o7777, 0o640)
        return result

    def new_destination_mode(self):
        self.reset(**{"s.ini": self.ini, "src.txt": self.src})
        result = run(["s.ini", "src.txt", "out.html"], cwd=self.dir, preexec=lambda: os.umask(0o027))
        self.assertEqual(os.stat(self.dir / "out.html").st_mode & 0o7777, 0o640)
        return result

    def symbolic_link(self):
        self.reset(**{"s.ini": self.ini, "src.txt": self.src, "real/out.html": OLD})
        os.symlink("real/out.html", self.dir / "link.html")
        return run(["s.ini", "src.txt", "link.html"], cwd=self.dir)

    def device_destination(self):
        self.reset(**{"s.ini": self.ini, "src.txt": self.src})
        return run(["s.ini", "src.txt", "/dev/null"], cwd=self.dir)

    def folder_without_room(self):
        """A writable destination in a folder that takes no new file: written
        in place. Root passes any permission, so it runs as nobody then."""
        self.reset(**{"s.ini": self.ini, "src.txt": self.src, "out.html": OLD})
        preexec = None
        if os.geteuid() == 0:
            nobody = 65534
            for path in (self.dir, self.dir / "out.html"):
                os.chown(path, nobody, nobody)
            os.chmod(self.dir, 0o555)
            preexec = lambda: (os.setgid(nobody), os.setuid(nobody))
        else:
            os.chmod(self.dir, 0o555)
        self.addCleanup(os.chmod, self.dir, 0o755)
        try:
            return run(["s.ini", "src.txt", "out.html"], cwd=self.dir, preexec=preexec)
        finally:
            os.chmod(self.dir, 0o755)

    # ------------------------------------------------ the destination kept whole

    def unprivileged(self):
        """A preexec that runs the program as nobody when the tests run as
        root, who passes every permission check; None otherwise."""
        if os.geteuid() != 0:
            return None
        nobody = 65534
        return lambda: (os.setgroups([]), os.setgid(nobody), os.setuid(nobody))

    def read_only_folder(self, source):
        """A writable destination in a read-only folder, which takes no
        temporary file: the output is held aside and copied in only when
        kept, so an early stop leaves the destination as it was."""
        def row():
            self.reset(**{"s.ini": self.ini, "src.txt": source, "out.html": OLD})
            os.chmod(self.dir / "out.html", 0o666)
            os.chmod(self.dir, 0o555)
            self.addCleanup(os.chmod, self.dir, 0o755)
            try:
                return run(["s.ini", "src.txt", "out.html"], cwd=self.dir, preexec=self.unprivileged())
            finally:
                os.chmod(self.dir, 0o755)
        return row

    def full_disk(self, old_size, source, code):
        """A 128 KiB tmpfs holding a good destination of `old_size` bytes
        has no room for the new output: the write (12) or the flush at the
        close (14) fails. The old destination stays whole, and no temporary
        file is left; checked here, before the tmpfs goes."""
        def row():
            self.reset(**{"s.ini": self.ini, "src.txt": source})
            disk = self.dir / "disk"
            disk.mkdir()
            mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=128k", "boxlift-e2e", str(disk)],
                                     capture_output=True, text=True)
            if mounted.returncode != 0:
                self.skipTest(f"a tmpfs cannot be mounted here: {mounted.stderr.strip()}")
            try:
                good = (self.html * (old_size // len(self.html) + 1))[:old_size]
                (disk / "out.html").write_bytes(good)
                result = run(["s.ini", "src.txt", "disk/out.html"], cwd=self.dir)
                self.assertEqual(result.code, code, result.stdout[-300:])
                self.assertEqual(snapshot(disk), {"out.html": good})
                message = {12: "can't write destiny file!", 14: "can't close destiny file!"}[code]
                self.assertTrue(result.stdout.endswith(
                    f"\rPass 4... Error: {message}\n(No space left on device)".encode() + PRESS),
                    result.stdout[-300:])
            finally:
                subprocess.run(["umount", str(disk)], check=True)
            disk.rmdir()
            return result
        return row

    def extended_attributes(self):
        """An ACL entry and a user attribute go with the output; the mode
        is the old one, not the group bits an ACL mask shows in it."""
        self.reset(**{"s.ini": self.ini, "src.txt": self.src, "out.html": OLD})
        out = self.dir / "out.html"
        os.chmod(out, 0o644)
        acl = subprocess.run(["setfacl", "-m", "u:nobody:rw", str(out)], capture_output=True, text=True)
        if acl.returncode != 0:
            self.skipTest(f"no ACLs on this file system: {acl.stderr.strip()}")
        try:
            os.setxattr(out, "user.origin", b"kept")
        except OSError as error:
            self.skipTest(f"no user attributes on this file system: {error}")

        def state():
            facl = subprocess.run(["getfacl", "--omit-header", str(out)], capture_output=True, check=True)
            return facl.stdout, os.stat(out).st_mode & 0o7777, os.getxattr(out, "user.origin")

        before = state()
        result = run(["s.ini", "src.txt", "out.html"], cwd=self.dir)
        self.assertEqual(state(), before)
        self.assertIn(b"user:nobody:rw-", before[0])
        return result

    def dangling_link(self, source, hops=1):
        """A link (or a chain of them) to a file not yet there: the target
        is created only when the output is kept."""
        def row():
            self.reset(**{"s.ini": self.ini, "src.txt": source})
            (self.dir / "real").mkdir()
            os.symlink("real/out.html", self.dir / "link1.html")
            for n in range(2, hops + 1):
                os.symlink(f"link{n - 1}.html", self.dir / f"link{n}.html")
            return run(["s.ini", "src.txt", f"link{hops}.html"], cwd=self.dir)
        return row

    def standard_output_closed(self):
        """`- >&-`: the HTML has nowhere to go, which is a write failure."""
        self.reset(**{"s.ini": self.ini, "src.txt": self.src})
        proc = spawn(["s.ini", "src.txt", "-"], self.dir, preexec_fn=lambda: os.close(1))
        result = finished(proc)
        self.assertTrue(console_bytes(result.stderr).endswith(
            b"\rPass 4... Error: can't write destiny file!\n(Bad file descriptor)" + PRESS), result.stderr[-300:])
        return result

    def empty_destination_name(self):
        self.reset(**{"s.ini": self.ini, "src.txt": self.src})
        result = run(["s.ini", "src.txt", ""], cwd=self.dir)
        # At once: no pass has run.
        self.assertEqual(after_banner(self, result.stdout),
                         b"Error: can't open destiny file: " + NO_FILE.encode() + PRESS)
        return result

    def sticky_folder_of_another_user(self):
        """A file anyone may write, in a sticky folder, owned by another
        user: the folder refuses the rename, so the output is written into
        the file itself, which keeps its owner."""
        self.reset(**{"s.ini": self.ini, "src.txt": self.src, "shared/out.html": OLD})
        os.chmod(self.dir, 0o755)
        os.chmod(self.dir / "shared", 0o1777)
        os.chmod(self.dir / "shared" / "out.html", 0o666)
        result = run(["s.ini", "src.txt", "shared/out.html"], cwd=self.dir, preexec=self.unprivileged())
        self.assertEqual(os.stat(self.dir / "shared" / "out.html").st_uid, 0)
        return result

    def fifo_destination_reader_leaves(self):
        import threading
        self.reset(**{"s.ini": self.ini, "big.txt": self.big})
        os.mkfifo(self.dir / "out.fifo")

        def read_a_little():
            with open(self.dir / "out.fifo", "rb") as fifo:
                fifo.read(100)

        reader = threading.Thread(target=read_a_little)
        reader.start()
        try:
            return run(["s.ini", "big.txt", "out.fifo"], cwd=self.dir)
        finally:
            reader.join(timeout=10)

    def out_of_memory(self, where):
        """Memory refused from the N-th request on (a preloaded malloc): N
        found by counting the requests of a whole run."""
        def row():
            sources = self.src + b"Between the tables.\r\n" + self.src + b"\r\n" + self.src
            full = self.reference(sources)
            self.reset(**{"s.ini": self.ini, "src.txt": sources, "out.html": OLD})
            count = self.dir.parent / f"{self.dir.name}-requests"
            self.addCleanup(count.unlink, missing_ok=True)

            def attempt(**extra):
                proc = subprocess.Popen(command(["s.ini", "src.txt", "out.html"]), cwd=self.dir,
                                        env=dict(os.environ, LD_PRELOAD=FAILING_MALLOC, **extra),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, start_new_session=True)
                return finished(proc)

            self.assertEqual(attempt(FAILING_MALLOC_COUNT=str(count)).code, 0)
            total = int(count.read_text())
            self.write("out.html", OLD)
            # From the last request down: the first failure that keeps less
            # than the whole output is in pass 4; from the first request up,
            # the first that reaches the banner fails before any output.
            order = range(total, 0, -1) if where == "pass 4" else range(1, total + 1)
            for n in order:
                result = attempt(FAILING_MALLOC_FROM=str(n))
                self.assertEqual(result.code, 15, f"memory refused from request {n}")
                self.assertTrue(result.stdout.endswith(OUT_OF_MEMORY), result.stdout[-300:])
                kept = read(self.dir / "out.html")
                if where == "pass 4" and kept != full:
                    self.assertTrue(full.startswith(kept) and kept, f"request {n}: {kept[-200:]!r}")
                    self.before["out.html"] = kept  # a part of the whole output, checked just now
                    return result
                if where == "before the output" and result.stdout.startswith(b"\n\xC9"):
                    return result
                self.write("out.html", OLD)
            self.fail(f"no request of {total} fails {where}")
        return row

    def test_fault_table(self):
        strace = needs("strace")
        linux = "a POSIX case (signals, FIFOs, /dev, permissions) with no counterpart under Wine" if WINE else None
        pty_skip = "a program under Wine gets no console from a pseudo-terminal" if WINE else None
        stdin_skip = ("under Wine the file a redirected standard input reads is not identified as that file"
                      if WINE else None)
        malloc_skip = ("no preloadable allocator in this build (sanitizers or Wine)"
                       if WINE or not FAILING_MALLOC else None)
        root_skip = linux or (None if os.geteuid() == 0 else "needs root to act as another user")
        acl_skip = linux or needs("setfacl") or needs("getfacl")
        mount_skip = linux or (None if os.geteuid() == 0 else "needs root to mount a small tmpfs")
        notab = b"prose only\r\n"
        inputs = {"s.ini": self.ini, "src.txt": self.src}
        rows = [
            # (name, skip reason or None, row, exit code, files left on disk;
            #  None: the files as the row made them before the run, or as it
            #  recorded them after checking them)
            ("1 console pipe closed after 20 bytes", linux, self.console_pipe_closed, 0,
             {"s.ini": self.ini, "big.txt": self.big, "out.html": self.big_html}),
            # A second table beyond pass 1's first read: it used to go missing.
            ("2 EIO reading the source in pass 1", strace or linux,
             self.read_error("src.txt", self.src + b"Prose between the tables.\r\n" * 12000 + self.src,
                             in_pass=1), 17, None),
            ("2 EIO reading the source in pass 2", strace or linux, self.read_error("src.txt", self.src, in_pass=2),
             17, None),
            ("2 EIO reading the settings file", strace or linux, self.read_error("s.ini", self.src), 17, None),
            ("2 EIO reading standard input as the source", strace or linux,
             self.read_error("src.txt", self.src, source_arg="-"), 17, None),
            ("3 /dev/fd/3 names the open source", linux, self.destination_names_open_input(3), 16, inputs),
            ("3 /dev/fd/4 names the open settings file", linux, self.destination_names_open_input(4), 16,
             inputs),
            ("4 standard input and output closed at start", linux, self.standard_streams_closed, 0,
             {**inputs, "out.html": self.html}),
            ("4 /dev/stdout while standard output goes to a file", linux, self.standard_output_into("/dev/stdout"),
             0, {**inputs, "log.html": self.html}),
            ("4 the destination names the file standard output goes to", linux,
             self.standard_output_into("log.html"), 0, {**inputs, "log.html": self.html}),
            ("4 HTML to - while standard output appends to the source", linux,
             self.standard_output_into("-", file="src.txt", append=True), 16, inputs),
            ("4 - as the source while standard input is the destination", stdin_skip,
             self.standard_input_from_destination(), 16, inputs),
            ("5 FIFO as source", linux, self.special_input(1, "fifo"), 2, None),
            ("5 FIFO as settings file", linux, self.special_input(0, "fifo"), 4, None),
            ("5 socket as source", linux, self.special_input(1, "socket"), 2, None),
            ("5 device as source", linux, self.special_input(1, "/dev/zero"), 2, None),
            ("5 device as settings file", linux, self.special_input(0, "/dev/zero"), 4, None),
            ("7 out of memory before the output", malloc_skip, self.out_of_memory("before the output"), 15,
             None),
            ("7 out of memory in pass 4: the tables written so far", malloc_skip,
             self.out_of_memory("pass 4"), 15, None),
            ("8 Ctrl-C at the key wait", pty_skip, self.key_wait_signal("ctrl-c"), 2, None),
            ("8 SIGTERM at the key wait", pty_skip, self.key_wait_signal(signal.SIGTERM), 2, None),
            ("8 SIGHUP at the key wait", pty_skip, self.key_wait_signal(signal.SIGHUP), 2, None),
            ("9 rerun with source and destination swapped", None, self.rerun_swapped, 8, None),
            ("9 bad settings keep an earlier output", None, self.earlier_stop(b"Bad=1\r\n", self.src), 5, None),
            ("9 table not found keeps an earlier output", None, self.earlier_stop(self.ini, b"prose\r\n"), 8,
             None),
            ("9 SIGTERM in the middle of a run", linux, self.terminated_mid_run, -signal.SIGTERM, None),
            ("9 two runs writing one destination", None, self.racing_runs, 0, None),
            ("9 an existing destination keeps its permissions", linux, self.kept_permissions, 0,
             {**inputs, "out.html": self.html}),
            ("9 a new destination gets the permissions of the umask", linux, self.new_destination_mode, 0,
             {**inputs, "out.html": self.html}),
            ("9 a symbolic link is replaced at its target", linux, self.symbolic_link, 0,
             {**inputs, "link.html": ("link", "real/out.html"), "real/out.html": self.html}),
            ("9 a device destination is written in place", linux, self.device_destination, 0, inputs),
            ("9 a folder without room for a temporary file: in place", linux, self.folder_without_room, 0,
             {**inputs, "out.html": self.html}),
            ("9 a FIFO destination whose reader leaves", linux, self.fifo_destination_reader_leaves, 12,
             {"s.ini": self.ini, "big.txt": self.big, "out.fifo": ("special",)}),
            # The destination is never lost or misreported.
            ("read-only folder, writable destination, early stop: kept as it was", linux,
             self.read_only_folder(notab), 8, None),
            ("read-only folder, writable destination: the output copied in", linux,
             self.read_only_folder(self.src), 0, {**inputs, "out.html": self.html}),
            ("disk full while writing: the old destination stays", mount_skip,
             self.full_disk(34 * 1024, self.big, 12), 12, {**inputs, "src.txt": self.big}),
            ("disk full at the close: the old destination stays", mount_skip,
             self.full_disk(100 * 1024, wide_table(rows=300), 14), 14,
             {**inputs, "src.txt": wide_table(rows=300)}),
            ("an ACL and a user attribute are kept", acl_skip, self.extended_attributes, 0,
             {**inputs, "out.html": self.html}),
            ("a dangling link and an early stop create no file", linux, self.dangling_link(notab), 8,
             {"s.ini": self.ini, "src.txt": notab, "link1.html": ("link", "real/out.html")}),
            ("a chain of links to no file: its target created when kept", linux, self.dangling_link(self.src, 2),
             0, {**inputs, "link1.html": ("link", "real/out.html"), "link2.html": ("link", "link1.html"),
                 "real/out.html": self.html}),
            ("SIGQUIT in the middle of a run", linux, lambda: self.terminated_mid_run(signal.SIGQUIT),
             -signal.SIGQUIT, None),
            ("SIGUSR1 in the middle of a run", linux, lambda: self.terminated_mid_run(signal.SIGUSR1),
             -signal.SIGUSR1, None),
            ("SIGALRM in the middle of a run", linux, lambda: self.terminated_mid_run(signal.SIGALRM),
             -signal.SIGALRM, None),
            # A file-size signal is ignored: only a limit that fails a write matters.
            ("SIGXFSZ in the middle of a run", linux, lambda: self.terminated_mid_run(signal.SIGXFSZ), 0,
             {"s.ini": self.ini, "big.txt": self.big, "out.html": self.big_html}),
            ("SIGQUIT at the key wait", pty_skip, self.key_wait_signal(signal.SIGQUIT), 2, None),
            ("standard output closed, HTML to -", linux, self.standard_output_closed, 12, inputs),
            ("an empty destination name stops at once", None, self.empty_destination_name, 3, inputs),
            ("another user's writable file in a sticky folder: written in place", root_skip,
             self.sticky_folder_of_another_user, 0, {**inputs, "shared/out.html": self.html}),
        ]
        for name, skip, row, code, files in rows:
            with self.subTest(name):
                if skip:
                    self.skipTest(skip)
                result = row()
                self.assertEqual(result.code, code, result.stdout[-300:])
                left = snapshot(self.dir)
                if files is None:
                    files = self.before
                self.assertEqual(sorted(left), sorted(files), "files left on disk")
                for path, want in files.items():
                    self.assertEqual(left[path], want, path)
                if name.startswith("2 "):
                    what = ("\n\nError: can't read ini-file: s.ini" if "settings" in name else
                            "\n\nError: can't read source file: -" if "standard input" in name else
                            f"\rPass {name[-1]}... Error: can't read source file: src.txt")
                    what += "\n(Input/output error)"
                    self.assertTrue(result.stdout.endswith(what.encode() + PRESS), result.stdout[-300:])


# ------------------------------------------------------------ conversions

class ConversionTest(TempDirTest):
    """Every fixture converts to its expected bytes. A <name>.args file
    beside <name>.ini holds options to put before the file names, one a line."""

    def test_fixtures(self):
        cases = sorted(FIXTURES.glob("*/*.ini"))
        self.assertTrue(cases, "no fixtures found")
        for ini in cases:
            case = ini.parent
            args_file = ini.with_suffix(".args")
            options = args_file.read_text().split() if args_file.exists() else []
            with self.subTest(case=f"{case.name}/{ini.stem}"):
                work = self.dir / case.name / ini.stem
                shutil.copytree(case, work)
                result = run(options + [ini.name, "source.txt", "out.html"], cwd=work)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                assert_same_bytes(self, after_banner(self, result.stdout),
                                  read(case / f"{ini.stem}.stdout"), "console output")
                assert_same_bytes(self, read(work / "out.html"), read(case / f"{ini.stem}.html"), "destination")
                # The source and the settings are only read.
                self.assertEqual(read(work / "source.txt"), read(case / "source.txt"))
                self.assertEqual(read(work / ini.name), read(ini))

    def test_rows_as_drawn_keep_every_fixture(self):
        # The fixtures of single-byte sources convert by default as drawn;
        # asked for explicitly, the bytes are the same. (UTF-8 fixtures have
        # their drawn.args case.)
        for ini in sorted(FIXTURES.glob("*/*.ini")):
            case = ini.parent
            if ini.with_suffix(".args").exists() or (case / "drawn.args").exists():
                continue
            with self.subTest(case=f"{case.name}/{ini.stem}"):
                work = self.dir / case.name / ini.stem
                shutil.copytree(case, work)
                result = run(["--rows=drawn", ini.name, "source.txt", "out.html"], cwd=work)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                assert_same_bytes(self, read(work / "out.html"), read(case / f"{ini.stem}.html"), "destination")

    def test_write_failure_keeps_the_earlier_destination(self):
        # A file-size limit makes a write fail part-way through the output;
        # the destination keeps its earlier bytes, and no cut output is left.
        source = self.write("src.txt", wide_table(rows=2000))
        settings = self.write("s.ini", read(WRITER / "trimmed.ini"))
        full = run([settings, source, self.dir / "full.html"], cwd=self.dir)
        self.assertEqual(full.code, 0)
        whole = read(self.dir / "full.html")
        limit = 100_000
        self.assertGreater(len(whole), 2 * limit)

        def limit_file_size():
            import resource
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        before = snapshot(self.dir)
        self.write("cut.html", OLD)
        cut = run([settings, source, self.dir / "cut.html"], cwd=self.dir, preexec=limit_file_size)
        # Wine's C library tells the reason in other words.
        reason = b"\n(" if WINE else b"\n(File too large)"
        self.assertEqual(cut.code, 12, cut.stdout[-300:])
        self.assertIn(b"\rPass 4... Error: can't write destiny file!" + reason, cut.stdout[-300:])
        self.assertEqual(snapshot(self.dir), {**before, "cut.html": OLD})


    def test_control_characters(self):
        # One table, with NUL, ESC (beginning no escape sequence: a letter
        # outside ASCII follows it), DEL and a C1 control
        # in its cells, or with what shows them typed in their place: the
        # pictures give the reference, and each way of writing controls is
        # that reference with the pictures replaced.
        controls = ["\0", "\x1b", "\x7f", "\x85"]
        pictures = ["\u2400", "\u241b", "\u2421", "\ufffd"]

        def table(marks):
            return ("\u250c\u2500\u2500\u2500\u2500\u2500\u252c\u2500\u2500\u2500\u2500\u2500\u2510\r\n"
                    f"\u2502a{marks[0]}b  \u2502c{marks[1]}\u0436  \u2502\r\n"
                    "\u251c\u2500\u2500\u2500\u2500\u2500\u253c\u2500\u2500\u2500\u2500\u2500\u2524\r\n"
                    f"\u2502e{marks[2]}f  \u2502g{marks[3]}h  \u2502\r\n"
                    "\u2514\u2500\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2500\u2518\r\n").encode()

        self.write("s.ini", crlf(settings_lines(Recode="3")))
        self.write("raw.txt", table(controls))
        self.write("shown.txt", table(pictures))
        self.assertEqual(run(["s.ini", "shown.txt", "ref.html"], cwd=self.dir).code, 0)
        reference = read(self.dir / "ref.html")

        def replaced(by):
            html = reference
            for picture, replacement in zip(pictures, by):
                html = html.replace(picture.encode(), replacement.encode())
            return html

        self.assertNotEqual(replaced(controls), reference)
        cases = [([], reference),
                 (["--controls=show"], reference),
                 (["--controls=drop"], replaced([""] * 4)),
                 (["--controls=keep"], replaced(controls))]
        for options, expected in cases:
            with self.subTest(options=options):
                result = run(options + ["s.ini", "raw.txt", "out.html"], cwd=self.dir)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                self.assertEqual(read(self.dir / "out.html"), expected)
        # A CP866 text keeps its control bytes unless asked otherwise;
        # shown, they become references where the output code page has no
        # such character.
        self.write("dos.ini", read(WRITER / "trimmed.ini"))
        self.write("dos.txt", table(controls).decode().replace("\x85", "x").encode("cp866"))
        for options, expected in (([], b"a\0b"), (["--controls=show"], b"a&#9216;b")):
            with self.subTest(options=options, source="CP866"):
                self.assertEqual(run(options + ["dos.ini", "dos.txt", "dos.html"], cwd=self.dir).code, 0)
                self.assertIn(b"<th>" + expected + b"</th>", read(self.dir / "dos.html"))


def wide_table(rows):
    """A CP866 table of `rows` rows of three cells with text."""
    top = b"\xDA" + b"\xC4" * 10 + b"\xC2" + b"\xC4" * 10 + b"\xC2" + b"\xC4" * 10 + b"\xBF\r\n"
    mid = b"\xC3" + b"\xC4" * 10 + b"\xC5" + b"\xC4" * 10 + b"\xC5" + b"\xC4" * 10 + b"\xB4\r\n"
    bottom = b"\xC0" + b"\xC4" * 10 + b"\xC1" + b"\xC4" * 10 + b"\xC1" + b"\xC4" * 10 + b"\xD9\r\n"
    body = [b"\xB3" + f" r{y:<8}".encode() + b"\xB3 left text\xB3 right    \xB3\r\n" for y in range(rows)]
    return top + mid.join(body) + bottom


# ----------------------------------------------------------- command line

class CommandLineTest(TempDirTest):
    def test_too_few_arguments(self):
        for args in ([], ["only.txt"]):
            with self.subTest(args=args):
                self.assert_stop(run(args, cwd=self.dir), 1, syntax_lines())

    def test_settings_names(self):
        # Settings beside the program and in the current directory differ, so
        # each output tells which file was read.
        exe = self.program_beside({"default.ini": read(WRITER / "trimmed.ini"),
                                   "x.ini": read(WRITER / "untrimmed.ini")})
        work = self.dir / "work"
        work.mkdir()
        shutil.copy(WRITER / "source.txt", work / "source.txt")
        broken = b"Broken=1\r\n"
        for name in ("default.ini", "x.ini", "[x.ini", "x.ini]"):
            (work / name).write_bytes(broken)
        (work / "[]").write_bytes(read(WRITER / "untrimmed.ini"))
        trimmed, untrimmed = read(WRITER / "trimmed.html"), read(WRITER / "untrimmed.html")
        cases = [
            (["source.txt", "out.html"], trimmed),
            (["[default.ini]", "source.txt", "out.html"], trimmed),
            (["[x.ini]", "source.txt", "out.html"], untrimmed),
            (["[]", "source.txt", "out.html"], untrimmed),
            # Extra arguments are ignored.
            (["[x.ini]", "source.txt", "out.html", "more.html", "x.ini"], untrimmed),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                (work / "out.html").unlink(missing_ok=True)
                result = run(args, cwd=work, exe=exe)
                self.assertEqual(result.code, 0, result.stdout)
                self.assertEqual(read(work / "out.html"), expected)
                self.assertFalse((work / "more.html").exists())
        # Half-bracketed names are plain names in the current directory.
        for name in ("[x.ini", "x.ini]"):
            with self.subTest(settings=name):
                result = run([name, "source.txt", "out.html"], cwd=work, exe=exe)
                self.assertEqual(result.code, 5)
                self.assertIn(b"Error: unknown variable name in line 1 of ini-file!", result.stdout)

    def installed(self, places):
        """boxlift in <prefix>/bin, run from a folder of its own with a
        per-user configuration folder; `places` maps "bin", "config" and
        "share" to the settings put there as default.ini."""
        if WINE:
            self.skipTest("only the program's own folder is searched on Windows")
        prefix = self.dir / "prefix"
        folders = {"bin": prefix / "bin", "config": self.dir / "config" / "boxlift",
                   "share": prefix / "share" / "boxlift"}
        for folder in folders.values():
            shutil.rmtree(folder, ignore_errors=True)
            folder.mkdir(parents=True)
        exe = folders["bin"] / Path(BOXLIFT).name
        shutil.copy2(BOXLIFT, exe)
        for place, data in places.items():
            (folders[place] / "default.ini").write_bytes(data)
        work = self.dir / "work"
        work.mkdir(exist_ok=True)
        shutil.copy(WRITER / "source.txt", work / "source.txt")
        # The current folder holds settings too; they must never be read.
        (work / "default.ini").write_bytes(b"Broken=1\r\n")
        (work / "out.html").unlink(missing_ok=True)
        return exe, work

    def test_bracketed_name_beside_program_then_per_user_then_shared(self):
        def marked(place):
            return crlf(settings_lines(AttributesTable=f'{{id="{place}"}}'))
        everywhere = {place: marked(place) for place in ("bin", "config", "share")}
        cases = [
            (everywhere, "bin"),
            ({"config": everywhere["config"], "share": everywhere["share"]}, "config"),
            ({"share": everywhere["share"]}, "share"),
        ]
        env = dict(os.environ, XDG_CONFIG_HOME=str(self.dir / "config"))
        for places, winner in cases:
            with self.subTest(places=sorted(places)):
                exe, work = self.installed(places)
                result = run(["source.txt", "out.html"], cwd=work, exe=exe, env=env)
                self.assertEqual(result.code, 0, result.stdout)
                self.assertIn(f'<table id="{winner}">'.encode(), read(work / "out.html"))
        # Without XDG_CONFIG_HOME the per-user folder is ~/.config.
        exe, work = self.installed({})
        (self.dir / "home" / ".config").mkdir(parents=True)
        (self.dir / "home" / ".config" / "boxlift").symlink_to(self.dir / "config" / "boxlift")
        (self.dir / "config" / "boxlift" / "default.ini").write_bytes(marked("home"))
        env = {key: value for key, value in os.environ.items() if key != "XDG_CONFIG_HOME"}
        env["HOME"] = str(self.dir / "home")
        result = run(["source.txt", "out.html"], cwd=work, exe=exe, env=env)
        self.assertEqual(result.code, 0, result.stdout)
        self.assertIn(b'<table id="home">', read(work / "out.html"))
        # Found nowhere: the name as given, and no destination made.
        (self.dir / "config" / "boxlift" / "default.ini").unlink()
        (work / "out.html").unlink()
        self.assert_stop(run(["source.txt", "out.html"], cwd=work, exe=exe, env=env), 4,
                         "Error: can't open ini-file: [default.ini]" + NO_FILE)
        self.assertFalse((work / "out.html").exists())

    def test_unknown_program_folder_is_not_the_current_folder(self):
        # Without /proc the program cannot learn where it lives.
        exe, work = self.installed({"bin": read(WRITER / "trimmed.ini"),
                                    "share": read(WRITER / "trimmed.ini")})
        def without_proc(config):
            script = "mount -t tmpfs none /proc && exec \"$@\""
            return ["unshare", "--mount", "--propagation", "private", "sh", "-c", script, "sh",
                    str(exe), "source.txt", "out.html"], dict(os.environ, XDG_CONFIG_HOME=str(config))
        if SANITIZED:
            self.skipTest("the sanitizers' runtime needs /proc")
        probe = subprocess.run(["unshare", "--mount", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("needs unshare --mount (root) to hide /proc")
        args, env = without_proc(self.dir / "config")
        proc = subprocess.run(args, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=RUN_TIMEOUT)
        self.assert_stop(Result(proc.returncode, proc.stdout), 4,
                         "Error: can't open ini-file: [default.ini]" + NO_FILE)
        self.assertFalse((work / "out.html").exists())
        # The per-user place still applies.
        (self.dir / "config" / "boxlift" / "default.ini").write_bytes(read(WRITER / "untrimmed.ini"))
        proc = subprocess.run(args, cwd=work, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                              start_new_session=True, timeout=RUN_TIMEOUT)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertEqual(read(work / "out.html"), read(WRITER / "untrimmed.html"))

    def test_files_that_cannot_be_opened(self):
        exe = self.program_beside({})
        source = self.write("source.txt", read(WRITER / "source.txt"))
        settings = self.write("s.ini", read(WRITER / "trimmed.ini"))
        too_long = "[" + "n" * 300 + "]"
        (exe.parent / "folder.ini").mkdir()
        folder = native_path(exe.parent / "folder.ini")
        # (arguments, code, message); none of them creates the destination.
        cases = [
            (["s.ini", "missing.txt", "out.html"], 2,
             "Error: can't open source file: missing.txt" + NO_FILE),
            (["s.ini", "source.txt", "no/such/dir/out.html"], 3,
             "Error: can't open destiny file: no/such/dir/out.html" + NO_FILE),
            (["nothere.ini", "source.txt", "out.html"], 4,
             "Error: can't open ini-file: nothere.ini" + NO_FILE),
            # A bracketed name found nowhere is shown as given, and so is
            # one that does not fit in 255 characters.
            (["[nothere.ini]", "source.txt", "out.html"], 4,
             "Error: can't open ini-file: [nothere.ini]" + NO_FILE),
            ([too_long, "source.txt", "out.html"], 4,
             f"Error: can't open ini-file: {too_long}" + NO_FILE),
            # A bracketed name that is found but cannot be opened is shown
            # resolved.
            (["[folder.ini]", "source.txt", "out.html"], 4,
             f"Error: can't open ini-file: {folder}" + folder_reason()),
        ]
        if not WINE:  # no Windows name holds control characters
            # A name must not drive the terminal it is shown on.
            cases.append((["s.ini", "a\x1b[2Jb\x07.txt", "out.html"], 2,
                          "Error: can't open source file: a\\x1B[2Jb\\x07.txt" + NO_FILE))
        for args, code, message in cases:
            with self.subTest(args=args[:2]):
                out = self.dir / "out.html"
                out.unlink(missing_ok=True)
                self.assert_stop(run(args, cwd=self.dir, exe=exe), code, message)
                self.assertFalse(out.exists())
        self.assertEqual(read(source), read(WRITER / "source.txt"))
        self.assertEqual(read(settings), read(WRITER / "trimmed.ini"))

    def test_destination_naming_an_input(self):
        exe = self.program_beside({"x.ini": read(WRITER / "trimmed.ini")})
        text = read(WRITER / "source.txt")
        ini = read(WRITER / "trimmed.ini")
        self.write("source.txt", text)
        self.write("s.ini", ini)
        os.link(self.dir / "source.txt", self.dir / "hardlink.txt")
        same_source = "Error: source file = destiny file!"
        same_settings = "Error: ini-file = destiny file!"
        cases = [
            (["s.ini", "source.txt", "source.txt"], same_source),
            (["s.ini", "source.txt", "./source.txt"], same_source),
            (["s.ini", "source.txt", str(self.dir / "source.txt")], same_source),
            (["s.ini", "source.txt", "hardlink.txt"], same_source),
            (["s.ini", "source.txt", "s.ini"], same_settings),
            (["s.ini", "source.txt", "./s.ini"], same_settings),
            (["[x.ini]", "source.txt", str(exe.parent / "x.ini")], same_settings),
            # Equal names are refused even when no such file exists yet.
            (["new.html", "source.txt", "new.html"], same_settings),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                self.assert_stop(run(args, cwd=self.dir, exe=exe), 16, message)
                self.assertEqual(read(self.dir / "source.txt"), text)
                self.assertEqual(read(self.dir / "s.ini"), ini)
                self.assertEqual(read(exe.parent / "x.ini"), ini)
                self.assertFalse((self.dir / "new.html").exists())


# --------------------------------------------------------------- settings

class SettingsTest(TempDirTest):
    def test_rejected_settings(self):
        def line_error(start, line):
            return f"{start}{line} of ini-file!"
        unknown = "Error: unknown variable name in line "
        unexpected = "Error: unexpected end in line "
        incorrect = "Error: incorrect value in line "
        base = settings_lines()
        cases = [
            ("unknown name after a comment and an empty line",
             crlf([b"; colours", b""] + base[:3] + [b"Colour=1"] + base[3:]), line_error(unknown, 6)),
            ("section line left by an editor", crlf([b"[]"] + base), line_error(unknown, 1)),
            ("text open at the line end",
             crlf(settings_lines(TextCaption="{Table ")), line_error(unexpected, 6)),
            ("lower-case flag", crlf(settings_lines(UseLRaquo="y")), line_error(incorrect, 20)),
            ("code page 4", crlf(settings_lines(Recode="4")), line_error(incorrect, 19)),
            ("text pool full",
             crlf(base[:1] + [b"AttributesTR={" + b"x" * 5000 + b"}"] + base[1:]),
             "Error: no memory for strings (line 2 of ini-file)!"),
            ("keys missing: named in the order of the key table",
             crlf(settings_lines(LeftTH=None, AttributesTable=None)),
             "Error: parameter(s) not defined in ini-file!\nNot defined: AttributesTable, LeftTH"),
            ("a NUL byte in a list entry would shift the entries",
             crlf(settings_lines(AttributesTR='2 {class="a\0X"} {class="b"}')),
             line_error(incorrect, 8) + "\n(a NUL byte)"),
            ("a number too large for 32 bits", crlf(settings_lines(FirstCaptionNum="4294967295")),
             line_error(incorrect, 7)),
        ]
        self.write("source.txt", read(WRITER / "source.txt"))
        for name, data, message in cases:
            with self.subTest(name):
                self.write("s.ini", data)
                self.write("out.html", b"old")
                self.assert_stop(run(["s.ini", "source.txt", "out.html"], cwd=self.dir), 5, message)
                self.assertEqual(read(self.dir / "out.html"), b"old")

    def test_pool_exactly_full_is_accepted(self):
        # The base settings store 120 pool bytes. A first AttributesTable
        # value of 4879 bytes and its zero byte make 5000 with them; the
        # later AttributesTable line replaces the value but not its bytes.
        # One byte more overflows at the last text stored, LastTagsInTD.
        filler = b"AttributesTable={" + b"x" * (5000 - 120 - 1) + b"}"
        self.write("source.txt", read(WRITER / "source.txt"))
        self.write("s.ini", crlf([filler] + settings_lines()))
        result = run(["s.ini", "source.txt", "out.html"], cwd=self.dir)
        self.assertEqual(result.code, 0, result.stdout)
        self.assertEqual(read(self.dir / "out.html"), read(WRITER / "trimmed.html"))
        self.write("s.ini", crlf([filler.replace(b"{", b"{x")] + settings_lines()))
        self.assert_stop(run(["s.ini", "source.txt", "out.html"], cwd=self.dir), 5,
                         "Error: no memory for strings (line 17 of ini-file)!")


# ----------------------------------------------------------- source limits

H, V = b"\xC4", b"\xB3"  # horizontal and vertical single lines


def comb(gaps):
    """One table whose lower row has `gaps` uncovered grid positions: a row
    of 2*gaps empty cells over a row of teeth under every other one."""
    n = 2 * gaps
    top = b"\xDA" + b"\xC2" * (n - 1) + b"\xBF"
    middle = b"\xC3" + b"\xC5" * (n - 1) + b"\xB4"
    bottom = b"\xC0\xD9" * gaps
    return top + b"\r\n" + middle + b"\r\n" + bottom + b"\r\n"


class SourceLimitsTest(TempDirTest):
    """Sources at and just past each capacity."""

    def convert(self, source):
        self.write("source.txt", source)
        self.write("s.ini", read(WRITER / "trimmed.ini"))
        return run(["s.ini", "source.txt", "out.html"], cwd=self.dir)

    def test_rejected_sources(self):
        box = b"\xDA\xBF\r\n\xC0\xD9\r\n"  # the smallest cell
        cases = [
            # (name, source, exit code, pass, message)
            ("line of 65536 columns", box + b"x" * 65536 + b"\r\n", 6, 1, "Error: string too long!"),
            ("tab past column 65535", box + b"x" * 65528 + b"\t\r\n", 6, 1, "Error: string too long!"),
            ("15000 table lines and a final CR LF", (V + b"\r\n") * 15000, 7, 1, "Error: too many strings!"),
            ("empty file", b"", 8, 1, "Error: table not found!"),
            ("prose only", b"Nothing drawn here.\r\n", 8, 1, "Error: table not found!"),
            ("one table line", b"\xDA\xC4\xBF", 8, 1, "Error: table not found!"),
            ("table lines one column wide", V + b"\r\n" + V + b"\r\n", 8, 1, "Error: table not found!"),
            ("15000 table lines without a final CR LF", (V + b"\r\n") * 14999 + V, 8, 2,
             "Error: table not found!"),
            ("box left open", b"\xDA\xC4\xC4\r\n\xC0\xC4\xC4\xD9\r\n", 8, 2, "Error: table not found!"),
            ("15001 cells", b"\xDA" + b"\xC2" * 15000 + b"\xBF\r\n\xC0" + b"\xC1" * 15000 + b"\xD9\r\n",
             9, 2, "Error: too many table cells!"),
            ("256 tables", b"\xDA\xBF " * 256 + b"\r\n" + b"\xC0\xD9 " * 256 + b"\r\n",
             10, 3, "Error: too many tables!"),
            ("1001 space cells", comb(1001), 11, 4, "Error: too many space cells!"),
        ]
        for name, source, code, pass_number, message in cases:
            with self.subTest(name):
                (self.dir / "out.html").unlink(missing_ok=True)
                result = self.convert(source)
                self.assert_pass_stop(result, code, pass_number, message)
                # A stop in pass 4 keeps the tables written so far (none
                # here); an earlier one creates no destination.
                self.assertEqual((self.dir / "out.html").exists(), pass_number == 4)
                if pass_number == 4:
                    self.assertEqual(read(self.dir / "out.html"), b"")

    def test_capacities_are_accepted(self):
        cases = [
            ("line of 65535 columns", b"\xDA\xBF\r\n\xC0\xD9\r\n" + b"x" * 65535 + b"\r\n", "1 cell", "1 table"),
            ("15000 cells", b"\xDA" + b"\xC2" * 14999 + b"\xBF\r\n\xC0" + b"\xC1" * 14999 + b"\xD9\r\n",
             "15000 cells", "1 table"),
            ("255 tables", b"\xDA\xBF " * 255 + b"\r\n" + b"\xC0\xD9 " * 255 + b"\r\n",
             "255 cells", "255 tables"),
            ("1000 space cells", comb(1000), "3000 cells", "1 table"),
        ]
        for name, source, cells, tables in cases:
            with self.subTest(name):
                result = self.convert(source)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                self.assertIn(f"\rPass 2... OK, found {cells}.\n".encode(), result.stdout)
                self.assertIn(f"\rPass 3... OK, found {tables}.\n".encode(), result.stdout)
                self.assertTrue(console_bytes(result.stdout).endswith(b"\rPass 4... OK.\n\n"))
        # The last one's lower row: a tooth, then a gap, a thousand times.
        html = read(self.dir / "out.html").split(b"<tr bgcolor=\"#ccffcc\">\r\n")[1]
        pair = b'<td align="center">&nbsp;</td>\r\n<td align="center"></td>\r\n'
        self.assertEqual(html, pair * 1000 + b"</tr>\r\n</table>\r\n\r\n")

    def test_utf8_and_no_limits_pass_every_capacity(self):
        # One document past all five capacities at once: a comb needing 1001
        # filler cells, 300 one-cell tables, a cell 20000 lines tall, a row
        # of 15001 cells and a cell beyond column 65535.
        # Every table has two cells at least: a lone box in a UTF-8 source
        # is a figure.
        wide = b"x" * 69998
        source = b"".join([
            comb(1001),
            b"\xDA\xBF " * 300 + b"\r\n" + b"\xC3\xB4 " * 300 + b"\r\n" + b"\xC0\xD9 " * 300 + b"\r\n",
            b"\xDA\xC4\xBF\r\n" + b"\xB3x\xB3\r\n" * 20000 + b"\xC3\xC4\xB4\r\n\xC0\xC4\xD9\r\n",
            b"\xDA" + b"\xC2" * 15000 + b"\xBF\r\n\xC0" + b"\xC1" * 15000 + b"\xD9\r\n",
            wide + b"\xDA\xC2\xBF\r\n" + wide + b"\xC0\xC1\xD9\r\n",
        ])
        self.assert_pass_stop(self.convert(source), 7, 1, "Error: too many strings!")
        self.write("source.txt", source)
        self.write("s.ini", read(WRITER / "trimmed.ini"))
        results = {}
        # Rows as drawn in both: the tall cell is one cell whatever its lines.
        for name, args, data in [("cp866", ["--no-limits"], source),
                                 ("utf-8", ["--rows=drawn"], source.decode("cp866").encode("utf-8"))]:
            with self.subTest(name):
                self.write("source.txt", data)
                result = run(args + ["s.ini", "source.txt", "out.html"], cwd=self.dir)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                self.assertIn(b"\rPass 2... OK, found 18608 cells.\n", result.stdout)
                self.assertIn(b"\rPass 3... OK, found 304 tables.\n", result.stdout)
                results[name] = read(self.dir / "out.html")
        html = results["utf-8"]
        self.assertEqual(results["cp866"], html)
        # Table numbers go on past 255 (captions count from 1).
        self.assertIn(b"<i>Table 304</i></caption>", html)
        self.assertEqual(html.count(b"<table "), 304)
        self.assertIn(b">" + b"\r\n".join([b"x"] * 20000) + b"</th>", html)

    def test_a_tall_ascii_grid_reads_as_its_box_drawn_twin(self):
        # 40 000 records under one rule, as sqlite3 -table and -box draw
        # them: the bars below each junction run the whole height, far past
        # what the converter keeps of the source at once.
        rows = 40000
        widths = (7, 12, 5, 9)

        def drawn(left, middle, right, rule, bar):
            def line(l, m, r, fill):
                return l + m.join(fill * (w + 2) for w in widths) + r + "\n"
            def record(values):
                return bar + bar.join(" " + v.ljust(w) + " " for v, w in zip(values, widths)) + bar + "\n"
            text = [line(left[0], middle[0], right[0], rule), record(("id", "name", "kind", "amount")),
                    line(left[1], middle[1], right[1], rule)]
            text += [record((str(i), "item %d" % (i * 7919 % 100003), "abcde"[: 1 + i % 5], "%.2f" % (i / 7)))
                     for i in range(rows)]
            text.append(line(left[2], middle[2], right[2], rule))
            return "".join(text).encode("utf-8")

        sources = {
            "ascii": drawn("+++", "+++", "+++", "-", "|"),
            "box": drawn("\u250c\u251c\u2514", "\u252c\u253c\u2534", "\u2510\u2524\u2518", "\u2500", "\u2502"),
        }
        self.write("s.ini", read(WRITER / "trimmed.ini"))
        html = {}
        for name, data in sources.items():
            with self.subTest(name):
                self.write("source.txt", data)
                result = run(["--rows=drawn", "s.ini", "source.txt", "out.html"], cwd=self.dir)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                self.assertIn(b"\rPass 2... OK, found 8 cells.\n", result.stdout)
                html[name] = read(self.dir / "out.html")
        self.assertEqual(html["ascii"], html["box"])
        self.assertIn(b"item 7919", html["box"])


# ---------------------------------------------------------------- key wait

def needs_terminal(test):
    @functools.wraps(test)
    def checked(self):
        if WINE:
            self.skipTest("a program under Wine gets no console from a pseudo-terminal")
        test(self)
    return checked


class KeyWaitTest(TempDirTest):
    """Through a pseudo-terminal: an error stop waits for one key press.
    Without a terminal (or a Windows console) there is nobody to press it."""

    def test_without_a_terminal_there_is_no_wait(self):
        started = time.monotonic()
        result = run([], cwd=self.dir, timeout=10)
        self.assertEqual(result.code, 1)
        self.assertTrue(result.stdout.endswith(PRESS))
        self.assertLess(time.monotonic() - started, 5)

    def spawn(self, args, stdin_null=False, env=None):
        pid, master = pty.fork()
        if pid == 0:
            try:
                if stdin_null:
                    fd = os.open(os.devnull, os.O_RDONLY)
                    os.dup2(fd, 0)
                os.chdir(self.dir)
                os.execve(BOXLIFT, [BOXLIFT, *args], os.environ if env is None else env)
            finally:
                os._exit(127)
        self.addCleanup(self.reap, pid, master)
        return pid, master

    def reap(self, pid, master):
        try:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
        except (ProcessLookupError, ChildProcessError):
            pass
        os.close(master)

    @staticmethod
    def read_until(master, marker, timeout=10):
        data = b""
        deadline = time.monotonic() + timeout
        while marker not in data and time.monotonic() < deadline:
            ready, _, _ = select.select([master], [], [], 0.1)
            if ready:
                try:
                    chunk = os.read(master, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                data += chunk
        return data

    @staticmethod
    def wait_exit(pid, timeout=10):
        """The exit code, or None if the process is still running."""
        deadline = time.monotonic() + timeout
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                return os.waitstatus_to_exitcode(status)
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.02)

    @needs_terminal
    def test_error_stop_waits_for_a_key(self):
        # Standard input is redirected: the wait still reads the terminal.
        pid, master = self.spawn([], stdin_null=True)
        shown = self.read_until(master, b"Press any key for exit...")
        self.assertIn(syntax_lines().split("\n")[0].encode(), shown)
        self.assertIsNone(self.wait_exit(pid, timeout=0.5), "ended without a key press")
        os.write(master, b"q")
        self.assertEqual(self.wait_exit(pid), 1)
        rest = self.read_until(master, b"\0", timeout=0.3)
        self.assertNotIn(b"q", rest, "the key was echoed")

    @needs_terminal
    def test_no_wait_by_option_or_environment(self):
        # For scripts and loops run at a terminal; "0" or empty asks nothing.
        base = {key: value for key, value in os.environ.items() if key != "BOXLIFT_NO_WAIT"}
        cases = [(["--no-wait"], None, True),
                 ([], "1", True),
                 (["--no-wait", "s.ini", "missing.txt", "out.html"], None, True),
                 ([], "0", False),
                 ([], "", False)]
        for args, variable, returns in cases:
            with self.subTest(args=args, variable=variable):
                env = dict(base) if variable is None else {**base, "BOXLIFT_NO_WAIT": variable}
                pid, master = self.spawn(args, env=env)
                self.read_until(master, b"Press any key for exit...")
                code = self.wait_exit(pid, timeout=5 if returns else 0.5)
                if returns:
                    self.assertEqual(code, 2 if "missing.txt" in args else 1)
                else:
                    self.assertIsNone(code, "ended without a key press")

    @needs_terminal
    def test_key_pressed_in_advance_is_taken(self):
        pid, master = self.spawn(["missing.ini", "missing.txt", "out.html"])
        os.write(master, b"k")
        self.assertEqual(self.wait_exit(pid), 2)

    @needs_terminal
    def test_banner_frame_follows_the_terminal_encoding(self):
        # On a UTF-8 terminal the frame is box drawing in UTF-8; other
        # terminals, and output that is not a terminal, get CP866 bytes.
        for name in ("source.txt", "trimmed.ini"):
            shutil.copy(WRITER / name, self.dir / name)
        args = ["trimmed.ini", "source.txt", "out.html"]
        piped = run(args, cwd=self.dir).stdout
        banner = piped[:BANNER_SIZE]
        after_banner(self, piped)
        base = {key: value for key, value in os.environ.items() if not key.startswith(("LC_", "LANG"))}
        cases = [({"LANG": "C.UTF-8"}, banner.decode("cp866").encode()),
                 ({"LC_ALL": "C", "LANG": "C.UTF-8"}, banner)]
        for locale, expected in cases:
            with self.subTest(locale=locale):
                pid, master = self.spawn(args, env={**base, **locale})
                shown = self.read_until(master, b"OK.\r\n\r\n").replace(b"\r\n", b"\n")
                self.assertEqual(self.wait_exit(pid), 0)
                self.assertEqual(shown[:len(expected)], expected)
                # What follows the banner is unchanged.
                self.assertEqual(shown[len(expected):], piped[BANNER_SIZE:])

    @needs_terminal
    def test_success_does_not_wait(self):
        for name in ("source.txt", "trimmed.ini"):
            shutil.copy(WRITER / name, self.dir / name)
        pid, master = self.spawn(["trimmed.ini", "source.txt", "out.html"])
        self.read_until(master, b"OK.\r\n\r\n")
        self.assertEqual(self.wait_exit(pid), 0)
        self.assertEqual(read(self.dir / "out.html"), read(WRITER / "trimmed.html"))


# ------------------------------------------------------------------ faults

def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def process_state(pid):
    """The state letter of /proc/PID/stat ("R" running, "S" sleeping...)."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    return stat[stat.rindex(")") + 2]


F_SETPIPE_SZ = 1031  # fcntl.F_SETPIPE_SZ from Python 3.10 on


def run_changing_source(args, cwd, change):
    """Runs boxlift and calls change() once pass 1 has read the whole source
    and before pass 2 reads it again.

    The program's standard output is a one-page pipe that already holds so
    many bytes that the banner and what pass 1 prints before it reads still
    fit, but the report of pass 1 does not: the program sleeps in that write
    until the pipe is drained. A small source is read in one go, so however
    the output is flushed, the program blocks after pass 1 has read the
    source and before pass 2 reads it again."""
    read_end, write_end = os.pipe()
    try:
        size = fcntl.fcntl(write_end, F_SETPIPE_SZ, 4096)
        room = BANNER_SIZE + len("Pass 1... \rPass 1... 0%") + 1
        os.write(write_end, b"\0" * (size - room))
        with tempfile.TemporaryFile() as errors:
            proc = subprocess.Popen(command(args), cwd=cwd, stdin=subprocess.DEVNULL,
                                    stdout=write_end, stderr=errors, start_new_session=True)
            os.close(write_end)
            write_end = None
            try:
                deadline = time.monotonic() + RUN_TIMEOUT
                while True:
                    queued = int.from_bytes(fcntl.ioctl(read_end, 0x541B, b"\0" * 4), "little")  # FIONREAD
                    if queued >= size - room + BANNER_SIZE and process_state(proc.pid) == "S":
                        break
                    if proc.poll() is not None or time.monotonic() > deadline:
                        raise AssertionError("boxlift did not stop at its pass-1 report")
                    time.sleep(0.002)
                change()
                stdout = b""
                while chunk := os.read(read_end, 65536):
                    stdout += chunk
                code = proc.wait(timeout=RUN_TIMEOUT)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
            errors.seek(0)
            if errors.read():
                raise AssertionError("boxlift wrote to the error stream")
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)
    return Result(code, stdout[size - room:])


class FaultTest(TempDirTest):
    """Faults around a run: full devices, folders where files belong, a
    source that changes while it is read, memory refused. Each ends in one
    of the program's exit codes with its message, never in a signal or a
    hang, and no run changes a file it only reads."""

    def test_faults(self):
        settings = self.write("s.ini", read(WRITER / "trimmed.ini"))
        small = self.write("small.txt", read(WRITER / "source.txt"))
        big = self.write("big.txt", wide_table(rows=2000))
        moving = self.dir / "moving.txt"  # rewritten by the cases that change it
        folder = self.dir / "folder"
        folder.mkdir()
        out = self.dir / "out.html"
        write_error = "Error: can't write destiny file!"
        small_html = read(WRITER / "trimmed.html")

        def full_device_big():
            self.assert_pass_stop(run([settings, big, "/dev/full"], cwd=self.dir), 12, 4,
                                  write_error + "\n(No space left on device)")

        def full_device_small():
            # Output small enough to stay buffered fails only when it is
            # flushed at the close.
            self.assert_pass_stop(run([settings, small, "/dev/full"], cwd=self.dir),
                                  14, 4, "Error: can't close destiny file!\n(No space left on device)")

        def folder_as(position, code, message):
            def case():
                args = [settings, small, out]
                args[position] = folder
                self.assert_stop(run(args, cwd=self.dir), code, f"{message}{folder}" + folder_reason())
            return case

        def changing_source(change, check):
            def case():
                moving.write_bytes(read(small))
                out.unlink(missing_ok=True)

                def change_and_note():
                    change(moving)
                    digests[moving] = sha256(moving)

                result = run_changing_source([settings, moving, out], self.dir, change_and_note)
                self.assertGreaterEqual(result.code, 0, "ended by a signal")
                self.assertIn(b"\rPass 1... OK.\n", result.stdout)
                check(result)
            return case

        def emptied(path):
            path.write_bytes(b"")

        def stops_as_unreadable(result):
            # The lines indexed in pass 1 are gone: no table made of what is
            # left may pass for the source's.
            self.assert_pass_stop(result, 17, 2, f"Error: can't read source file: {moving}"
                                  "\n(The file got shorter while it was read)")
            self.assertFalse(out.exists())

        def rewritten(path):
            path.write_bytes(read(path).upper())  # same lines, other text

        def shows_new_text(result):
            self.assertEqual(result.code, 0, result.stdout[-300:])
            expected = self.dir / "expected.html"
            self.write("upper.txt", read(small).upper())
            self.assertEqual(run([settings, "upper.txt", expected], cwd=self.dir).code, 0)
            self.assertEqual(read(out), read(expected))
            self.assertIn(b"A&lt;B", read(out))

        def grown(path):
            with path.open("ab") as f:
                f.write(read(small))

        def keeps_the_indexed_lines(result):
            self.assertEqual(result.code, 0, result.stdout[-300:])
            self.assertEqual(read(out), small_html)

        def cut(path):
            os.truncate(path, 40)  # inside the table's third line


        def memory_refused():
            # Address-space limits from tight to comfortable: each run starts
            # and ends in 0 or 15, or cannot start at all (127), until the
            # first one that succeeds.
            seen = set()
            limit = 1000
            while 0 not in seen:
                self.assertLess(limit, 256 * 1024, f"no success below {limit} KiB: {seen}")

                def limit_memory(kib=limit):
                    resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))

                result = run([settings, big, out], cwd=self.dir, preexec=limit_memory, loader_may_fail=True)
                self.assertIn(result.code, (0, 15, 127), f"at {limit} KiB: {result.stdout[-300:]}")
                if result.code == 15:
                    # Short before the banner, the message stands alone.
                    self.assertTrue(result.stdout.endswith(OUT_OF_MEMORY), result.stdout[-300:])
                    if not result.stdout.startswith(b"\n\xC9"):
                        self.assertEqual(result.stdout, OUT_OF_MEMORY)
                seen.add(result.code)
                limit += 250
            self.assertIn(15, seen)

        linux_only = "needs Linux pipes and /proc" if WINE else None
        cases = [
            # (name, case, reason to skip or None)
            ("full device, output larger than the buffer", full_device_big, None),
            ("full device, output only flushed at the close", full_device_small, None),
            ("folder as source", folder_as(1, 2, "Error: can't open source file: "), None),
            ("folder as destination", folder_as(2, 3, "Error: can't open destiny file: "), None),
            ("folder as settings", folder_as(0, 4, "Error: can't open ini-file: "), None),
            ("source emptied after pass 1", changing_source(emptied, stops_as_unreadable), linux_only),
            ("source text rewritten after pass 1", changing_source(rewritten, shows_new_text), linux_only),
            ("source grown after pass 1", changing_source(grown, keeps_the_indexed_lines), linux_only),
            ("source cut inside its table after pass 1", changing_source(cut, stops_as_unreadable), linux_only),
            ("memory refused", memory_refused,
             "no address-space limit under Wine" if WINE else
             "the sanitizers need more address space than the limit leaves" if SANITIZED else None),
        ]
        # The program only reads its inputs; a changing source must hold
        # what the test last wrote into it.
        digests = {path: sha256(path) for path in (settings, small, big)}
        for name, case, skip in cases:
            with self.subTest(name):
                if skip:
                    self.skipTest(skip)
                case()
                for path, digest in digests.items():
                    self.assertEqual(sha256(path), digest, path.name)


# ---------------------------------------------------------------- encodings

def run_streams(args, cwd, stdin=b""):
    """Runs boxlift detached from any terminal with `stdin` as its input and
    returns (code, stdout, stderr), the error stream as console text."""
    for attempt in range(3):
        proc = subprocess.run(command(args), cwd=cwd, input=stdin, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, start_new_session=True, timeout=RUN_TIMEOUT)
        # As in run(): a silent 1 under Wine is Wine's failure to start.
        if not (WINE and proc.returncode == 1 and not proc.stdout and not proc.stderr):
            break
        print(f"Wine failed to start boxlift (exit 1, nothing printed), attempt {attempt + 1}",
              file=sys.stderr)
    return proc.returncode, proc.stdout, console_bytes(proc.stderr)


def glyph_arms(ch):
    """Arms of a box-drawing character from its Unicode name: a set of
    up, down, left, right."""
    import unicodedata
    words = unicodedata.name(ch, "").split()
    if words[:2] != ["BOX", "DRAWINGS"] or "DIAGONAL" in words:
        return frozenset()
    arms = set()
    for w in words:
        arms |= {"UP": {"up"}, "DOWN": {"down"}, "LEFT": {"left"}, "RIGHT": {"right"},
                 "HORIZONTAL": {"left", "right"}, "VERTICAL": {"up", "down"}}.get(w, set())
    return frozenset(arms)


def restyled_glyphs():
    """For every light glyph of CP866, the heavy, dashed and rounded glyphs
    of the same arms: none of them can appear in a CP866 document."""
    by_arms = {}
    for code in range(0x2500, 0x2580):
        ch = chr(code)
        by_arms.setdefault(glyph_arms(ch), []).append(ch)
    import unicodedata
    swaps = {}
    for ch in bytes(range(0xB3, 0xDB)).decode("cp866"):
        name = unicodedata.name(ch)
        if "LIGHT" not in name:
            continue
        others = [o for o in by_arms[glyph_arms(ch)]
                  if "LIGHT" not in unicodedata.name(o) and "DOUBLE" not in unicodedata.name(o)]
        if others:
            swaps[ch] = others
    return swaps


class EncodingTest(TempDirTest):
    """A CP866 document converts to the same tables and texts however it is
    re-drawn for today's terminals: as UTF-8, with LF line ends, with glyphs
    of other weights and styles, with colour codes, with a wide character
    for two letters."""

    WIDE = "\u6f22"  # a CJK ideograph, two columns wide

    def documents(self):
        docs = sorted(FIXTURES.glob("*/source.txt"))
        if CORPUS and Path(CORPUS).is_dir():
            docs += sorted(Path(CORPUS).glob("*.txt"))
        return [d for d in docs if self.is_cp866(read(d))]

    @staticmethod
    def is_cp866(data):
        # Plain ASCII reads the same either way; UTF-8 sources are left out.
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            return True
        return data.isascii()

    def variants(self, text, rng):
        """(name, source bytes, function mapping the expected UTF-8 output)."""
        import re
        swaps = restyled_glyphs()
        restyled = "".join(rng.choice(swaps[c]) if c in swaps else c for c in text)
        back = {o: c for c, others in swaps.items() for o in others}

        def unstyle(out):
            return "".join(back.get(c, c) for c in out.decode("utf-8")).encode("utf-8")

        coloured = re.sub(r"([\u2500-\u257f]+|[A-Za-z]+)",
                          lambda m: f"\x1b[{rng.choice(['1', '31', '1;36', '38;2;255;136;0'])}m{m.group(0)}\x1b[0m"
                          if rng.random() < 0.5 else m.group(0), text)
        pairs = {}
        for m in re.finditer(r"(?=([a-z]{2}))", text):
            pairs[m.group(1)] = pairs.get(m.group(1), 0) + 1
        pair = max(sorted(pairs), key=pairs.get) if pairs else None
        same = lambda out: out
        cases = [
            ("UTF-8", text.encode("utf-8"), same),
            ("UTF-8, LF line ends", text.replace("\r\n", "\n").encode("utf-8"), same),
            ("CP866, LF line ends", text.replace("\r\n", "\n").encode("cp866"), same),
            ("UTF-8, other weights and styles", restyled.encode("utf-8"), unstyle),
            ("UTF-8, colour codes", coloured.encode("utf-8"), same),
        ]
        if pair and self.WIDE not in text:
            cases.append((f"UTF-8, {pair} as one wide character", text.replace(pair, self.WIDE).encode("utf-8"),
                          lambda out: out.replace(self.WIDE.encode("utf-8"), pair.encode())))
        return cases

    @staticmethod
    def without_lone_boxes(code, html, drawn=None):
        """The tables of a CP866 reading as a UTF-8 reading gives them: a lone
        box there is a figure, no table; the captions count the rest. Which
        tables are lone boxes shows in the reading with rows as drawn
        (`drawn`, by default `html` itself): records may part a box's one
        cell into rows."""
        import re
        parts = re.split(rb"(?=<table )", html)
        drawn_parts = re.split(rb"(?=<table )", drawn if drawn is not None else html)
        assert len(drawn_parts) == len(parts), "rows as drawn and by records give as many tables"
        head = parts[0]
        tables = [t for t, d in zip(parts[1:], drawn_parts[1:]) if len(re.findall(rb"<t[dh][ >]", d)) > 1]
        if code == 0 and not tables:
            return 8, b""
        numbered = [re.sub(rb"<i>Table \d+</i>", b"<i>Table %d</i>" % (k + 1), t) for k, t in enumerate(tables)]
        return code, head + b"".join(numbered)

    def test_redrawn_documents_convert_to_the_same_tables(self):
        import random
        rng = random.Random(866)
        settings = self.write("s.ini", crlf(settings_lines(Recode="3")))
        # A UTF-8 source is read for ASCII grids too, a CP866 one only when asked.
        for doc in self.documents():
            data = read(doc)
            text = data.decode("cp866")
            # Rows as drawn, whatever the encoding's default.
            base = self.convert(settings, data, "base", ["--borders=all", "--rows=drawn"])
            for name, source, expected_from in self.variants(text, rng):
                with self.subTest(doc=doc.parent.name if doc.name == "source.txt" else doc.name, variant=name):
                    options = ["--borders=all"] if name.startswith("CP866") else []
                    code, expected = base if name.startswith("CP866") else self.without_lone_boxes(*base)
                    got_code, got = self.convert(settings, source, "variant", options + ["--rows=drawn"])
                    self.assertEqual(got_code, code, self.last_output[-400:])
                    if code == 0:
                        assert_same_bytes(self, expected_from(got), expected, "destination")
            # Records are read alike in both encodings: the UTF-8 default on
            # the one is --rows=auto on the other.
            with self.subTest(doc=doc.parent.name if doc.name == "source.txt" else doc.name, variant="records"):
                code, expected = self.without_lone_boxes(
                    *self.convert(settings, data, "base", ["--borders=all", "--rows=auto"]), drawn=base[1])
                got_code, got = self.convert(settings, text.encode("utf-8"), "variant")
                self.assertEqual(got_code, code)
                if code == 0:
                    assert_same_bytes(self, got, expected, "destination")

    def convert(self, settings, source, name, options=()):
        path = self.write(f"{name}.txt", source)
        out = self.dir / f"{name}.html"
        out.unlink(missing_ok=True)
        # Control characters shown whatever the source's encoding, so both
        # sides of the relation write them alike.
        result = run(["--controls=show", *options, settings, path, out], cwd=self.dir)
        self.last_output = result.stdout
        return result.code, read(out) if out.exists() else b""

    def test_source_encoding_options(self):
        # 0x82 is e-acute in CP437 and a Cyrillic letter in CP866; UTF-8 bytes
        # read as CP866 are letters and shading, no table.
        cp = b"\xDA\xC4\xBF\r\n\xB3\x82\xB3\r\n\xC0\xC4\xD9\r\n"
        utf = "┌─┐\n│é│\n├─┤\n│x│\n└─┘\n".encode("utf-8")  # a lone box would be a figure
        settings = self.write("s.ini", crlf(settings_lines(Recode="3", UseCaption="N", UpTH="0")))
        cases = [
            ([], cp, 0, "В"),
            (["--from=cp866"], cp, 0, "В"),
            (["--from=cp437"], cp, 0, "é"),
            (["--from=auto"], utf, 0, "é"),
            (["--from=utf-8"], utf, 0, "é"),
            (["--from=UTF-8"], utf, 0, "é"),
            (["--from=utf8"], utf, 0, "é"),
            (["--from=CP437"], cp, 0, "é"),
            (["--from=cp866"], utf, 8, None),
            (["--from=utf-8"], cp, 8, None),
        ]
        for options, source, code, cell in cases:
            with self.subTest(options=options, source=source[:3]):
                path = self.write("src.txt", source)
                out = self.dir / "out.html"
                out.unlink(missing_ok=True)
                result = run(options + [settings, path, out], cwd=self.dir)
                self.assertEqual(result.code, code, result.stdout[-200:])
                if cell is not None:
                    self.assertIn(f"<td align=\"center\">{cell}</td>".encode(), read(out))

    def test_prose_in_utf8_is_read_as_utf8_and_gives_no_table(self):
        # Two lines of a Debian copyright file: read as CP866, "ö" (C3 B6) is
        # a tee beside a bar, and the two lines drew a table.
        prose = ("  2008,2010, Sebastian Dr\u00f6ge <sebastian.droege@collabora.co.uk>\n"
                 "  2008-2009, Sebastian Dr\u00f6ge <sebastian.droege@collabora.co.uk>\n").encode()
        settings = self.write("s.ini", crlf(settings_lines(Recode="3", UseCaption="N", UpTH="0")))
        cases = [
            # (name, source, exit code, a cell the table holds)
            ("German prose", prose, 8, None),
            ("German prose, CR LF", prose.replace(b"\n", b"\r\n"), 8, None),
            ("a UTF-8 table with an umlaut", "┌──┬──┐\n│ü │ab│\n└──┴──┘\n".encode(), 0, "ü"),
            ("an ASCII grid", b"+--+--+\n|ab|cd|\n+--+--+\n", 0, "ab"),
            # Not valid UTF-8: CP866 as before, its letters and box bytes alike.
            ("a CP866 table", "┌──┐\r\n│Ця│\r\n└──┘\r\n".encode("cp866"), 0, "Ця"),
        ]
        for name, source, code, cell in cases:
            with self.subTest(name):
                path = self.write("src.txt", source)
                out = self.dir / "out.html"
                out.unlink(missing_ok=True)
                result = run([settings, path, out], cwd=self.dir)
                self.assertEqual(result.code, code, result.stdout[-300:])
                self.assertNotIn(b"Warning", result.stdout)
                if cell is not None:
                    self.assertIn(f">{cell}</td>".encode(), read(out))

    def test_files_that_are_no_text_are_refused_whatever_they_are_read_as(self):
        table = "┌──┐\n│ab│\n└──┘\n".encode()
        signatures = [
            (b"%PDF-1.5\n%\xb5\xb5\xb5\xb5\n", "PDF document"),
            (b"PK\x03\x04\x14\x00\x08\x00", "ZIP archive"),
            (b"\x1f\x8b\x08\x00", "gzip archive"),
            (b"\x7fELF\x02\x01\x01\x00", "ELF program"),
            (b"\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", "PNG image"),
            (b"\xff\xd8\xff\xe0\x00\x10JFIF", "JPEG image"),
        ]
        settings = self.write("s.ini", crlf(settings_lines()))
        out = self.dir / "out.html"
        for head, kind in signatures:
            path = self.write("file.bin", head + table)
            for options in ([], ["--from=cp866"], ["--from=utf-8"], ["--to=json"]):
                with self.subTest(kind=kind, options=options):
                    result = run(options + [settings, path, out], cwd=self.dir)
                    self.assert_stop(result, 18, f"Error: source file is not text: {path}\n({kind})")
                    self.assertFalse(out.exists())
            with self.subTest(kind=kind, source="standard input"):
                code, stdout, _ = run_streams([settings, "-", out], self.dir, head + table)
                self.assertEqual(code, 18)
                self.assertEqual(after_banner(self, console_bytes(stdout)),
                                 f"Error: source file is not text: -\n({kind})".encode() + PRESS)
                self.assertFalse(out.exists())
        # Without a settings file named, before one is looked for.
        path = self.write("doc.pdf", signatures[0][0])
        self.assert_stop(run([path, out], cwd=self.dir), 18, f"Error: source file is not text: {path}\n(PDF document)")


class OptionsTest(TempDirTest):
    def test_help_and_version_print_on_standard_output(self):
        for args, start in ((["--help"], b"Usage: boxlift [options]"), (["-h"], b"Usage: boxlift [options]"),
                            (["--version"], b"boxlift "),
                            (["--version", "--help", "a", "b"], b"Usage: boxlift [options]")):
            with self.subTest(args=args):
                code, out, err = run_streams(args, self.dir)
                self.assertEqual((code, err), (0, b""))
                self.assertTrue(console_bytes(out).startswith(start), out)

    def test_usage_errors(self):
        for args, message in ((["--bogus", "a", "b"], "Error: unknown option: --bogus"),
                              (["-x", "a", "b"], "Error: unknown option: -x"),
                              (["--from=latin1", "a", "b"],
                               "Error: unknown source encoding: latin1 (auto, cp866, cp437 or utf-8)"),
                              (["--rows=records", "a", "b"], "Error: unknown rows mode: records (auto, drawn or lines)"),
                              (["--to=pdf", "a", "b"], "Error: unknown output format: pdf (html, markdown, csv or json)"),
                              (["--table=0", "a", "b"], "Error: not a table number: 0 (1 for the first table)"),
                              (["--page", "a", "b.csv"], "Error: --page writes HTML only"),
                              (["--spans=repeat", "a", "b.json"], "Error: --spans is for CSV output"),
                              (["--spans=all", "a", "b.csv"], "Error: unknown spans value: all (empty or repeat)"),
                              (["--controls=raw", "a", "b"],
                               "Error: unknown choice for control characters: raw (show, drop or keep)"),
                              (["--borders=lines", "a", "b"],
                               "Error: unknown kind of borders: lines (box, ascii, spaces or all)"),
                              # An option is shown as a name is: escaped.
                              (["--x\x1b[2J", "a", "b"], "Error: unknown option: --x\\x1B[2J")):
            with self.subTest(args=args):
                self.assert_stop(run(args, cwd=self.dir), 1, message + "\n" + syntax_lines())

    def test_borders_choose_the_drawings_read(self):
        # Each fixture by its kind of drawing, read with each set: the tables
        # found, or exit 8. Box-drawn UTF-8 tables come out the same under
        # "box" as under the default; DOS documents are read as always.
        settings = self.write("s.ini", crlf(settings_lines(Recode="3")))

        def tables(source, options):
            out = self.dir / "out.html"
            out.unlink(missing_ok=True)
            result = run(options + [settings, source, out], cwd=self.dir)
            return result.code, read(out) if out.exists() else b""

        cases = [
            ("sqlite-box", {"box": "same", "ascii": 8, "all": "same"}),
            ("rich-styles", {"box": "same", "ascii": 8, "all": "same"}),
            ("ascii-tools", {"box": 8, "ascii": "same", "all": "same"}),
            ("open-frames", {"box": "fewer", "ascii": "fewer", "all": "same"}),
            ("crooked", {"box": "fewer", "ascii": "fewer", "all": "same"}),
            ("writer", {"box": "same", "ascii": 8, "all": "same"}),
        ]
        for case, expected in cases:
            source = FIXTURES / case / "source.txt"
            code, default = tables(source, [])
            self.assertEqual(code, 0, case)
            for chosen, outcome in expected.items():
                with self.subTest(case=case, borders=chosen):
                    code, html = tables(source, [f"--borders={chosen}"])
                    if outcome == 8:
                        self.assertEqual((code, html), (8, b""))
                    elif outcome == "same":
                        self.assertEqual((code, html), (0, default))
                    else:
                        self.assertEqual(code, 0)
                        self.assertLess(html.count(b"</td>"), default.count(b"</td>"))

    def test_header_rule_marks_the_rows_above_it(self):
        # UpTH=0: the "=" rule alone makes header rows; UpTH=3 reaches further.
        grid = ("+---+---+\n| a | b |\n+---+---+\n| c | d |\n+===+===+\n| 1 | 2 |\n+---+---+\n"
                "| 3 | 4 |\n+---+---+\n")
        source = self.write("grid.txt", grid.encode())
        for upth, headers in (("0", [b"a", b"b", b"c", b"d"]), ("3", [b"a", b"b", b"c", b"d", b"1", b"2"])):
            with self.subTest(UpTH=upth):
                settings = self.write(f"s{upth}.ini", crlf(settings_lines(Recode="3", UpTH=upth, AttributesTH="{}")))
                out = self.dir / f"out{upth}.html"
                result = run([settings, source, out], cwd=self.dir)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                import re
                self.assertEqual(re.findall(rb"<th>(\w)</th>", read(out)), headers)

    def test_prose_with_ascii_art_converts_nothing(self):
        # Lone boxes, a diagram, pipes and rule pieces: no table, and the
        # lines that hold border characters are named before the stop.
        source = self.write("prose.txt", read(FIXTURES / "ascii-prose" / "source.txt").split(b"The one table")[0])
        settings = self.write("s.ini", crlf(settings_lines(Recode="3")))
        result = run([settings, source, self.dir / "out.html"], cwd=self.dir)
        self.assertEqual(result.code, 8)
        self.assertFalse((self.dir / "out.html").exists())

    def test_drawn_text_left_out_is_named_and_the_run_goes_on(self):
        # A row drawn on past its frame, and a row drawn without its bars
        # (lost with the bottom border it should have closed): each warning
        # names its own lines, the tables convert, the run ends with 0.
        source = self.write("drawn.txt", "\n".join([
            "┌───┬───┐", "│ a │ b │", "├───┼───┤", "│ 1 │ 2 │ extra │", "└───┴───┘", "",
            "┌───┬───┐", "│ c │ d │", "├───┼───┤", "  3   4", "└───┴───┘", ""]).encode("utf-8"))
        settings = self.write("s.ini", crlf(settings_lines(Recode="3")))
        result = run([settings, source, self.dir / "out.html"], cwd=self.dir)
        self.assertEqual(result.code, 0, result.stdout[-300:])
        shown = console_bytes(result.stdout)
        self.assertIn(b"\nWarning: lines 10-11: border characters that form no table.\n", shown)
        self.assertIn(b"OK, found 2 tables.\nWarning: line 4: table 1 leaves out text drawn outside its cells.\n", shown)
        self.assertEqual(len(HtmlRows.parse(read(self.dir / "out.html"))), 2)
        # Box drawings only, as DOS documents are read: the same is said.
        result = run(["--borders=box", settings, source, self.dir / "box.html"], cwd=self.dir)
        self.assertEqual(result.code, 0)
        shown = console_bytes(result.stdout)
        self.assertIn(b"\nWarning: lines 10-11: border characters that form no table.\n", shown)
        self.assertIn(b"OK, found 2 tables.\nWarning: line 4: table 1 leaves out text drawn outside its cells.\n", shown)

    def test_ascii_grids_of_a_dos_document_under_borders_all(self):
        # The same ASCII tables in CP866 give the same HTML under --borders=all
        # and --rows=auto as their UTF-8 original does by default.
        text = read(FIXTURES / "ascii-tools" / "source.txt").decode("utf-8")
        utf8 = self.write("utf8.txt", text.encode("utf-8"))
        dos = self.write("dos.txt", text.replace("\n", "\r\n").encode("cp866"))
        settings = self.write("s.ini", crlf(settings_lines(Recode="3")))
        outputs = []
        for options, source in (([], utf8), (["--borders=all", "--rows=auto"], dos)):
            out = self.dir / "out.html"
            result = run(options + [settings, source, out], cwd=self.dir)
            self.assertEqual(result.code, 0, result.stdout[-300:])
            outputs.append(read(out))
        self.assertEqual(outputs[0], outputs[1])
        self.assertEqual(run([settings, dos, self.dir / "none.html"], cwd=self.dir).code, 8)

    def test_output_format_by_option_or_extension(self):
        self.write("s.ini", read(WRITER / "trimmed.ini"))
        self.write("source.txt", read(WRITER / "source.txt"))
        for args, start in ((["out.html"], b"<table"), (["out.JSON"], b'{"tables": ['),
                            (["out.Markdown"], b"| Name | Qty |\n"), (["--to=csv", "out.txt"], b"Name,Qty\r\n"),
                            (["--to=html", "out.md"], b"<table"), (["--page", "out.htm"], b"<!DOCTYPE html>\r\n")):
            with self.subTest(args=args):
                options, name = args[:-1], args[-1]
                result = run(options + ["s.ini", "source.txt", name], cwd=self.dir)
                self.assertEqual(result.code, 0, result.stdout[-200:])
                self.assertTrue(read(self.dir / name).startswith(start), read(self.dir / name)[:80])
        # A table beyond those found stops the run before anything is written.
        result = run(["--table=2", "s.ini", "source.txt", "two.html"], cwd=self.dir)
        self.assertEqual(result.code, 8)
        self.assertTrue(console_bytes(result.stdout).endswith(
            b"Pass 3... OK, found 1 table.\nError: table 2 not found, the source has 1 table!" + PRESS),
            result.stdout[-200:])
        self.assertFalse((self.dir / "two.html").exists())

    def test_double_dash_ends_the_options(self):
        self.write("-s.ini", read(WRITER / "trimmed.ini"))
        self.write("--src.txt", read(WRITER / "source.txt"))
        result = run(["--", "-s.ini", "--src.txt", "out.html"], cwd=self.dir)
        self.assertEqual(result.code, 0, result.stdout[-200:])
        self.assertEqual(read(self.dir / "out.html"), read(WRITER / "trimmed.html"))

    def test_standard_input_and_output(self):
        # The HTML alone on standard output; banner, progress and messages on
        # standard error. Standard input may be a pipe: it is read once and
        # kept in a temporary file.
        self.write("s.ini", read(WRITER / "trimmed.ini"))
        self.write("source.txt", read(WRITER / "source.txt"))
        expected_console = read(WRITER / "trimmed.stdout")
        for args, stdin in ((["s.ini", "-", "-"], read(WRITER / "source.txt")),
                            (["s.ini", "source.txt", "-"], b""),
                            (["s.ini", "-", "out.html"], read(WRITER / "source.txt"))):
            with self.subTest(args=args):
                (self.dir / "out.html").unlink(missing_ok=True)
                code, out, err = run_streams(args, self.dir, stdin)
                self.assertEqual(code, 0, err[-300:])
                html = out if args[2] == "-" else read(self.dir / "out.html")
                console = err if args[2] == "-" else console_bytes(out)
                self.assertEqual(html, read(WRITER / "trimmed.html"))
                self.assertEqual(after_banner(self, console), expected_console)
        # An error stop with the HTML on standard output shows on standard error.
        code, out, err = run_streams(["s.ini", "-", "-"], self.dir, b"no table here\n")
        self.assertEqual((code, out), (8, b""))
        self.assertTrue(err.endswith(b"\rPass 1... Error: table not found!" + PRESS), err[-200:])


# ------------------------------------------------------------------ records

RECORDS = Path(__file__).resolve().parent / "records"
# Tables drawn by text browsers, tbl and pandoc, and the rows they were drawn
# from (made by bench/drawn_tables.py --fixtures).
DRAWN = Path(__file__).resolve().parent / "drawn"


class PlainDataTest(TempDirTest):
    """Today's users: UTF-8 and plain ASCII sources get plain-data settings
    without a settings file named, the data formats carry the text as drawn,
    -q keeps the console quiet, --help follows the locale, settings files
    may end their lines with LF alone."""

    UTF8 = ("┌────────┬─────┐\n"
            "│ Item   │ Qty │\n"
            "├────────┼─────┤\n"
            "│say \"hi\"│  12 │\n"
            "└────────┴─────┘\n").encode()
    # The same table in CP866, CR LF.
    CP866 = UTF8.decode().replace("\n", "\r\n").encode("cp866")
    PLAIN_HTML = (b'<table border="1">\r\n<tr>\r\n<th>Item</th>\r\n<th>Qty</th>\r\n</tr>\r\n'
                  b'<tr>\r\n<td>say &quot;hi&quot;</td>\r\n<td>12</td>\r\n</tr>\r\n</table>\r\n\r\n')
    JSON_ROWS = [["Item", "Qty"], ['say "hi"', "12"]]

    def detached(self, args, cwd=None, env=None, exe=None):
        """A run whose error stream is kept apart: (code, stdout, stderr)."""
        proc = subprocess.run(command(args, exe), cwd=cwd or self.dir, env=env, stdin=subprocess.DEVNULL,
                              capture_output=True, start_new_session=True, timeout=RUN_TIMEOUT)
        return proc.returncode, console_bytes(proc.stdout), console_bytes(proc.stderr)

    def test_cases(self):
        utf8 = self.write("utf8.txt", self.UTF8)
        dos = self.write("dos.txt", self.CP866)
        ascii_pipe = self.write("pipe.txt", b"| name | qty |\n| --- | ---: |\n| a | 1 |\n| b | 2 |\n")
        guillemets = self.write("decorated.ini", crlf(settings_lines(
            UseLRaquo="Y", UseCaption="Y", Recode="1", UseNbspInSpaceCells="Y")))
        settings_files = [ROOT_SETTINGS / "default.ini", ROOT_SETTINGS / "utf-8.ini", guillemets]
        no_config = dict(os.environ, XDG_CONFIG_HOME=str(self.dir / "none"), HOME=str(self.dir / "none"))
        bare = self.program_beside({})  # no settings file anywhere near it

        def json_rows(path):
            return [t["rows"] for t in json.loads(read(path).decode("utf-8"))["tables"]]

        def two_argument_utf8_run():
            # Beside the built program lies the shipped utf-8.ini; the bare
            # copy has none and uses the same settings built in.
            for exe in (None, bare):
                code, out, err = self.detached([utf8, "out.html"], exe=exe, env=no_config)
                self.assertEqual((code, err), (0, b""), out[-300:])
                self.assertEqual(read(self.dir / "out.html"), self.PLAIN_HTML)
            # Named on the command line and found nowhere: exit 4 as ever.
            code, out, _ = self.detached(["[utf-8.ini]", utf8, "out.html"], exe=bare, env=no_config)
            self.assertEqual(code, 4)
            self.assertIn(b"Error: can't open ini-file: [utf-8.ini]", out)
            # A DOS document keeps [default.ini]; found nowhere, exit 4.
            code, out, _ = self.detached([dos, "out.html"], exe=bare, env=no_config)
            self.assertEqual(code, 4)
            self.assertIn(b"Error: can't open ini-file: [default.ini]", out)

        def data_text_under_every_settings_file():
            for source in (utf8, dos):
                outputs = {}
                for settings in settings_files:
                    for fmt in ("csv", "json", "md"):
                        code, out, _ = self.detached([settings, source, "out." + fmt])
                        self.assertEqual(code, 0, out[-300:])
                        outputs.setdefault(fmt, set()).add(read(self.dir / ("out." + fmt)))
                self.assertEqual({fmt: len(o) for fmt, o in outputs.items()}, {"csv": 1, "json": 1, "md": 1}, source)
                self.assertEqual(json_rows(self.dir / "out.json"), [self.JSON_ROWS])
                self.assertEqual(outputs["csv"], {b'Item,Qty\r\n"say ""hi""",12\r\n'})
                self.assertEqual(outputs["md"], {b'| Item | Qty |\n| --- | --- |\n| say "hi" | 12 |\n'})

        def cp866_document_to_csv():
            code, out, _ = self.detached([dos, "out.csv"], exe=None)
            self.assertEqual(code, 0, out[-300:])
            self.assertEqual(read(self.dir / "out.csv"), b'Item,Qty\r\n"say ""hi""",12\r\n')
            # Its HTML keeps the DOS settings: guillemets, caption, Windows-1251.
            code, out, _ = self.detached([dos, "out.html"])
            self.assertIn(b"&laquo;hi&raquo;", read(self.dir / "out.html"))

        def quiet():
            code, out, err = self.detached(["-q", utf8, "out.html"])
            self.assertEqual((code, out, err), (0, b"", b""))
            code, out, err = self.detached(["--quiet", "--table=2", utf8, "out.html"])
            self.assertEqual((code, out, err), (8, b"", b"Error: table 2 not found, the source has 1 table!\n"))
            # Text both beside the frame and in a filler cell: passes 3 and 4
            # each find it, and it is named once.
            self.write("lost.txt", "┌───┬───┐\n│ a │ b │\n├───┼───┤\n│ 1 │ 2 │\n├───┼───┘\n│ 3 │ 4  x │\n└───┘\n"
                       .encode())
            code, out, err = self.detached(["-q", "lost.txt", "out.html"])
            self.assertEqual((code, out), (0, b""))
            self.assertEqual(err, b"Warning: line 6: table 1 leaves out text drawn outside its cells.\n")
            code, out, _ = self.detached(["lost.txt", "out.html"])
            self.assertEqual(out.count(b"Warning"), 1, out[-400:])

        def help_by_locale():
            for locale, check in (("C.UTF-8", lambda text: text.decode("utf-8") and "┌" in text.decode("utf-8")),
                                  ("C", lambda text: max(text) < 0x80 and b"+------+-----+" in text)):
                code, out, err = self.detached(["--help"], env=dict(os.environ, LC_ALL=locale))
                self.assertEqual((code, err), (0, b""))
                self.assertTrue(check(out), locale)
                # iconv -f utf-8 takes it whole.
                subprocess.run(["iconv", "-f", "utf-8", "-t", "utf-8"], input=out, check=True,
                               capture_output=True)

        def lf_settings():
            crlf_settings = read(ROOT_SETTINGS / "default.ini")
            lf = self.write("lf.ini", crlf_settings.replace(b"\r\n", b"\n"))
            outputs = []
            for settings in (ROOT_SETTINGS / "default.ini", lf):
                code, out, _ = self.detached([settings, dos, "out.html"])
                self.assertEqual(code, 0, out[-300:])
                outputs.append(read(self.dir / "out.html"))
            self.assertEqual(outputs[0], outputs[1])

        def ascii_pipe_table():
            code, out, _ = self.detached([ascii_pipe, "out.json"])
            self.assertEqual(code, 0, out[-300:])
            self.assertEqual(json_rows(self.dir / "out.json"), [[["name", "qty"], ["a", "1"], ["b", "2"]]])

        def small_ones():
            code, out, _ = self.detached(["--rows=AUTO", "--to=JSON", utf8, "out.x"])
            self.assertEqual(code, 0, out[-300:])
            self.write("f.txt", "┌──────┬─────┐\n│ =1+2 │ -3  │\n├──────┼─────┤\n│ @a   │ +b  │\n└──────┴─────┘\n"
                       .encode())
            for options, expected in ((["--csv-formulas=quote"], b"'=1+2,'-3\r\n'@a,'+b\r\n"),
                                      (["--bom"], b"\xEF\xBB\xBF=1+2,-3\r\n@a,+b\r\n"),
                                      ([], b"=1+2,-3\r\n@a,+b\r\n")):
                code, out, _ = self.detached(options + ["f.txt", "out.csv"])
                self.assertEqual(code, 0, out[-300:])
                self.assertEqual(read(self.dir / "out.csv"), expected, options)
            code, out, _ = self.detached(["--bom", "f.txt", "out.json"])
            self.assertEqual(code, 1)

        cases = [
            ("two-argument UTF-8 run", two_argument_utf8_run, None),
            ("CSV, JSON and Markdown text under every settings file", data_text_under_every_settings_file, None),
            ("CP866 document to CSV", cp866_document_to_csv, None),
            ("-q, and a warning that two passes find named once", quiet, None),
            ("--help by the locale", help_by_locale, "no locales under Wine" if WINE else None),
            ("LF settings file", lf_settings, None),
            ("ASCII pipe table", ascii_pipe_table, None),
            ("option values in any case, CSV formulas and byte-order mark", small_ones, None),
        ]
        for name, case, skip in cases:
            with self.subTest(name):
                if skip:
                    self.skipTest(skip)
                case()


class HtmlRows:
    """The rows of each table of an HTML fragment: (tag, text) per cell."""

    @staticmethod
    def parse(data):
        import html.parser

        class Parser(html.parser.HTMLParser):
            def __init__(self):
                super().__init__(convert_charrefs=True)
                self.tables, self.cell = [], None

            def handle_starttag(self, tag, attrs):
                if tag == "table":
                    self.tables.append([])
                elif tag == "tr":
                    self.tables[-1].append([])
                elif tag in ("td", "th"):
                    self.cell = (tag, [])

            def handle_endtag(self, tag):
                if tag in ("td", "th") and self.cell:
                    self.tables[-1][-1].append((self.cell[0], "".join(self.cell[1])))
                    self.cell = None

            def handle_data(self, text):
                if self.cell:
                    self.cell[1].append(text)

        parser = Parser()
        parser.feed(data.decode("utf-8"))
        return parser.tables


class RecordsTest(TempDirTest):
    """Tables drawn by today's tools from known records (records/, made by
    bench/records.py) come out one row per record, texts intact."""

    def settings(self, **changes):
        values = dict(Recode="3", UseCaption="N", UseLRaquo="N", UseNbspInSpaceCells="N")
        values.update(changes)
        return self.write("s.ini", crlf(settings_lines(**values)))

    def convert(self, options, source, settings=None):
        settings = settings or self.settings()
        path = source if isinstance(source, Path) else self.write("src.txt", source)
        out = self.dir / "out.html"
        out.unlink(missing_ok=True)
        result = run(list(options) + [settings, path, out], cwd=self.dir)
        self.assertEqual(result.code, 0, result.stdout[-300:])
        return HtmlRows.parse(read(out)), result

    def test_tool_tables_come_out_one_row_per_record(self):
        import json
        import re
        families = sorted(RECORDS.glob("*.txt"))
        self.assertTrue(families, "no record fixtures found")
        for source in families:
            expected = json.loads(source.with_suffix(".json").read_text(encoding="utf-8"))
            tables, result = self.convert([], source)
            warned = {int(n) for n in re.findall(rb"the rows of table (\d+) are records read by guess", result.stdout)}
            # sqlite3 wraps inside words, and the HTML keeps a line break
            # there; the others keep every word whole, so only runs of
            # white space may differ (psql joins its wrapped lines exactly,
            # but border 0's fixture wraps before wide characters, which
            # leave a blank column before the mark).
            inside_words = source.stem.startswith("sqlite3") or source.stem == "spaced-psql-border-0-wrapped"

            norm = (lambda t: re.sub(r"\s+", "", t)) if inside_words else (lambda t: " ".join(t.split()))
            with self.subTest(family=source.stem):
                self.assertEqual(len(tables), len(expected))
                for k, (table, records) in enumerate(zip(tables, expected)):
                    if (source.stem, k) in self.AMBIGUOUS:
                        continue
                    got = [[norm(text) for _, text in row] for row in table]
                    want = [[norm(v) for v in r] for r in records]
                    if source.stem in self.EXACT:
                        # The drawing settles these: read as drawn, unwarned.
                        self.assertEqual(got, want, f"table {k}")
                        self.assertNotIn(k + 1, warned, f"table {k} read right but warned of")
                        continue
                    if got == want:
                        continue
                    # Where the drawing does not show that a line continues
                    # the record above, the line is a record of its own and
                    # the table is warned of: a split, never a merge, and
                    # every column's text in its order.
                    self.assertIn(k + 1, warned, f"table {k} misread without a warning")
                    self.assertGreater(len(got), len(want), f"table {k} merges records")
                    for c in range(len(want[0])):
                        column = lambda rows: re.sub(r"\s+", "", "".join(r[c] for r in rows))
                        self.assertEqual(column(got), column(want), f"table {k}, column {c}")

    def test_blocks_with_their_column_names_in_the_top_edge_are_tables_of_their_own(self):
        # clickhouse-client's PrettyCompact prints each block of a result
        # as a box of its own, the column names in its top edge, one right
        # under the other: read right, and not doubted.
        blocks = ("┌─name──┬─value─┐\n│ alpha │     1 │\n│ beta  │     2 │\n│ gamma │     3 │\n└───────┴───────┘\n"
                  "┌─name──┬─value─┐\n│ delta │     4 │\n└───────┴───────┘\n")
        tables, result = self.convert([], blocks.encode("utf-8"))
        self.assertEqual([[[t for _, t in row] for row in table] for table in tables],
                         [[["name", "value"], ["alpha", "1"], ["beta", "2"], ["gamma", "3"]],
                          [["name", "value"], ["delta", "4"]]])
        self.assertNotIn(b"Warning", result.stdout)
        # One line a record, a value's further lines marked: an empty first
        # value, or a line of empty values, is a record, not doubted.
        blank = "┌─name──┬─value─┬─note──────┐\n│ alpha │     1 │ x         │\n│       │     2 │ two words │\n" \
                "│       │       │ y         │\n│ gamma │     3 │           │\n└───────┴───────┴───────────┘\n"
        tables, result = self.convert([], blank.encode("utf-8"))
        self.assertEqual([[[t for _, t in row] for row in table] for table in tables],
                         [[["name", "value", "note"], ["alpha", "1", "x"], ["", "2", "two words"], ["", "", "y"],
                           ["gamma", "3", ""]]])
        self.assertNotIn(b"Warning", result.stdout)
        # A single column is one box with its name in the edge: a table,
        # though a box alone with no name is a figure.
        column = "┌─name──┐\n│ alpha │\n│ beta  │\n└───────┘\n"
        tables, result = self.convert([], column.encode("utf-8"))
        self.assertEqual([[[t for _, t in row] for row in table] for table in tables],
                         [[["name"], ["alpha"], ["beta"]]])
        self.assertNotIn(b"Warning", result.stdout)

    def test_records_beside_joined_cells_and_in_rows_of_text_browsers(self):
        import json
        # (source, options, rows, joined cells as (row, column, rows,
        # columns)). A joined cell keeps its own band as drawn, and the
        # table's other bands are read for records; values centred on a
        # band's height, as text browsers set them, are one record, and so
        # is a band whose second line goes on with a run of CJK letters
        # that the first broke at the column's edge. None is warned of.
        sample = Path(__file__).resolve().parents[2] / "examples" / "sample.txt"
        tbl_box = ("┌──────┬────────┬───────┐\n│name  │ city   │count  │\n├──────┼────────┼───────┤\n"
                   "│alpha │ Rome   │1      │\n│beta  │ Oslo   │2      │\n│gamma │ Paris  │3      │\n"
                   "├──────┼────────┴───────┤\n│total │ Lima and Quito │\n└──────┴────────────────┘\n")
        w3m = ("┌─────┬────┬─────┐\n│name │city│count│\n├─────┼────┼─────┤\n│beta │    │     │\n"
               "│gamma│Oslo│2    │\n│delta│    │     │\n└─────┴────┴─────┘\n")
        cjk = ("┌───────────────────────────────────────────────┬─────┬──────────┬──────┬─────┐\n"
               "│                 closed alpha                  │товар│count item│closed│Борис│\n"
               "├───────────────────────────────────────────────┼─────┼──────────┼──────┼─────┤\n"
               "│7 report 価格 data сумма юг ledger alpha 表格東│south│value     │      │価格 │\n"
               "│京                                             │     │          │      │     │\n"
               "└───────────────────────────────────────────────┴─────┴──────────┴──────┴─────┘\n")
        cases = [
            ("w3m, a run of CJK letters wrapped at the column's edge", cjk.encode("utf-8"), [],
             [["closed alpha", "товар", "count item", "closed", "Борис"],
              ["7 report 価格 data сумма юг ledger alpha 表格東\n京", "south", "value", "", "価格"]], []),
            ("sample price list", sample, ["--rows=auto", "--table=1"],
             [["N", "Наименование", "Кол-во", "Цена"], ["1", "Дискета 5.25 DS/DD", "10", "1 200"],
              ["2", 'Дискета 3.5 "HD"', "10", "2 500"], ["3", "Мышь Genius", "1", "15 000"],
              ["Итого", None, None, "18 700"]], [(4, 0, 1, 3)]),
            ("tbl box, a rule over a joined total", tbl_box.encode("utf-8"), [],
             [["name", "city", "count"], ["alpha", "Rome", "1"], ["beta", "Oslo", "2"], ["gamma", "Paris", "3"],
              ["total", "Lima and Quito", None]], [(4, 1, 1, 2)]),
            ("w3m, a cell's text centred on the row's height", w3m.encode("utf-8"), [],
             [["name", "city", "count"], ["beta\ngamma\ndelta", "Oslo", "2"]], []),
        ]
        for name, source, options, rows, joined in cases:
            with self.subTest(name):
                path = source if isinstance(source, Path) else self.write("src.txt", source)
                out = self.dir / "out.json"
                result = run(options + ["--to=json", self.settings(), path, out], cwd=self.dir)
                self.assertEqual(result.code, 0, result.stdout[-300:])
                table = json.loads(read(out).decode("utf-8"))["tables"][0]
                self.assertEqual(table["rows"], rows)
                self.assertEqual([(j["row"], j["column"], j["rows"], j["columns"]) for j in table["joined"]], joined)
                self.assertNotIn(b"Warning", result.stdout)

    # The drawn fixtures' families in box-drawing characters, whose rows as
    # drawn are their bands.
    BOX_FAMILIES = {"w3m", "elinks", "tbl-allbox", "tbl-box-rules"}
    # What the reading cannot settle yet: w3m's ASCII grids draw a rule's
    # junctions as "-" and "|"; tbl's box with rules between some rows
    # holds several records with values of several lines in one band, which
    # read as one row.
    UNSETTLED = {"w3m-ascii": ("auto", "drawn"), "tbl-box-rules": ("auto",), "tbl-box-rules-ascii": ("auto",)}
    # Of those, the families whose misread tables are all named all the
    # same: each table there is exact and unwarned, or warned of.
    NAMED_WHEN_WRONG = {"tbl-box-rules", "tbl-box-rules-ascii"}

    def test_tables_drawn_by_browsers_tbl_and_pandoc(self):
        import json
        import re
        squeeze = lambda t: None if t is None else re.sub(r"\s+", "", re.sub(r"[-\u2010]\n", "", t))
        families = sorted(DRAWN.glob("*.json"))
        self.assertTrue(families, "no drawn fixtures found")
        for expected_path in families:
            family = expected_path.stem
            expected = json.loads(expected_path.read_text(encoding="utf-8"))
            for mode in ("auto", "drawn"):
                named = mode in self.UNSETTLED.get(family, ()) and family in self.NAMED_WHEN_WRONG
                if (mode in self.UNSETTLED.get(family, ()) and not named) or \
                        (mode == "drawn" and family not in self.BOX_FAMILIES):
                    continue
                with self.subTest(family=family, rows=mode):
                    out = self.dir / "out.json"
                    options = ["--rows=drawn"] if mode == "drawn" else []
                    result = run(options + ["--to=json", self.settings(), DRAWN / (family + ".txt"), out], cwd=self.dir)
                    self.assertEqual(result.code, 0, result.stdout[-300:])
                    tables = json.loads(read(out).decode("utf-8"))["tables"]
                    self.assertEqual(len(tables), len(expected))
                    warned = {int(n) for n in re.findall(rb"the rows of table (\d+) are records read by guess",
                                                         result.stdout)}
                    # Every table exact: its rows, its joins, and no warning.
                    for k, (table, made) in enumerate(zip(tables, expected)):
                        rows, joined = made["rows"], made["joined"]
                        if mode == "drawn" and "drawn_rows" in made:
                            rows, joined = made["drawn_rows"], made["drawn_joined"]
                        if named:
                            exact = [[squeeze(c) for c in r] for r in table["rows"]] == \
                                [[squeeze(c) for c in r] for r in rows] and \
                                sorted([j["row"], j["column"], j["rows"], j["columns"]] for j in table["joined"]) == \
                                sorted(joined)
                            self.assertEqual(k + 1 in warned, not exact, f"table {k + 1}: exact {exact}")
                            continue
                        self.assertEqual([[squeeze(c) for c in r] for r in table["rows"]],
                                         [[squeeze(c) for c in r] for r in rows], f"table {k + 1}")
                        self.assertEqual(sorted([j["row"], j["column"], j["rows"], j["columns"]] for j in table["joined"]),
                                         sorted(joined), f"table {k + 1}")
                    if not named:
                        self.assertNotIn(b"Warning", result.stdout)

    def test_a_doubtful_reading_is_named_on_the_console(self):
        # The ambiguous outline table (lines 14-23) is the only one warned of
        # in its file; the rest of the run goes on as usual.
        _, result = self.convert([], RECORDS / "tabulate-fancy-outline.txt")
        warning = (b"\nWarning: lines 14-23: the rows of table 3 are records read by guess; check them, "
                   b"or convert with --rows=drawn or --rows=lines.\n")
        self.assertEqual(result.stdout.count(b"Warning"), 1, result.stdout[-400:])
        self.assertIn(warning, console_bytes(result.stdout))
        self.assertTrue(console_bytes(result.stdout).endswith(b"\rPass 4... OK.\n\n"))
        # Rows as drawn are no reading: nothing to warn of.
        _, result = self.convert(["--rows=drawn"], RECORDS / "tabulate-fancy-outline.txt")
        self.assertNotIn(b"Warning", result.stdout)

    def test_a_long_body_streams_in_bounded_memory(self):
        # 200 000 records in one band without rules, as sqlite3 -box draws
        # them (12 MB). Read as a whole band before its first row, the table
        # needed over 100 MiB of address space; its records stream through
        # under 64 MiB.
        if WINE:
            self.skipTest("no address-space limit under Wine")
        if SANITIZED:
            self.skipTest("the sanitizers need more address space than the limit leaves")
        count = 200_000

        def line(cells):
            return "│ " + " │ ".join(cells) + " │\n"

        rows = [line(["%-6d" % i, "customer %-6d" % (i * 7919 % 100003), "2000-%02d-%02d" % (1 + i % 12, 1 + i % 28)])
                for i in range(1, count + 1)]
        widths = (8, 17, 12)
        source = "".join(["┌" + "┬".join("─" * w for w in widths) + "┐\n",
                          line(["  id  ", "     name      ", "   day    "]),
                          "├" + "┼".join("─" * w for w in widths) + "┤\n"] + rows +
                         ["└" + "┴".join("─" * w for w in widths) + "┘\n"])
        src = self.write("src.txt", source.encode("utf-8"))
        out = self.dir / "out.csv"

        def limit_memory():
            resource.setrlimit(resource.RLIMIT_AS, (64 << 20, 64 << 20))

        result = run(["--to=csv", self.settings(), src, out], cwd=self.dir, preexec=limit_memory)
        self.assertEqual(result.code, 0, result.stdout[-300:])
        lines = read(out).decode("utf-8").splitlines()
        self.assertEqual(len(lines), count + 1)
        self.assertEqual(lines[0], "id,name,day")
        self.assertEqual(lines[-1], "%d,customer %d,2000-%02d-%02d" % (count, count * 7919 % 100003,
                                                                       1 + count % 12, 1 + count % 28))

    # Tables the reading gets wrong, left out above. The outline's third
    # table has a record with an empty first value whose line reads as the
    # wrapped end of the record above it. In the first rich table every
    # value of one record wraps at once, which the reading weighs as
    # unlikely so that long bodies whose values fill their columns stay one
    # record per line.
    AMBIGUOUS = {("tabulate-fancy-outline", 2), ("rich", 0)}
    # Fixtures whose every table the drawing settles: pandoc's grids (one
    # row per band, as docutils reads them), sqlite3's records parted by
    # blank lines, groff's hyphen-broken words, query output with empty
    # first values or keys alone, psql's title centred over a table drawn
    # with spaces.
    EXACT = {"continuations-pandoc-grid", "continuations-sqlite3-column", "continuations-groff",
             "continuations-null-keys", "continuations-rich-keys", "spaced-psql-border-0-title"}

    def test_modes_and_header_rows(self):
        # sqlite3 -box: a header band and a body of four records, no rules.
        source = FIXTURES / "sqlite-box" / "source.txt"
        cases = [
            ([], "1", [["th"] * 4] + [["td"] * 4] * 4),
            (["--rows=auto"], "2", [["th"] * 4] * 2 + [["td"] * 4] * 3),
            (["--rows=lines"], "1", [["th"] * 4] + [["td"] * 4] * 4),
            (["--rows=drawn"], "1", [["th"] * 4, ["td"] * 4]),
            (["--rows=drawn"], "2", [["th"] * 4] * 2),
        ]
        for options, up, tags in cases:
            with self.subTest(options=options, UpTH=up):
                tables, _ = self.convert(options, source, self.settings(UpTH=up))
                self.assertEqual([[tag for tag, _ in row] for row in tables[0]], tags)
        # Every line its own row: a two-line header gives two rows, and a cell
        # that spans bands spans every line it covers.
        src = "\n".join([
            "┌──────┬─────┐",
            "│ name │     │",
            "│ col  │ all │",
            "├──────┤     │",
            "│ a    │     │",
            "│ b    │     │",
            "└──────┴─────┘", ""]).encode("utf-8")
        tables, _ = self.convert(["--rows=lines"], src)
        self.assertEqual([[t for _, t in row] for row in tables[0]], [["name", "all"], ["col"], ["a"], ["b"]])
        html = read(self.dir / "out.html").decode("utf-8")
        self.assertIn('rowspan="4"', html)
        # By records, the header's two lines stay one row; cells joined
        # below the header are drawn by hand or by document tools, which
        # rule every row, so each band is one record.
        tables, _ = self.convert([], src)
        self.assertEqual([[t for _, t in row] for row in tables[0]], [["name\r\ncol", "all"], ["a\r\nb"]])
        # Without the join the same body is two records.
        unjoined = src.replace("├──────┤     │\n│ a    │     │\n│ b    │     │".encode(),
                               "├──────┼─────┤\n│ a    │ x   │\n│ b    │ y   │".encode())
        tables, _ = self.convert([], unjoined)
        self.assertEqual([[t for _, t in row] for row in tables[0]], [["name\r\ncol", "all"], ["a", "x"], ["b", "y"]])


# ------------------------------------------------------------------ corpus

SPACED_PROSE = Path(__file__).resolve().parent / "spaced-prose"
HEADERS = Path(__file__).resolve().parent / "headers"


class SpacedTest(TempDirTest):
    """Tables drawn with spaces (columns shown only by the gaps of a rule):
    prose stays prose, the examples of the documentation as installed are
    found, and the sources read as before keep their bytes."""

    def settings(self):
        return self.write("s.ini", crlf(settings_lines(Recode="3", UseCaption="N", UseNbspInSpaceCells="N")))

    def tables(self, options, text, code=0):
        source = self.write("src.txt", text if isinstance(text, bytes) else text.encode("utf-8"))
        out = self.dir / "out.html"
        out.unlink(missing_ok=True)
        result = run(list(options) + [self.settings(), source, out], cwd=self.dir)
        self.assertEqual(result.code, code, result.stdout[-300:])
        return ([[[t for _, t in row] for row in table] for table in HtmlRows.parse(read(out))] if code == 0 else None,
                result)

    def test_prose_gives_no_table(self):
        # READMEs with setext headings and rules, RST documents, e-mails with
        # signatures, code with aligned columns, plain-text manual pages.
        files = sorted(p for p in SPACED_PROSE.iterdir() if p.name != "README.md")
        self.assertGreaterEqual(len(files), 10)
        for path in files:
            with self.subTest(file=path.name):
                self.tables(["--borders=spaces"], read(path), code=8)

    def test_examples_of_the_installed_documentation_are_found(self):
        # pandoc's manual page as man prints it, and docutils' list of bugs,
        # which shows a simple table with row rules.
        import gzip
        import shutil
        import subprocess
        manual = Path("/usr/share/man/man1/pandoc.1.gz")
        bugs = Path("/usr/share/doc/python3-docutils/BUGS.txt.gz")
        if not manual.exists() or not bugs.exists() or shutil.which("man") is None:
            self.skipTest("pandoc's manual page, docutils' documents or man are not installed")
        page = subprocess.run(["man", "-l", str(manual)], capture_output=True, env=dict(os.environ, MANWIDTH="100"),
                              check=True).stdout
        found, _ = self.tables(["--borders=spaces"], page)
        firsts = [table[0] for table in found]
        for header in (["Right", "Left", "Center", "Default"], ["12", "12", "12", "12"],
                       ["Centered Header", "Default Aligned", "Right Aligned", "Left Aligned"],
                       ["First", "row", "12.0", "Example of a row that spans multiple lines."]):
            with self.subTest(header=header):
                self.assertIn(header, [[" ".join(c.split()) for c in row] for row in firsts])
        found, _ = self.tables(["--borders=spaces"], gzip.decompress(read(bugs)))
        self.assertEqual(found, [[["Table with row", "separators"], ["", "and blank"], ["", "entries"],
                                  ["", "in first"], ["", "columns."]]])

    def test_borders_sets_and_encodings(self):
        table = "id name\n-- -----\n 1 Ann\n22 Bob\n(2 rows)\n"
        rows = [["id", "name"], ["1", "Ann"], ["22", "Bob"]]
        # Plain ASCII with a rule parted by spaces is read as UTF-8, all frames.
        self.assertEqual(self.tables([], table)[0], [rows])
        self.assertEqual(self.tables(["--borders=spaces"], table)[0], [rows])
        self.assertEqual(self.tables(["--borders=all"], table)[0], [rows])
        self.tables(["--borders=box"], table, code=8)
        self.tables(["--borders=ascii"], table, code=8)
        # A CP866 document keeps its box frames alone, byte for byte.
        cp866 = "\u250c\u2500\u252c\u2500\u2510\n\u2502a\u2502b\u2502\n\u2514\u2500\u2534\u2500\u2518\n".encode("cp866")
        found, _ = self.tables([], cp866 + b"\r\n" + table.encode("ascii"))
        self.assertEqual(found, [[["a", "b"]]])

    def test_a_prompt_or_a_sentence_above_is_no_header(self):
        # headers/: tool output under the command that printed it (a shell,
        # sqlite3 or Python prompt) or under "Output:", and two-line headers
        # laid out in the columns, which stay header. Every table exact and
        # unwarned: the line above is neither header nor text left out.
        import json

        def lines(tables):  # the HTML parts a cell's lines by CR LF
            return [[[t.replace("\r\n", "\n") for t in row] for row in table] for table in tables]

        files = sorted(HEADERS.glob("*.txt"))
        self.assertGreaterEqual(len(files), 5)
        for path in files:
            with self.subTest(file=path.name):
                found, result = self.tables([], read(path))
                self.assertEqual(lines(found), json.loads(path.with_suffix(".json").read_text(encoding="utf-8")))
                self.assertNotIn(b"Warning", result.stdout)
        # Lines above the header line that are not laid out like it.
        body = "-------  ------\nMercury    2440\nVenus      6052\n"
        rows = [["planet", "radius"], ["Mercury", "2440"], ["Venus", "6052"]]
        for above, header in [("", "planet   radius"),
                              ("> select * from planets;\n", "planet   radius"),
                              ("The planets, by radius.\n", "planet   radius"),
                              ("  planets\n", "planet   radius"),
                              ("In [3]: df\n", "planet   radius")]:
            with self.subTest(above=above):
                found, result = self.tables([], "\n" + above + header + "\n" + body)
                self.assertEqual(found, [rows])
                self.assertNotIn(b"Warning", result.stdout)
        # A column headed "$" is no prompt, names ending in colons are no
        # sentence, and a line laid out over the header goes on it.
        found, _ = self.tables([], "$      item\n-----  ----\n5.00   tea\n")
        self.assertEqual(found, [[["$", "item"], ["5.00", "tea"]]])
        found, _ = self.tables([], "Name:   Value:\n-----   ------\nalpha   1\n")
        self.assertEqual(found, [[["Name:", "Value:"], ["alpha", "1"]]])
        # A lone "$" after the rows ends the table; a lone "..." (rows left
        # out of a listing) or ">" (an operator) is a record.
        for line, rows in [("$", [["Package", "Version"], ["pip", "23.0"]]),
                           ("...", [["Package", "Version"], ["pip", "23.0"], ["...", ""], ["zipp", "3.1"]]),
                           (">", [["Package", "Version"], ["pip", "23.0"], [">", ""], ["zipp", "3.1"]])]:
            with self.subTest(line=line):
                found, _ = self.tables([], "Package  Version\n-------  -------\npip      23.0\n" + line + "\nzipp     3.1\n")
                self.assertEqual(found, [rows])
        found, _ = self.tables([], "first  last\nname   name\n-----  ----\nAnn    Lee\n")
        self.assertEqual(lines(found), [[["first\nname", "last\nname"], ["Ann", "Lee"]]])

    def test_the_rule_and_psql_row_count_are_no_text_left_out(self):
        # The README's psql border 0 example, with every set that reads it.
        table = "id name   city\n-- ----- ------\n 1 Anna  Zürich\n22 Борис Москва\n(2 rows)\n"
        for options in ([], ["--borders=spaces"], ["--borders=all"]):
            with self.subTest(options=options):
                found, result = self.tables(options, table)
                self.assertEqual(found, [[["id", "name", "city"], ["1", "Anna", "Zürich"], ["22", "Борис", "Москва"]]])
                self.assertNotIn(b"Warning", result.stdout)

    def test_rows_under_a_rule_that_form_no_table_are_named(self):
        # tabulate's table without a header, cut before its closing rule
        # (as head cuts it): rows laid out in the rule's columns, no table.
        cut = "Planets:\n\n-------  ----  ----\nMercury  2440  0.33\nVenus    6052  4.87\n\n"
        found, result = self.tables([], cut + "id name\n-- ----\n 1 Ann\n")
        self.assertEqual(found, [[["id", "name"], ["1", "Ann"]]])
        self.assertIn(b"Warning: lines 3-5: rows laid out in the columns of a rule that form no table.\n",
                      console_bytes(result.stdout))
        # Prose under a rule is not: a heading underlined in two runs.
        _, result = self.tables([], "Intro  Part\n-----  ----\nSome words of a sentence here.\n\n" + "id name\n-- ----\n 1 Ann\n")
        self.assertNotIn(b"Warning", result.stdout)
        # A header and a record around a rule a damaged character put out of
        # their columns (a dash inserted, one lost) are named, even when no
        # table is left in the document.
        for rule in ("--- ---- ----", "-- --- ----"):
            with self.subTest(rule=rule):
                text = "Values:\n\nid name note\n" + rule + "\n1  Anna x\n\n"
                _, result = self.tables([], text, code=8)
                self.assertIn(b"Warning: lines 3-5: rows laid out in the columns of a rule that form no table.\n",
                              console_bytes(result.stdout))

    def test_text_between_columns_is_kept_and_named(self):
        text = "name       city\n----       ----\nAnn   odd  Rome\nBob        Oslo\n"
        found, result = self.tables([], text)
        self.assertEqual(found, [[["name", "city"], ["Ann", "odd  Rome"], ["Bob", "Oslo"]]])
        self.assertIn(b"Warning: line 3: table 1 has text between its columns, kept in the column right of it.\n",
                      console_bytes(result.stdout))


class FiguresTest(TempDirTest):
    """Lone boxes in a UTF-8 source (states of a chart tied by arrows, a
    dialog mock-up, a panel around a note) are figures: no table and no
    warning. A table drawn by a tool has two cells at least, and a lone box
    with a rule inside is a broken table, named."""

    CHART = ("A state chart of the job:\n\n"
             "┌────────┐  start   ┌─────────┐\n"
             "│  Idle  │ ───────► │ Running │\n"
             "└────────┘          └────┬────┘\n"
             "                         │ done\n"
             "                         ▼\n"
             "                    ┌─────────┐\n"
             "                    │ Stopped │\n"
             "                    └─────────┘\n\n"
             "The dialog:\n\n"
             "╭──────────────────────────────╮\n"
             "│ Save changes?   [Yes] [No]   │\n"
             "╰──────────────────────────────╯\n")
    # sqlite3 -box, one column and one row: the header cell on the value's.
    SQLITE_ONE_VALUE = "┌────┐\n│ a  │\n├────┤\n│ 42 │\n└────┘\n"
    # rich: a table without its header (one cell, a lone box), a table with
    # one, and a Panel.
    RICH = ("┌────┐\n│ 42 │\n└────┘\n"
            "┏━━━━━━━━┓\n┃ answer ┃\n┡━━━━━━━━┩\n│ 42     │\n└────────┘\n"
            "╭──────────────────╮\n│ Hello there      │\n╰──────────────────╯\n")

    def tables(self, text, code=0):
        settings = self.write("s.ini", crlf(settings_lines(Recode="3", UseCaption="N", UseNbspInSpaceCells="N")))
        source = self.write("src.txt", text if isinstance(text, bytes) else text.encode("utf-8"))
        out = self.dir / "out.html"
        out.unlink(missing_ok=True)
        result = run([settings, source, out], cwd=self.dir)
        self.assertEqual(result.code, code, result.stdout[-300:])
        found = [[[t for _, t in row] for row in table] for table in HtmlRows.parse(read(out))] if code == 0 else None
        return found, re.findall(rb"Warning: [^\n]*", result.stdout)

    def test_lone_boxes_are_figures(self):
        for name, text, code, want in [
            ("a chart and a dialog", self.CHART, 8, None),
            ("a chart beside a table", self.CHART + "\n" + self.SQLITE_ONE_VALUE, 0, [[["a"], ["42"]]]),
            ("rich", self.RICH, 0, [[["answer"], ["42"]]]),
            ("a rule between sections (w3m's), beside a table",
             "Notices.\n\n" + "━" * 40 + "\n\nChapter 1\n\n" + self.SQLITE_ONE_VALUE, 0, [[["a"], ["42"]]]),
            ("a chart whose arrows branch, beside a table",
             "    │\n┌───┴───┐\n│ Start │\n└───┬───┘\n    ├──────<─────┐\n    ▼            │\n"
             "┌───────┐   ┌────┴────┐\n│ Build │──►│ Failed  │\n└───────┘   └─────────┘\n\n" + self.SQLITE_ONE_VALUE,
             0, [[["a"], ["42"]]]),
            ("braces over and under a table's columns, each with its label",
             "   units\n ┌──┴──┐\n┌──────┬──────┐\n│ name │ size │\n├──────┼──────┤\n│ a    │ 12   │\n"
             "└──────┴──────┘\n └──┬─┘ ╰──┬─╯\n   key   bytes\n", 0, [[["name", "size"], ["a", "12"]]]),
            ("an ASCII box tied to another by an arrow",
             "+--------+     +---------+\n| parser | --> | checker |\n+--------+     +---------+\n\n"
             + self.SQLITE_ONE_VALUE, 0, [[["a"], ["42"]]]),
        ]:
            with self.subTest(name):
                found, warnings = self.tables(text, code)
                self.assertEqual(found, want)
                self.assertEqual(warnings, [])

    def test_a_lone_box_with_a_rule_inside_is_named(self):
        broken = "┌────┐\n│ a  │\n├─ ──┤\n│ 42 │\n└────┘\n\n"
        found, warnings = self.tables(broken + self.SQLITE_ONE_VALUE)
        self.assertEqual(found, [[["a"], ["42"]]])
        self.assertEqual(warnings, [b"Warning: lines 1-5: border characters that form no table."])

    def test_boxes_a_broken_rule_leaves_apart_are_named(self):
        # rich's ASCII box with its rows ruled apart, one inner rule
        # damaged: the header box above and the last row's box below stand
        # on the rules of the rows between, and are named, not figures.
        text = ("A table:\n\n+------------------+\n| Wien45  | beta50 |\n|---------+--------|\n"
                "| Oslo84  | 3.1499 |\n|─---------+--------|\n| ёлка64  | rho65  |\n|---------+--------|\n"
                "| omega74 | Rom87  |\n+------------------+\n\nThe end.\n")
        found, warnings = self.tables(text)
        self.assertEqual(found, [[["Oslo84", "3.1499"], ["ёлка64", "rho65"]]])
        self.assertEqual(warnings, [b"Warning: lines 3-4: border characters that form no table.",
                                    b"Warning: lines 10-11: border characters that form no table."])

    def test_dos_documents_keep_their_lone_boxes(self):
        found, warnings = self.tables(self.RICH.replace("━", "─").replace("┏", "┌").replace("┓", "┐")
                                      .replace("┃", "│").replace("┡", "├").replace("┩", "┤")
                                      .replace("╭", "┌").replace("╮", "┐").replace("╰", "└").replace("╯", "┘")
                                      .encode("cp866"))
        self.assertEqual(found, [[["42"]], [["answer"], ["42"]], [["Hello there"]]])


class CorpusTest(TempDirTest):
    """Real DOS-era documents convert with the default settings, within a
    time limit, to one of the program's exit codes."""

    def test_documents(self):
        documents = sorted(Path(CORPUS).glob("*.txt"))
        self.assertTrue(documents)
        for doc in documents:
            with self.subTest(doc.name):
                result = run([doc, self.dir / "out.html"], cwd=self.dir, timeout=20)
                self.assertIn(result.code, range(17), result.stdout[-300:])


def main():
    global BOXLIFT, CORPUS, WINE, SANITIZED, FAILING_MALLOC
    parser = argparse.ArgumentParser()
    parser.add_argument("--boxlift", required=True)
    parser.add_argument("--corpus", default="")
    parser.add_argument("--runner", choices=["native", "wine"], default="native")
    parser.add_argument("--sanitized", action="store_true")
    parser.add_argument("--failing-malloc", default="")
    args, rest = parser.parse_known_args()
    BOXLIFT = os.path.abspath(args.boxlift)
    CORPUS = args.corpus
    WINE = args.runner == "wine"
    SANITIZED = args.sanitized
    FAILING_MALLOC = os.path.abspath(args.failing_malloc) if args.failing_malloc else ""
    # Settings in the user's own configuration folder must not decide a
    # test: "[name]" is looked up there, so point it at an empty folder.
    config_home = tempfile.mkdtemp(prefix="boxlift-e2e-config-")
    atexit.register(shutil.rmtree, config_home, ignore_errors=True)
    os.environ["XDG_CONFIG_HOME"] = config_home
    if WINE:
        # No debug chatter on the error stream, and no window to open.
        os.environ.setdefault("WINEDEBUG", "-all")
        os.environ["DISPLAY"] = ""
        # The first program of a Wine session starts Wine's own background
        # services, which inherit its standard streams: start them with
        # streams of their own, or they would hold a test's pipes open.
        subprocess.run(command([]), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=300)
    if rest == ["CorpusTest"] and not Path(CORPUS).is_dir():
        print(f"corpus not found at {CORPUS!r}: skipped")
        sys.exit(SKIPPED)
    unittest.main(argv=[sys.argv[0], "-v", *rest])


if __name__ == "__main__":
    main()
