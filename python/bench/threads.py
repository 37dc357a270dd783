"""How the module's speed scales with threads: the same encoding and
decoding work done by one thread and shared out over 1, 2, 4 and 8 threads,
each with encoders and decoders of its own. Reports seconds and times real
time for each count; on a machine with N idle cores the speed-up should
approach min(N, threads).

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/threads.py [SECONDS]

SECONDS is the length of speech each job encodes (default 60); there are 8
jobs, so the total work does not change with the thread count.
"""

import sys
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import quorvel

JOBS = 8


def speech(seconds, seed):
    """Noise shaped like speech in level: the codec's speed does not depend
    on what it codes."""
    rng = np.random.default_rng(seed)
    return (rng.standard_normal(seconds * 8000) * 3000).clip(-32768, 32767).astype(np.int16)


def job(samples):
    with quorvel.Encoder() as encoder, quorvel.Decoder() as decoder:
        for at in range(0, len(samples), 8000):
            decoder.decode(encoder.encode(samples[at : at + 8000]))


def main():
    seconds = int(sys.argv[1]) if len(sys.argv) > 1 else 60
    inputs = [speech(seconds, i) for i in range(JOBS)]
    single = None
    for threads in (1, 2, 4, 8):
        start = time.perf_counter()
        with ThreadPoolExecutor(threads) as pool:
            list(pool.map(job, inputs))
        elapsed = time.perf_counter() - start
        single = single or elapsed
        print(
            f"{threads} thread(s): {elapsed:6.2f} s, {JOBS * seconds / elapsed:7.0f} x real time,"
            f" speed-up {single / elapsed:4.2f}"
        )


if __name__ == "__main__":
    main()
