"""An archive coded file by file over an executor: quorvel.transcode.

One task per file on a Dask distributed client, or on any executor with
submit(fn, *args) that returns futures; without one, on local processes,
each given a group of files.
The task codes its file through encode_file or decode_file, so each output
is the quorvel tool's, whole or absent, and reports instead of raising, so
that a failing file does not stop the others.
"""

import concurrent.futures
import os
import re
import sys
import time
from dataclasses import dataclass, field
from typing import List, Optional

from . import _quorvel
from ._files import CodingError, code_shared

# The statuses of a file in a TranscodeReport.
DONE = "done"
WARNED = "warned"
SKIPPED = "skipped"
FAILED = "failed"

# Tries of a file whose local worker process died (Dask retries by itself).
_LOCAL_TRIES = 3
# Files a local process codes side by side, and the most it is given at once.
_GROUP = 16
_MOST_PER_PROCESS = 64


@dataclass(frozen=True)
class FileReport:
    """What became of one input.

    status: "done"; "warned" (written, with warnings); "skipped" (the output
        was already complete: it exists and is not older than the input);
        "failed" (no output written; message says why).
    seconds: seconds of audio coded (0 when skipped or failed).
    warnings: the tool's warnings, as CodingResult.warnings.
    message: for a failed file, the tool's line ("quorvel: a.wav: ...") or
        the executor's account of the task (a worker that died too often).
    """

    input: str
    output: str
    status: str
    seconds: float = 0.0
    warnings: List[str] = field(default_factory=list)
    message: str = ""


@dataclass(frozen=True)
class TranscodeReport:
    """Every input's FileReport, in the order of the inputs."""

    files: List[FileReport]
    wall_seconds: float

    def _with(self, *statuses):
        return [f for f in self.files if f.status in statuses]

    @property
    def done(self) -> List[FileReport]:
        """The files written, with or without warnings."""
        return self._with(DONE, WARNED)

    @property
    def warned(self) -> List[FileReport]:
        return self._with(WARNED)

    @property
    def skipped(self) -> List[FileReport]:
        return self._with(SKIPPED)

    @property
    def failed(self) -> List[FileReport]:
        return self._with(FAILED)

    @property
    def ok(self) -> bool:
        """True when no file failed."""
        return not self.failed

    @property
    def seconds(self) -> float:
        """Seconds of audio coded in this run."""
        return sum(f.seconds for f in self.files)

    def __str__(self) -> str:
        lines = [
            f"{len(self.files)} files: {len(self.done)} done ({len(self.warned)} with warnings), "
            f"{len(self.skipped)} skipped, {len(self.failed)} failed; "
            f"{self.seconds:.1f} s of audio in {self.wall_seconds:.1f} s"
        ]
        for f in self.files:
            if f.status == FAILED:
                lines.append(f"failed  {f.input}: {f.message}")
            for warning in f.warnings:
                lines.append(f"warned  {f.input}: {warning}")
        return "\n".join(lines)


def output_path(output_dir, src, decode=False) -> str:
    """Where transcode writes src: output_dir/NAME.qvl, or NAME.wav when
    decoding, NAME being src's file name without its last extension (as
    the tool's --output-dir names it)."""
    name = os.path.basename(os.fsdecode(src))
    stem, dot, _ = name.rpartition(".")
    if dot and stem:
        name = stem
    return os.path.join(os.fsdecode(output_dir), name + (".wav" if decode else ".qvl"))


def _complete(src, dst) -> bool:
    """An output is written only by a rename once whole, so one that exists
    and is not older than its input is complete."""
    try:
        return os.stat(dst).st_mtime_ns >= os.stat(src).st_mtime_ns
    except OSError:
        return False


def _dask_worker():
    """The Dask worker running this task, or None."""
    distributed = sys.modules.get("distributed")
    if distributed is None:
        return None
    try:
        return distributed.get_worker()
    except ValueError:
        return None


def code_one(src: str, dst: str, decode: bool, threads: int = 0) -> FileReport:
    """The task: one file coded or failed, never raising for it.

    On a Dask worker the file goes to the worker process's shared coder,
    one coding thread per worker thread: the task waits until the coder
    has room (16 files per thread being coded and 4 waiting), then leaves
    the worker's thread pool (secede) so that the worker starts the next
    file, and up to 16 files per thread are coded side by side. A task run again after its worker died codes its file
    again, over an output that may have been completed meanwhile: the same
    bytes, renamed into place once more.
    """
    worker = _dask_worker()
    if worker is not None:
        import distributed

        state = getattr(worker, "state", worker)  # where newer Dask keeps it
        threads = state.nthreads
        _quorvel._wait_for_shared_room(threads)
        # The task ends outside the pool (no rejoin, which would wait for a
        # thread of the pool while the pool's threads wait for room).
        distributed.secede()
    try:
        if threads:
            result = code_shared(src, dst, decode, threads)
        else:
            from ._files import decode_file, encode_file

            result = decode_file(src, dst) if decode else encode_file(src, dst)
    except CodingError as error:
        return FileReport(src, dst, FAILED, message=str(error))
    except Exception as error:  # noqa: BLE001 - reported, not lost
        return FileReport(src, dst, FAILED, message=f"{type(error).__name__}: {error}")
    status = WARNED if result.warnings else DONE
    return FileReport(src, dst, status, result.seconds, list(result.warnings))


def code_group(tasks) -> List[FileReport]:
    """A local process's share: its files on one coding thread, up to 16
    side by side."""
    from concurrent.futures import ThreadPoolExecutor

    with ThreadPoolExecutor(min(len(tasks), _GROUP)) as pool:
        return list(pool.map(lambda task: code_one(*task, threads=1), tasks))


# A temporary output left by a worker that died mid-file: ".NAME.XXXXXX"
# beside the output NAME.
def _remove_leftovers(dst):
    folder, name = os.path.split(dst)
    pattern = re.compile(r"\." + re.escape(name) + r"\.[A-Za-z0-9]{6}")
    try:
        entries = os.listdir(folder or ".")
    except OSError:
        return
    for entry in entries:
        if pattern.fullmatch(entry):
            try:
                os.unlink(os.path.join(folder, entry))
            except OSError:
                pass


class _Progress:
    """Files finished of all: a widget in a notebook, a line on a terminal's
    stderr, nothing elsewhere."""

    def __init__(self, total, enabled):
        self.total = total
        self.count = 0
        self.failed = 0
        self.started = time.monotonic()
        self.widget = None
        self.stream = None
        if not enabled or total == 0:
            return
        if _in_notebook():
            try:
                import ipywidgets
                from IPython.display import display

                self.widget = ipywidgets.IntProgress(
                    value=0, min=0, max=total, description="transcode"
                )
                self.label = ipywidgets.Label()
                display(ipywidgets.HBox([self.widget, self.label]))
                return
            except ImportError:
                pass
            self.stream = sys.stdout  # a notebook shows it as the cell's output
        elif sys.stderr.isatty():
            self.stream = sys.stderr
        self.show()

    def text(self):
        elapsed = time.monotonic() - self.started
        failed = f", {self.failed} failed" if self.failed else ""
        return f"{self.count}/{self.total} files{failed}, {elapsed:.0f} s"

    def show(self):
        if self.widget is not None:
            self.widget.value = self.count
            self.label.value = self.text()
        elif self.stream is not None:
            width = 30
            filled = width * self.count // self.total
            bar = "#" * filled + "." * (width - filled)
            self.stream.write(f"\rtranscode [{bar}] {self.text()}")
            self.stream.flush()

    def advance(self, report):
        self.count += 1
        self.failed += report.status == FAILED
        self.show()

    def close(self):
        if self.stream is not None:
            self.stream.write("\n")
            self.stream.flush()


def _in_notebook():
    shell = sys.modules.get("IPython")
    if shell is None:
        return False
    ipython = shell.get_ipython()
    return ipython is not None and type(ipython).__name__ == "ZMQInteractiveShell"


def _dask_client(client):
    """True for a distributed.Client, whose submit takes pure=False."""
    module = type(client).__module__ or ""
    return module.split(".")[0] == "distributed"


def _completed(futures):
    """The futures as they finish, whatever executor made them."""
    if futures and all(isinstance(f, concurrent.futures.Future) for f in futures):
        yield from concurrent.futures.as_completed(futures)
        return
    try:
        import distributed

        if all(isinstance(f, distributed.Future) for f in futures):
            yield from distributed.as_completed(futures)
            return
    except ImportError:
        pass
    pending = list(futures)
    while pending:
        finished = [f for f in pending if f.done()]
        pending = [f for f in pending if not f.done()]
        yield from finished
        if not finished:
            time.sleep(0.05)


def _failure_of(task, error):
    src, dst, _ = task
    return FileReport(src, dst, FAILED, message=f"{type(error).__name__}: {error}")


def _run_on(client, tasks, progress, reports):
    """Every task on the client; a task whose future fails (Dask gave up
    after its workers died) is reported as failed."""
    if _dask_client(client):
        # One message to the scheduler for all the tasks.
        submitted = client.map(code_one, *zip(*tasks), pure=False)
    else:
        submitted = [client.submit(code_one, *task) for task in tasks]
    futures = {future: index for index, future in enumerate(submitted)}
    for future in _completed(list(futures)):
        index = futures[future]
        try:
            report = future.result()
        except Exception as error:  # noqa: BLE001 - the file fails, the rest go on
            report = _failure_of(tasks[index], error)
        reports[index] = report
        progress.advance(report)


def _run_locally(tasks, progress, reports):
    """On local processes, one per core, each given its files in groups;
    a process that dies breaks the pool, so the groups not finished go to
    a new pool, each at most _LOCAL_TRIES times."""
    from concurrent.futures.process import BrokenProcessPool

    workers = _local_workers()
    size = max(1, min(_MOST_PER_PROCESS, -(-len(tasks) // workers)))
    groups = [list(range(i, min(i + size, len(tasks)))) for i in range(0, len(tasks), size)]
    tries = [0] * len(groups)
    pending = list(range(len(groups)))
    while pending:
        retry = []
        with concurrent.futures.ProcessPoolExecutor(min(workers, len(pending))) as pool:
            futures = {pool.submit(code_group, [tasks[i] for i in groups[g]]): g for g in pending}
            for future in concurrent.futures.as_completed(futures):
                g = futures[future]
                try:
                    done = future.result()
                except BrokenProcessPool as error:
                    tries[g] += 1
                    if tries[g] < _LOCAL_TRIES:
                        retry.append(g)
                        continue
                    done = [_failure_of(tasks[i], error) for i in groups[g]]
                except Exception as error:  # noqa: BLE001
                    done = [_failure_of(tasks[i], error) for i in groups[g]]
                for index, report in zip(groups[g], done):
                    reports[index] = report
                    progress.advance(report)
        pending = sorted(retry)


def _local_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def transcode(inputs, output_dir, *, decode=False, client=None, progress=True) -> TranscodeReport:
    """Encode (or decode) many files into one folder, one task per file.

    inputs: paths of the files, as encode_file (or decode_file) takes them.
    output_dir: the folder the outputs go to, made when missing; each input
        is written as NAME.qvl (NAME.wav when decoding), NAME being its
        file name without the last extension: what ``quorvel encode
        --output-dir`` (``decode``) writes, byte for byte.
    decode: decode coded files instead of encoding audio.
    client: a Dask distributed Client, or any executor whose
        submit(fn, *args) returns futures (concurrent.futures executors
        among them); None runs the files on local processes, one per core
        this process may use.
        Its workers must import quorvel and see the inputs and output_dir
        under the same paths.
    progress: a progress bar of files done: a widget in a Jupyter notebook
        (with ipywidgets; text otherwise), a line on stderr in a terminal.

    A file that fails is reported and the others go on. An output appears
    whole or not at all: a worker killed mid-file leaves no output (Dask
    runs the task again on another worker; locally a new process takes
    it), and the temporary files the killed workers leave beside the
    outputs are removed at the end. A re-run skips every output that is
    already complete (it exists and is not older than its input).

    On a Dask worker (and on the local processes) the files are coded up
    to 16 per core side by side through the library's multi-stream calls,
    as the tool's batch codes them; other executors code each on one
    stream.

    Returns a TranscodeReport of every file. Raises ValueError before any
    work when two inputs would be written to one output, TypeError when
    inputs is a single path.
    """
    started = time.monotonic()
    if isinstance(inputs, (str, bytes, os.PathLike)):
        raise TypeError("inputs must be an iterable of paths, not one path")
    sources = [os.fsdecode(src) for src in inputs]
    folder = os.fsdecode(output_dir)
    os.makedirs(folder, exist_ok=True)
    tasks = []
    taken = {}
    for src in sources:
        dst = output_path(folder, src, decode)
        if dst in taken:
            raise ValueError(f"{src} and {taken[dst]} would both be written to {dst}")
        taken[dst] = src
        tasks.append((src, dst, decode))

    # Skipped here rather than in the task, so that a task run again after
    # its worker died is not mistaken for work done before.
    reports: List[Optional[FileReport]] = [None] * len(tasks)
    for index, (src, dst, _) in enumerate(tasks):
        if _complete(src, dst):
            reports[index] = FileReport(src, dst, SKIPPED)
    todo = [index for index, report in enumerate(reports) if report is None]
    bar = _Progress(len(tasks), progress)
    bar.count = len(tasks) - len(todo)
    try:
        coded: List[Optional[FileReport]] = [None] * len(todo)
        if todo and client is None:
            _run_locally([tasks[i] for i in todo], bar, coded)
        elif todo:
            _run_on(client, [tasks[i] for i in todo], bar, coded)
        for index, report in zip(todo, coded):
            reports[index] = report
    finally:
        bar.close()
    for _, dst, _ in tasks:
        _remove_leftovers(dst)
    return TranscodeReport(reports, time.monotonic() - started)
