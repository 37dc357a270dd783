"""transcode over a Dask LocalCluster, local processes and a plain executor:
outputs byte-identical to the tool's batch, a report of every file,
failures that stop nothing, workers killed in the middle of a file and
outputs still whole, and re-runs that skip what is done."""

import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import threading
import time

import pytest

import quorvel
from conftest import DATA_DIR

SOX = shutil.which("sox")
# The temporary name an output is written under: ".NAME.XXXXXX".
TEMPORARY = re.compile(r"\..+\.[A-Za-z0-9]{6}$")


def sox(*args):
    subprocess.run([SOX, *map(str, args)], check=True, capture_output=True)


@pytest.fixture(scope="module")
def archive(tmp_path_factory):
    """Inputs of mixed rates and formats, two long ones (long enough to be
    caught in the middle), a missing one and a corrupt one."""
    if SOX is None:
        pytest.skip("sox makes the inputs in other formats")
    folder = tmp_path_factory.mktemp("archive")
    speech = DATA_DIR / "speech_44100.wav"
    shutil.copy(DATA_DIR / "speech_8000.wav", folder / "plain.wav")
    sox(speech, "-r", "22050", "-c", "2", folder / "stereo.flac")
    sox(speech, "-r", "16000", "-b", "24", folder / "deep.aiff")
    sox("-v", "2", speech, "-e", "floating-point", "-b", "32", folder / "loud.wav")
    sox(speech, "-r", "8000", "-t", "raw", "-e", "signed", "-b", "16", folder / "bare.s16")
    for name in ("long_a", "long_b"):
        sox(DATA_DIR / "speech_8000.wav", folder / f"{name}.wav", "repeat", "150")
    (folder / "corrupt.wav").write_bytes(b"RIFF\x10\x00\x00\x00WAVEjunk" + bytes(64))
    names = ["plain.wav", "stereo.flac", "deep.aiff", "loud.wav", "bare.s16", "long_a.wav",
             "long_b.wav", "missing.wav", "corrupt.wav"]  # fmt: skip
    return [str(folder / name) for name in names]


def batch(tool, command, inputs, folder):
    """The tool's batch form: folder's files by name, and its stderr lines."""
    os.makedirs(folder, exist_ok=True)
    result = subprocess.run(
        [tool.path, command, "-q", "-j", "2", "--output-dir", str(folder), *inputs],
        capture_output=True, text=True,
    )  # fmt: skip
    return {p.name: p.read_bytes() for p in folder.iterdir()}, result.stderr.splitlines()


def files_in(folder):
    return {p.name: p.read_bytes() for p in folder.iterdir()}


def check_against_the_tool(report, folder, expected, tool_lines):
    assert files_in(folder) == expected
    by_name = {os.path.basename(f.input): f for f in report.files}
    assert by_name["missing.wav"].status == "failed"
    assert by_name["corrupt.wav"].status == "failed"
    for name in ("missing.wav", "corrupt.wav"):
        assert by_name[name].message in tool_lines
        assert not os.path.exists(by_name[name].output)
    assert by_name["loud.wav"].status == "warned"
    assert "clipped to 16 bits" in by_name["loud.wav"].warnings[0]
    assert {f.status for n, f in by_name.items() if n not in ("missing.wav", "corrupt.wav",
            "loud.wav")} == {"done"}  # fmt: skip


@pytest.fixture(scope="module")
def reference(archive, tool_path, tmp_path_factory):
    """The tool's encode and decode --output-dir of the archive."""
    tool = type("Tool", (), {"path": tool_path})
    base = tmp_path_factory.mktemp("reference")
    encoded, encode_lines = batch(tool, "encode", archive, base / "encoded")
    coded = [str(base / "encoded" / name) for name in sorted(encoded)]
    decoded, _ = batch(tool, "decode", coded, base / "decoded")
    return encoded, encode_lines, coded, decoded


@pytest.fixture(scope="module")
def tool_path():
    path = os.environ.get("QUORVEL_TOOL")
    if not path:
        pytest.skip("QUORVEL_TOOL names no built quorvel tool")
    return path


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    import logging

    with distributed.LocalCluster(
        n_workers=3, threads_per_worker=1, processes=True, dashboard_address=None,
        silence_logs=logging.CRITICAL,
    ) as local, distributed.Client(local) as client:  # fmt: skip
        yield client


def kill_mid_file(pids, folder, stop):
    """Kills with SIGKILL the first of `pids` (a callable) seen writing a
    temporary output in `folder`; returns the name of that file."""
    while not stop.is_set():
        for pid in pids():
            try:
                fds = os.listdir(f"/proc/{pid}/fd")
            except OSError:
                continue
            for fd in fds:
                try:
                    target = os.readlink(f"/proc/{pid}/fd/{fd}")
                except OSError:
                    continue
                if os.path.dirname(target) == str(folder) and TEMPORARY.search(target):
                    os.kill(pid, signal.SIGKILL)
                    return os.path.basename(target)
        time.sleep(0.002)
    return None


def transcode_killing_one(folder, pids, **kwargs):
    """transcode with a worker killed mid-file: the report and the file."""
    stop = threading.Event()
    killed = []
    killer = threading.Thread(target=lambda: killed.append(kill_mid_file(pids, folder, stop)))
    killer.start()
    try:
        report = kwargs.pop("run")(folder, **kwargs)
    finally:
        stop.set()
        killer.join()
    return report, killed[0]


def test_dask_cluster(cluster, archive, reference, tmp_path):
    encoded, encode_lines, coded, decoded = reference
    out = tmp_path / "encoded"

    def worker_pids():
        return list(cluster.run(os.getpid).values())

    def run(folder, **kwargs):
        return quorvel.transcode(archive, folder, client=cluster, progress=False, **kwargs)

    # A worker dies in the middle of a file: its task runs again on another,
    # and every output is whole and the tool's.
    report, killed = transcode_killing_one(out, worker_pids, run=run)
    assert killed is not None, "no worker was seen writing a file"
    check_against_the_tool(report, out, encoded, encode_lines)
    assert report.seconds > 2 * 20 * 60

    # A re-run codes only what is not complete.
    (out / "plain.qvl").unlink()
    again = quorvel.transcode(archive, out, client=cluster, progress=False)
    statuses = {os.path.basename(f.input): f.status for f in again.files}
    assert statuses["plain.wav"] == "done"
    assert statuses["missing.wav"] == statuses["corrupt.wav"] == "failed"
    assert sorted(s for n, s in statuses.items() if n not in ("plain.wav", "missing.wav",
                  "corrupt.wav")) == ["skipped"] * 6  # fmt: skip
    assert files_in(out) == encoded

    # Decoding the tool's coded files gives the tool's decoded files.
    back = quorvel.transcode(coded, tmp_path / "decoded", decode=True, client=cluster,
                             progress=False)  # fmt: skip
    assert back.ok and len(back.done) == len(coded)
    assert files_in(tmp_path / "decoded") == decoded


def test_local_processes(archive, reference, tmp_path):
    """Without a client: local processes, one killed mid-file."""
    psutil = pytest.importorskip("psutil")
    encoded, encode_lines, _, _ = reference
    out = tmp_path / "encoded"

    def children():
        return [p.pid for p in psutil.Process().children(recursive=True)]

    def run(folder, **kwargs):
        return quorvel.transcode(archive, folder, progress=False, **kwargs)

    report, killed = transcode_killing_one(out, children, run=run)
    assert killed is not None, "no process was seen writing a file"
    check_against_the_tool(report, out, encoded, encode_lines)


def test_any_executor_and_the_report(archive, reference, tmp_path, capsys):
    encoded, encode_lines, _, _ = reference
    with concurrent.futures.ThreadPoolExecutor(4) as executor:
        report = quorvel.transcode(archive, tmp_path / "made" / "here", client=executor)
    check_against_the_tool(report, tmp_path / "made" / "here", encoded, encode_lines)
    text = str(report)
    assert text.startswith("9 files: 7 done (1 with warnings), 0 skipped, 2 failed")
    assert "failed  " + archive[7] + ": quorvel: " + archive[7] + ": cannot open" in text
    assert not capsys.readouterr().err  # no bar when stderr is not a terminal


def test_nothing_to_do(tmp_path):
    report = quorvel.transcode([], tmp_path / "none", progress=False)
    assert report.files == [] and report.ok and (tmp_path / "none").is_dir()


def test_two_inputs_for_one_output_and_a_lone_path_are_refused(tmp_path):
    with pytest.raises(ValueError, match="would both be written to"):
        quorvel.transcode(["a/x.wav", "b/x.flac"], tmp_path, progress=False)
    with pytest.raises(TypeError, match="iterable of paths, not one path"):
        quorvel.transcode(str(tmp_path / "x.wav"), tmp_path, progress=False)
    assert quorvel.output_path("out", "dir/name.v1.wav") == os.path.join("out", "name.v1.qvl")
    assert quorvel.output_path("out", ".hidden", decode=True) == os.path.join("out", ".hidden.wav")
