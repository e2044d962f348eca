"""boxlift.batch on a local Dask cluster: a worker killed mid-run and a
Ctrl-C leave every output whole or absent and no temporary file; the
manifest records every document once; a second run converts only what is
new, changed, or converted with other settings."""

import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

distributed = pytest.importorskip("distributed")
psutil = pytest.importorskip("psutil")

import boxlift  # noqa: E402
from boxlift import batch  # noqa: E402
from conftest import FIXTURES  # noqa: E402

GRID = "+---+---+\n| a | b |\n+---+---+\n| 1 | 2 |\n+---+---+\n"
DOS = (FIXTURES / "russian" / "source.txt").read_bytes()


@pytest.fixture(scope="module")
def scheduler():
    """A running cluster for the runs that need no worker of their own: the
    batch's --scheduler."""
    os.environ["PYTHONPATH"] = package_path()
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  silence_logs=40) as cluster:
        yield cluster.scheduler_address


def package_path() -> str:
    return os.pathsep.join([str(Path(boxlift.__file__).parent.parent), os.environ.get("PYTHONPATH", "")])


def make_tree(root: Path, count: int) -> dict:
    """`count` small documents in nested folders, UTF-8 and CP866 mixed, and
    one without a table; returns their bytes by relative path."""
    documents = {}
    for n in range(count):
        name = f"part{n % 4}/sub{n % 3}/doc{n:04d}.txt"
        if n % 5 == 0:
            documents[name] = DOS.replace(b"\xe2\xa5\xaa", str(n).encode())  # a CP866 document, one word changed
        else:
            documents[name] = (f"┌────┬──────┐\n│ id │ name │\n├────┼──────┤\n│ {n:<3}│ Zoë  │\n"
                               f"└────┴──────┘\n").encode()
    documents["part0/empty-of-tables.txt"] = b"no table here\n"
    for name, data in documents.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_bytes(data)
    return documents


def start(source: Path, out: Path, *args, pause: float = 0.0) -> subprocess.Popen:
    env = {**os.environ, "BOXLIFT_BATCH_PAUSE": str(pause), "PYTHONPATH": package_path()}
    return subprocess.Popen([sys.executable, "-m", "boxlift.batch", *map(str, args), str(source), str(out)],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                            start_new_session=True)


def finish(process: subprocess.Popen) -> tuple[int, str]:
    """The exit code and the summary, the last line the batch prints."""
    _, err = process.communicate(timeout=120)
    lines = err.decode().strip().splitlines()
    return process.returncode, lines[-1] if lines else ""


def manifest(out: Path) -> list:
    path = out / batch.MANIFEST
    return [json.loads(line) for line in path.read_text().splitlines()] if path.exists() else []


def wait_for_records(process: subprocess.Popen, out: Path, count: int) -> None:
    deadline = time.monotonic() + 60
    while len(manifest(out)) < count:
        assert process.poll() is None, "the batch ended before it could be stopped"
        assert time.monotonic() < deadline
        time.sleep(0.02)


def check_outputs(out: Path, documents: dict, **options) -> None:
    """Every output present and whole (the library's bytes), none for the
    document that failed, and no temporary file anywhere."""
    for name, data in documents.items():
        output = out / Path(name).with_suffix(".html")
        if name.endswith("empty-of-tables.txt"):
            assert not output.exists()
        else:
            assert output.read_bytes() == boxlift.convert(data, **options).data, name
    assert [p for p in out.rglob("*") if batch.TEMPORARY in p.name] == []


def test_killed_worker_then_resume(tmp_path, scheduler):
    source, out = tmp_path / "src", tmp_path / "out"
    documents = make_tree(source, 300)
    process = start(source, out, "--workers", 2, "--chunk", 4, pause=0.01)
    wait_for_records(process, out, 40)
    workers = [p for p in psutil.Process(process.pid).children(recursive=True)
               if "spawn_main" in " ".join(p.cmdline())]
    assert len(workers) == 2
    workers[0].kill()
    code, err = finish(process)
    assert code == 1, err  # the document without a table failed; the batch went on
    records = manifest(out)
    assert sorted(r["document"] for r in records) == sorted(documents)
    failed = [r for r in records if r["outcome"] == "failed"]
    assert [(r["document"], r["code"], r["output"] is None or not (out / r["output"]).exists()) for r in failed] == [
        ("part0/empty-of-tables.txt", 8, True)]
    assert all(r["bytes"] == (out / r["output"]).stat().st_size for r in records if r["outcome"] == "converted")
    check_outputs(out, documents)

    # Nothing new: nothing converted, nothing recorded.
    code, err = finish(start(source, out))
    assert code == 0 and err.startswith("0 converted, 0 failed, 300 unchanged, 1 failed before"), err
    assert len(manifest(out)) == len(records)

    # A changed document, a new one, a lost output and the failure retried.
    changed = "part1/sub1/doc0001.txt"
    documents[changed] = documents[changed].replace(b"Zo", b"Jo")
    (source / changed).write_bytes(documents[changed])
    os.utime(source / changed, ns=(0, 0))  # changed whatever the clock's grain
    documents["new/doc.txt"] = documents["part2/sub2/doc0002.txt"]
    (source / "new").mkdir()
    (source / "new/doc.txt").write_bytes(documents["new/doc.txt"])
    (out / "part3/sub0/doc0003.html").unlink()
    code, err = finish(start(source, out, "--scheduler", scheduler, "--retry-failed"))
    assert code == 1 and err.startswith("3 converted, 1 failed, 298 unchanged"), err
    assert sorted(r["document"] for r in manifest(out)[len(records):]) == sorted(
        [changed, "new/doc.txt", "part3/sub0/doc0003.txt", "part0/empty-of-tables.txt"])
    check_outputs(out, documents)


def test_interrupt_leaves_whole_outputs_and_resumes(tmp_path, scheduler):
    source, out = tmp_path / "src", tmp_path / "out"
    documents = make_tree(source, 120)
    process = start(source, out, "--workers", 2, "--chunk", 2, "--to", "html", pause=0.02)
    wait_for_records(process, out, 10)
    os.killpg(process.pid, signal.SIGINT)  # as Ctrl-C at a terminal: the batch and its workers
    _, err = process.communicate(timeout=120)
    code, err = process.returncode, err.decode()
    assert code == 130 and err.strip().splitlines()[-1].startswith("interrupted: ") and "Traceback" not in err, err
    done = {r["document"] for r in manifest(out)}
    assert 10 <= len(done) < len(documents)
    # Recorded documents have their outputs; a task that was running may
    # have written more, whole, for the next run to convert again.
    written = {name for name in documents if (out / Path(name).with_suffix(".html")).exists()}
    assert {name for name in done if not name.endswith("empty-of-tables.txt")} <= written
    check_outputs(out, {name: documents[name] for name in done | written})

    # The next run converts the rest; other options convert the whole tree again.
    rest = set(documents) - done
    failing = len([name for name in rest if name.endswith("empty-of-tables.txt")])
    code, err = finish(start(source, out, "--scheduler", scheduler))
    assert (code, err.split(";")[0].split(", ")[:3]) == (
        failing, [f"{len(rest) - failing} converted", f"{failing} failed", f"{len(done) - 1 + failing} unchanged"]), err
    check_outputs(out, documents)
    koi = FIXTURES / "russian" / "koi.ini"
    code, err = finish(start(source, out, "--scheduler", scheduler, "--settings", koi))
    assert err.startswith(f"{len(documents) - 1} converted, 1 failed, 0 unchanged"), err
    check_outputs(out, documents, settings=koi.read_bytes())


def test_sources_as_files_and_globs(tmp_path):
    source = tmp_path / "src"
    make_tree(source, 12)
    out = tmp_path / "out"
    root, documents = batch.find_documents([str(source / "part1" / "**" / "*.txt")], out)
    assert (root, documents) == (source / "part1", ["sub0/doc0009.txt", "sub1/doc0001.txt", "sub2/doc0005.txt"])
    root, documents = batch.find_documents([str(source / "part1/sub1/doc0001.txt"),
                                            str(source / "part2/sub2/doc0002.txt")], out)
    assert (root, documents) == (source, ["part1/sub1/doc0001.txt", "part2/sub2/doc0002.txt"])
    # OUT inside the tree is no part of it.
    root, documents = batch.find_documents([str(source)], source / "part0")
    assert not any(d.startswith("part0/") for d in documents) and len(documents) == 9
    with pytest.raises(SystemExit, match="OUT is the folder of the documents"):
        batch.find_documents([str(source)], source)


def test_documents_whose_outputs_clash_are_failures():
    named, clashing = batch.output_names(["a.txt", "a.text", "b.txt"], ".html")
    assert named == [("a.txt", "a.html"), ("b.txt", "b.html")]
    assert clashing == [("a.text", "a.html", "a.txt")]


def test_a_manifest_cut_short_keeps_its_whole_lines(tmp_path, scheduler):
    path = tmp_path / "m.jsonl"
    path.write_text('{"document": "a", "outcome": "converted"}\n{"document": "a", "outcome": "failed"}\n'
                    '{"document": "b", "outc')
    assert batch.read_manifest(path) == {"a": {"document": "a", "outcome": "failed"}}
    # The next run's records start on a line of their own.
    (tmp_path / "src").mkdir()
    (tmp_path / "src" / "c.txt").write_text(GRID)
    code, _ = finish(start(tmp_path / "src", tmp_path / "out", "--manifest", path, "--scheduler", scheduler))
    assert code == 0 and sorted(batch.read_manifest(path)) == ["a", "c.txt"]


def test_settings_are_part_of_what_a_conversion_depends_on():
    ids = {batch.fingerprint(s, o) for s in (None, b"Recode=1", b"Recode=2") for o in ({"to": "html"}, {"to": "csv"})}
    assert len(ids) == 6


def test_progress_in_a_log_is_a_line_every_n_documents():
    import io

    log = io.StringIO()
    progress = batch.Progress(total=5, every=2, stream=log)
    for failed in (False, True, False, False, True):
        progress.add(failed)
    progress.close()
    lines = log.getvalue().splitlines()
    assert [line.split(" per second")[0].rsplit(", ", 1)[0] for line in lines] == [
        "2/5 documents, 1 failed", "4/5 documents, 1 failed"]


def test_an_output_is_written_whole_with_the_umasks_permissions(tmp_path):
    output = tmp_path / "deep" / "a.html"
    batch.write_whole(output, b"<table>")
    assert output.read_bytes() == b"<table>"
    assert output.stat().st_mode & 0o777 == 0o666 & ~batch.UMASK
    left = output.with_name(".a.html.boxlift-x1y2z3")
    left.write_bytes(b"<ta")
    output.with_name(".b.html.boxlift-x1y2z3").write_bytes(b"<ta")
    assert batch.temporaries(tmp_path, ["deep/a.html", "deep/c.html", "elsewhere/a.html"]) == [left]
