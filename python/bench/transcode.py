"""The same batch through quorvel.transcode (a Dask LocalCluster, and local
processes) and through `quorvel encode -j N --output-dir`, on N cores.

    PYTHONPATH=build/release/python python3 python/bench/transcode.py \\
        --tool build/release/tools/quorvel --cores 4 --files 256 --seconds 65

The process keeps to the first N cores it may use, and its children
(the tool, the cluster's scheduler and workers, the local processes) with
it. The three ways take turns, --repeat times each, into fresh folders;
the best wall time of each counts. Prints seconds of audio per second (times real time) for each,
their ratio to the tool, and the CPU time each way spent beyond the
tool's, per file: the cost of a task.
"""

import argparse
import glob
import logging
import os
import shutil
import subprocess
import sys
import tempfile
import time
import wave
from pathlib import Path

import quorvel

DATA = Path(__file__).resolve().parents[2] / "tests" / "data" / "speech_8000.wav"


def make_inputs(folder, files, seconds):
    """`files` WAV files of the bundled speech, hard links to eight sources
    of 0.5 to 1.5 times `seconds` seconds (calls are not all one length)."""
    with wave.open(str(DATA), "rb") as clip:
        params = clip.getparams()
        speech = clip.readframes(clip.getnframes())
    sources = []
    for k in range(8):
        samples = int(seconds * (0.5 + k / 7) * params.framerate)
        source = folder / f"source_{k}.wav"
        with wave.open(str(source), "wb") as out:
            out.setparams(params)
            out.writeframes((speech * (samples * 2 // len(speech) + 1))[: samples * 2])
        sources.append(source)
    paths = []
    for i in range(files):
        path = folder / f"call_{i:05d}.wav"
        os.link(sources[(i * 5) % 8], path)
        paths.append(str(path))
    return paths


def children_cpu():
    usage = os.times()
    return usage.children_user + usage.children_system + usage.user + usage.system


def timed(run, out):
    """Wall and CPU seconds of one run into a fresh folder."""
    shutil.rmtree(out, ignore_errors=True)
    out.mkdir()
    cpu = run.cpu()
    start = time.perf_counter()
    run(out)
    return time.perf_counter() - start, run.cpu() - cpu


class Tool:
    def __init__(self, tool, cores, inputs):
        self.command = [tool, "encode", "-q", "-j", str(cores), "--output-dir"]
        self.inputs = inputs

    def __call__(self, out):
        subprocess.run(self.command + [str(out)] + self.inputs, check=True)

    def cpu(self):
        return children_cpu()


class Cluster:
    def __init__(self, client, inputs, pids):
        self.client = client
        self.inputs = inputs
        self.pids = pids

    def __call__(self, out):
        report = quorvel.transcode(self.inputs, out, client=self.client, progress=False)
        assert report.ok, str(report)

    def cpu(self):
        import psutil

        total = children_cpu()
        for pid in self.pids:
            times = psutil.Process(pid).cpu_times()
            total += times.user + times.system
        return total


class Local:
    def __init__(self, inputs):
        self.inputs = inputs

    def __call__(self, out):
        report = quorvel.transcode(self.inputs, out, progress=False)
        assert report.ok, str(report)

    def cpu(self):
        return children_cpu()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--tool", required=True, help="the built quorvel tool")
    parser.add_argument("--cores", type=int, default=4)
    parser.add_argument("--files", type=int, default=256)
    parser.add_argument("--seconds", type=float, default=65.0, help="audio per file")
    parser.add_argument("--repeat", type=int, default=3)
    args = parser.parse_args()

    cores = sorted(os.sched_getaffinity(0))[: args.cores]
    os.sched_setaffinity(0, cores)
    work = Path(tempfile.mkdtemp(prefix="quorvel-transcode-bench-"))
    try:
        inputs = make_inputs(work, args.files, args.seconds)
        audio = sum(wave.open(p, "rb").getnframes() for p in inputs) / 8000
        import distributed

        with distributed.LocalCluster(
            n_workers=args.cores, threads_per_worker=1, processes=True,
            dashboard_address=None, silence_logs=logging.CRITICAL,
        ) as cluster, distributed.Client(cluster) as client:  # fmt: skip
            pids = list(client.run(os.getpid).values())
            scheduler = client.run_on_scheduler(os.getpid)
            if scheduler != os.getpid():
                pids.append(scheduler)
            ways = {
                "tool": Tool(args.tool, args.cores, inputs),
                "dask": Cluster(client, inputs, pids),
                "local": Local(inputs),
            }
            ways["dask"](work / "warm")  # workers import the module and start their coders
            # The ways take turns, so that a change in the machine's load
            # reaches all of them; the best run of each counts.
            results = {}
            for _ in range(args.repeat):
                for way, run in ways.items():
                    wall, cpu = timed(run, work / way)
                    if way not in results or wall < results[way][0]:
                        results[way] = (wall, cpu)

        reference = sorted(glob.glob(str(work / "tool" / "*.qvl")))
        for way in ("dask", "local"):
            for path in reference[:: max(1, len(reference) // 8)]:
                other = work / way / os.path.basename(path)
                assert Path(path).read_bytes() == other.read_bytes(), other

        tool_wall, tool_cpu = results["tool"]
        print(f"{args.files} files of {args.seconds:g} s, {args.cores} cores "
              f"(best of {args.repeat}):")  # fmt: skip
        for way, (wall, cpu) in results.items():
            extra = (cpu - tool_cpu) / args.files * 1000 if cpu is not None else float("nan")
            print(f"  {way:6} {wall:7.3f} s  {audio / wall:9.0f}x real time  "
                  f"{tool_wall / wall:5.2f} of the tool  CPU {cpu:6.2f} s "
                  f"({extra:+.1f} ms a file beyond the tool)")  # fmt: skip
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
