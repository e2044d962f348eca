"""Converts a tree of documents on a Dask cluster.

    python3 -m boxlift.batch [options] SRC... OUT
    boxlift-batch [options] SRC... OUT

SRC is a folder (every file under it), files, or glob patterns ('**'
reaches into subfolders); OUT mirrors them, each output named as its
document with the format's extension (reports/q1.txt -> OUT/reports/q1.html).
The documents are converted by a local cluster of --workers worker
processes, or by the cluster whose scheduler --scheduler names (its workers
must reach SRC and OUT under the same paths, and have boxlift installed).

Each output is written as the program writes it, into a temporary file
beside it that is renamed into place when whole, so a killed worker or a
Ctrl-C leaves no partial file. Every document gets a line in the manifest
(OUT/boxlift-manifest.jsonl, JSON lines: document, outcome, code, reason,
warnings, bytes, seconds and what identifies the document and settings). A
second run reads the manifest and converts only documents that are new or
changed since (size or modification time), whose output is gone, or that
were converted with other settings or options; documents that failed are
tried again only with --retry-failed. A failure never stops the batch.

Progress (documents done, failed, rate, time left) is one line rewritten
on a terminal, else a line every --log-every documents. The exit code is 0
when no document failed, 1 when some did, 2 for a usage error and 130 after
Ctrl-C (the documents done are in the manifest; run again to go on).
"""

from __future__ import annotations

import argparse
import glob
import hashlib
import importlib
import json
import os
import signal
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path
from typing import Iterable, Optional

import boxlift

MANIFEST = "boxlift-manifest.jsonl"
EXTENSIONS = {"html": ".html", "markdown": ".md", "md": ".md", "csv": ".csv", "json": ".json"}
# Stops in the last pass after which the program keeps the tables written so far.
PARTIAL_KEPT = (11, 13, 15)
TEMPORARY = ".boxlift-"
UMASK = os.umask(0o022)
os.umask(UMASK)
# Seconds each output waits in its temporary file before it is renamed: lets
# the tests kill a worker or stop the batch while outputs are being written.
PAUSE = float(os.environ.get("BOXLIFT_BATCH_PAUSE", "0") or 0)


@dataclass(frozen=True)
class Job:
    """What every task needs besides its documents: read once by the driver
    and shipped to the workers as it is (the settings as bytes)."""

    source_root: str
    output_root: str
    settings: Optional[bytes]
    options: dict
    extension: str


def temporaries(output_root: Path, outputs: Iterable[str]) -> list:
    """The temporary files the writers of these outputs left: a killed
    worker's, a cut-off task's, or those of an attempt the cluster took for
    lost and ran again. One listing per folder."""
    by_folder: dict = {}
    for output in outputs:
        path = Path(output_root, output)
        by_folder.setdefault(path.parent, set()).add(path.name)
    found = []
    for folder, names in by_folder.items():
        try:
            entries = list(os.scandir(folder))
        except OSError:
            continue
        for entry in entries:
            name, marked, _ = entry.name.partition(TEMPORARY)
            if marked and name.startswith(".") and name[1:] in names:
                found.append(Path(entry.path))
    return found


def write_whole(path: Path, data: bytes) -> None:
    """Writes `path` as the program writes its destination: into a new
    temporary file beside it, renamed over it when whole. Each attempt has
    a file of its own, so two attempts at one document never mix."""
    path.parent.mkdir(parents=True, exist_ok=True)
    descriptor, name = tempfile.mkstemp(prefix=f".{path.name}{TEMPORARY}", dir=path.parent)
    try:
        with os.fdopen(descriptor, "wb") as file:
            os.fchmod(file.fileno(), 0o666 & ~UMASK)  # as a new file gets it
            file.write(data)
        if PAUSE:
            time.sleep(PAUSE)
        os.replace(name, path)
    except BaseException:
        Path(name).unlink(missing_ok=True)
        raise


def convert_one(job: Job, document: str, output: str) -> dict:
    """Converts one document into its output; returns its manifest record."""
    started = time.perf_counter()
    record = {"document": document, "output": output, "outcome": "converted", "code": 0, "reason": None,
              "warnings": [], "bytes": 0}
    try:
        result = boxlift.convert(Path(job.source_root, document), settings=job.settings, **job.options)
    except boxlift.Error as error:
        record.update(outcome="failed", code=error.code, reason=error.reason)
        result = error.result
    if result is not None:
        record["warnings"] = [{"first_line": w.first_line, "last_line": w.last_line, "text": w.text}
                              for w in result.warnings]
        # As the program: a failed document's output is kept only after a
        # stop in the last pass with the tables written so far.
        if record["code"] == 0 or (record["code"] in PARTIAL_KEPT and result.data):
            try:
                write_whole(Path(job.output_root, output), result.data)
                record["bytes"] = len(result.data)
            except OSError as error:
                record.update(outcome="failed", code=3, reason=f"Error: cannot write {output}\n({error.strerror})")
    record["seconds"] = round(time.perf_counter() - started, 6)
    return record


def convert_chunk(job: Job, documents: list) -> list:
    """A task: the documents (document, output) of one chunk, in order."""
    return [convert_one(job, document, output) for document, output in documents]


# ------------------------------------------------------------------ documents

def find_documents(sources: list, output_root: Path) -> tuple[Path, list]:
    """The root the tree is mirrored from and the documents under it (paths
    relative to it, sorted). A folder gives every file under it but OUT;
    files and globs give themselves, mirrored from their common folder."""
    skip = output_root.resolve()
    found: list[Path] = []
    for source in sources:
        path = Path(source)
        if path.is_dir():
            if path.resolve() == skip:
                raise SystemExit(f"boxlift-batch: OUT is the folder of the documents: {source}")
            for folder, names, files in os.walk(path):
                names[:] = sorted(n for n in names if Path(folder, n).resolve() != skip)
                found += [Path(folder, f) for f in files]
        elif path.exists():
            found.append(path)
        else:
            matches = glob.glob(source, recursive=True)
            if not matches:
                raise SystemExit(f"boxlift-batch: no such document or pattern: {source}")
            found += [Path(m) for m in matches if Path(m).is_file()]
    files = sorted({Path(os.path.abspath(p)) for p in found if p.is_file()})
    if len(sources) == 1 and Path(sources[0]).is_dir():
        root = Path(os.path.abspath(sources[0]))
    else:
        root = Path(os.path.commonpath([str(p.parent) for p in files])) if files else Path.cwd()
    return root, [str(p.relative_to(root)) for p in files]


def output_names(documents: list, extension: str) -> tuple[list, list]:
    """Each document's output (its name with the format's extension); a
    document whose output another one already takes gets none."""
    taken: dict = {}
    named, clashing = [], []
    for document in documents:
        output = str(Path(document).with_suffix(extension))
        if output in taken:
            clashing.append((document, output, taken[output]))
        else:
            taken[output] = document
            named.append((document, output))
    return named, clashing


def fingerprint(settings: Optional[bytes], options: dict) -> str:
    """Identifies what a conversion depends on besides the document."""
    h = hashlib.sha256()
    h.update(b"-" if settings is None else b"+" + settings)
    h.update(json.dumps(options, sort_keys=True).encode())
    h.update(boxlift.__version__.encode())
    return h.hexdigest()[:16]


def read_manifest(path: Path) -> dict:
    """The last record of each document; a line cut short by a crash is
    passed over."""
    last = {}
    if not path.exists():
        return last
    with open(path, encoding="utf-8") as file:
        for line in file:
            try:
                record = json.loads(line)
                last[record["document"]] = record
            except (ValueError, KeyError, TypeError):
                continue
    return last


def ends_with_newline(path: Path) -> bool:
    with open(path, "rb") as file:
        file.seek(-1, os.SEEK_END)
        return file.read(1) == b"\n"


def still_good(record: Optional[dict], stat: os.stat_result, settings: str, output_root: Path,
               retry_failed: bool) -> bool:
    if record is None or record.get("settings") != settings:
        return False
    if record.get("size") != stat.st_size or record.get("mtime_ns") != stat.st_mtime_ns:
        return False
    if record.get("outcome") == "failed":
        return not retry_failed
    return record.get("output") is not None and Path(output_root, record["output"]).exists()


# ------------------------------------------------------------------ progress

class Progress:
    """Documents done, failed, the rate and the time left: one line rewritten
    on a terminal, else a line every `every` documents."""

    def __init__(self, total: int, every: int, stream=sys.stderr):
        self.total, self.every, self.stream = total, every, stream
        self.terminal = stream.isatty()
        self.done = self.failed = 0
        self.started = time.monotonic()
        self.shown = 0.0

    def restart(self) -> None:
        """Counts the rate from now: the cluster is up."""
        self.started = time.monotonic()

    def line(self) -> str:
        elapsed = max(time.monotonic() - self.started, 1e-9)
        rate = self.done / elapsed
        left = (self.total - self.done) / rate if rate > 0 else float("inf")
        left_text = "?" if left == float("inf") else f"{int(left) // 60}:{int(left) % 60:02d}"
        return (f"{self.done}/{self.total} documents, {self.failed} failed, {rate:.0f} per second, "
                f"{left_text} left")

    def add(self, failed: bool) -> None:
        self.done += 1
        self.failed += failed
        now = time.monotonic()
        if self.terminal:
            if now - self.shown > 0.2 or self.done == self.total:
                self.stream.write("\r\033[K" + self.line())
                self.stream.flush()
                self.shown = now
        elif self.done % self.every == 0:
            print(self.line(), file=self.stream, flush=True)

    def close(self) -> None:
        if self.terminal and self.done:
            self.stream.write("\n")
            self.stream.flush()


# ------------------------------------------------------------------ the run

def parse_arguments(argv: Optional[list]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="boxlift-batch", description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n\n".join(__doc__.split("\n\n")[2:]))
    parser.add_argument("paths", nargs="+", metavar="SRC... OUT", help="documents, folders or globs, then OUT")
    parser.add_argument("--workers", type=int, default=max(1, os.cpu_count() or 1),
                        help="worker processes of the local cluster (default: one per core)")
    parser.add_argument("--scheduler", metavar="ADDRESS",
                        help="a running cluster's scheduler (tcp://host:8786) instead of a local cluster")
    parser.add_argument("--to", default="html", choices=sorted(EXTENSIONS), help="output format (default html)")
    parser.add_argument("--settings", metavar="FILE", help="a settings file (read once, shipped to the workers)")
    parser.add_argument("--from", dest="encoding", help="auto, cp866, cp437 or utf-8")
    parser.add_argument("--rows", help="auto, drawn or lines")
    parser.add_argument("--borders", help="box, ascii, spaces or all")
    parser.add_argument("--controls", help="show, drop or keep")
    parser.add_argument("--table", type=int, help="only the N-th table of each document")
    parser.add_argument("--page", action="store_true", help="HTML as a whole page")
    parser.add_argument("--spans", help="CSV: empty or repeat")
    parser.add_argument("--csv-formulas", help="CSV: keep or quote")
    parser.add_argument("--bom", action="store_true", help="CSV: a UTF-8 byte-order mark first")
    parser.add_argument("--no-limits", action="store_true", help="lift the capacities of CP866 and CP437 sources")
    parser.add_argument("--manifest", metavar="FILE", help=f"the manifest (default OUT/{MANIFEST})")
    parser.add_argument("--retry-failed", action="store_true", help="convert again documents that failed before")
    parser.add_argument("--chunk", type=int, default=0, help="documents per task (default: chosen by the count)")
    parser.add_argument("--log-every", type=int, default=1000, metavar="N",
                        help="off a terminal, a progress line every N documents (default 1000)")
    arguments = parser.parse_args(argv)
    if len(arguments.paths) < 2:
        parser.error("give the documents (or a folder) and then OUT")
    if arguments.workers < 1 or arguments.chunk < 0 or arguments.log_every < 1:
        parser.error("--workers and --log-every take a number from 1, --chunk from 0")
    return arguments


def conversion_options(arguments: argparse.Namespace) -> dict:
    options = {"to": arguments.to}
    for name in ("encoding", "rows", "borders", "controls", "table", "spans", "csv_formulas"):
        if getattr(arguments, name) is not None:
            options[name] = getattr(arguments, name)
    for name in ("page", "bom", "no_limits"):
        if getattr(arguments, name):
            options[name] = True
    return options


def start_cluster(arguments: argparse.Namespace):
    from distributed import Client, LocalCluster  # noqa: PLC0415 (Dask is needed for the batch alone)

    if arguments.scheduler:
        return Client(arguments.scheduler), None
    # Ctrl-C at a terminal reaches the whole process group; the batch alone
    # answers it, stopping the workers. A worker process started while
    # SIGINT is ignored keeps ignoring it (so the start itself ignores it).
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        cluster = LocalCluster(n_workers=arguments.workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0", silence_logs=40)
    finally:
        signal.signal(signal.SIGINT, previous)
    return Client(cluster), cluster


def run(argv: Optional[list] = None) -> int:
    arguments = parse_arguments(argv)
    *sources, out = arguments.paths
    output_root = Path(out).resolve()
    options = conversion_options(arguments)
    settings = None
    if arguments.settings:
        try:
            settings = Path(arguments.settings).read_bytes()
        except OSError as error:
            print(f"boxlift-batch: cannot read the settings file {arguments.settings}: {error.strerror}",
                  file=sys.stderr)
            return 4
    try:
        boxlift.options_words(**options)
    except (boxlift.Error, TypeError) as error:
        print(f"boxlift-batch: {error}", file=sys.stderr)
        return 2

    try:
        root, documents = find_documents(sources, output_root)
    except SystemExit as refused:  # a source that is not there, or OUT among them
        print(refused, file=sys.stderr)
        return 2
    manifest_path = Path(arguments.manifest) if arguments.manifest else output_root / MANIFEST
    output_root.mkdir(parents=True, exist_ok=True)
    settings_id = fingerprint(settings, options)
    job = Job(str(root), str(output_root), settings, options, EXTENSIONS[arguments.to])
    named, clashing = output_names(documents, job.extension)
    before = read_manifest(manifest_path)

    todo, unchanged, failed_before, identity = [], 0, 0, {}
    for document, output in named:
        try:
            stat = os.stat(Path(root, document))
        except OSError:
            continue
        identity[document] = {"size": stat.st_size, "mtime_ns": stat.st_mtime_ns, "settings": settings_id}
        record = before.get(document)
        if still_good(record, stat, settings_id, output_root, arguments.retry_failed):
            if record.get("outcome") == "failed":
                failed_before += 1
            else:
                unchanged += 1
        else:
            todo.append((document, output))

    if todo and not have_distributed():
        print("boxlift-batch: Dask's distributed is not installed (Debian: apt-get install python3-distributed)",
              file=sys.stderr)
        return 2
    started = time.monotonic()
    progress = Progress(len(todo) + len(clashing), arguments.log_every)
    counts = {"converted": 0, "failed": 0}
    converted_bytes = 0
    interrupted = False
    with open(manifest_path, "a", encoding="utf-8") as manifest:
        if manifest.tell() > 0 and not ends_with_newline(manifest_path):
            manifest.write("\n")  # a line cut short stays alone, and is passed over
        def record(entry: dict) -> None:
            nonlocal converted_bytes
            entry.update(identity.get(entry["document"], {}))
            manifest.write(json.dumps(entry, ensure_ascii=False) + "\n")
            counts[entry["outcome"]] += 1
            converted_bytes += entry.get("bytes", 0)
            progress.add(entry["outcome"] == "failed")

        for document, output, owner in clashing:
            record({"document": document, "output": None, "outcome": "failed", "code": None,
                    "reason": f"its output {output} is {owner}'s", "warnings": [], "bytes": 0, "seconds": 0})
        if todo:
            interrupted = convert_on_cluster(arguments, job, todo, record, manifest, progress.restart)
    progress.close()

    seconds = time.monotonic() - started
    rate = (counts["converted"] + counts["failed"]) / seconds if seconds > 0 else 0
    starting = progress.started - started
    summary = (f"{counts['converted']} converted, {counts['failed']} failed, {unchanged} unchanged"
               + (f", {failed_before} failed before (--retry-failed tries them again)" if failed_before else "")
               + f"; {converted_bytes} bytes written in {seconds:.1f} s ({rate:.0f} documents per second"
               + (f", {starting:.1f} s of them starting the cluster" if todo else "")
               + f"); manifest {manifest_path}")
    print(("interrupted: " if interrupted else "") + summary, file=sys.stderr)
    if interrupted:
        return 130
    return 1 if counts["failed"] else 0


def chunks(todo: list, size: int) -> Iterable[list]:
    for at in range(0, len(todo), size):
        yield todo[at:at + size]


def have_distributed() -> bool:
    try:
        importlib.import_module("distributed")
    except ImportError:
        return False
    return True


def stop_on_signal(number, frame):
    """SIGTERM ends a batch as Ctrl-C does."""
    raise KeyboardInterrupt


def convert_on_cluster(arguments, job: Job, todo: list, record, manifest, ready) -> bool:
    """Converts `todo` on the cluster, recording each document as its task
    ends and calling `ready` once the cluster is up; returns whether Ctrl-C
    stopped it."""
    from distributed import as_completed  # noqa: PLC0415

    client, cluster = start_cluster(arguments)
    ready()
    workers = max(1, len(client.scheduler_info().get("workers", {})) or arguments.workers)
    # Enough tasks for every worker to stay busy, few enough that the
    # scheduler's cost per task stays small beside the conversions.
    size = arguments.chunk or max(1, min(64, len(todo) // (workers * 8)))
    pending = {}
    interrupted = False
    previous = signal.signal(signal.SIGTERM, stop_on_signal)
    try:
        for part in chunks(todo, size):
            pending[client.submit(convert_chunk, job, part, pure=False)] = part
        for future in as_completed(list(pending)):
            part = pending.pop(future)
            try:
                entries = future.result()
            except Exception as error:  # a task lost with its workers, or a fault of the worker
                entries = [{"document": d, "output": None, "outcome": "failed", "code": None,
                            "reason": f"the task failed: {type(error).__name__}: {error}", "warnings": [],
                            "bytes": 0, "seconds": 0} for d, _ in part]
            for entry in entries:
                record(entry)
            manifest.flush()
    except KeyboardInterrupt:
        interrupted = True
    finally:
        signal.signal(signal.SIGTERM, previous)
        for future in pending:
            future.cancel()
        client.close()
        if cluster is not None:
            cluster.close()
        # A worker killed or a task cut off leaves at most a temporary file,
        # never a partial output; with every task over, none is in use.
        for temporary in temporaries(Path(job.output_root), (output for _, output in todo)):
            temporary.unlink(missing_ok=True)
    return interrupted


def main(argv: Optional[list] = None) -> None:
    sys.exit(run(argv))


if __name__ == "__main__":
    main()
