"""Threads: instances of their own give each thread its solo output, a
shared instance serves one call at a time, and the codec work runs
without the interpreter lock.

How much faster 8 threads are than one is measured by
python/bench/threads.py, not here: on a 2-core machine that is running
other tests at the same time a speed-up is no property a test can rely on.
What makes the speed-up possible, the lock being released, is tested below
by watching another Python thread keep running during a long call."""

import threading
import time

import numpy as np
import pytest

import quorvel

THREADS = 8


def run_in_threads(work, count=THREADS):
    """Runs work(i) in `count` threads started together; returns the results."""
    start = threading.Barrier(count)
    results = [None] * count
    errors = []

    def run(i):
        try:
            start.wait()
            results[i] = work(i)
        except BaseException as error:  # reported by the main thread
            errors.append(error)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors, errors
    return results


def test_threads_with_encoders_of_their_own_give_their_solo_output(clips):
    # Each thread its own rate, its own part of the clip and its own chunk size.
    rates = [quorvel.RATES[i % 4] for i in range(THREADS)]
    inputs = [np.roll(clips[rates[i]], 1000 * i)[: rates[i] * 2] for i in range(THREADS)]
    solo = [quorvel.encode(inputs[i], rates[i]) for i in range(THREADS)]

    def work(i):
        with quorvel.Encoder(rates[i]) as encoder:
            size = 100 + 37 * i
            parts = [encoder.encode(inputs[i][at : at + size]) for at in range(0, len(inputs[i]), size)]
            return b"".join(parts) + encoder.flush()

    assert run_in_threads(work) == solo
    assert run_in_threads(lambda i: quorvel.encode(inputs[i], rates[i])) == solo


def test_threads_with_decoders_of_their_own_give_their_solo_output(speech):
    streams = [quorvel.encode(np.roll(speech, 999 * i)[:16000]) for i in range(THREADS)]
    solo = [quorvel.decode(s) for s in streams]

    def work(i):
        with quorvel.Decoder() as decoder:
            size = 50 + 11 * i
            return np.concatenate([decoder.decode(streams[i][at : at + size]) for at in range(0, len(streams[i]), size)])

    for result, expected in zip(run_in_threads(work), solo):
        np.testing.assert_array_equal(result, expected)


def test_a_shared_encoder_serves_one_call_at_a_time(speech):
    # Whole frames from every thread: the calls may come in any order, but
    # none may tear another's frame or the encoder's state.
    encoder = quorvel.Encoder()
    frames = run_in_threads(lambda i: [encoder.encode(speech[:1600]) for _ in range(20)])
    assert all(len(c) == 10 * quorvel.FRAME_BYTES for calls in frames for c in calls)
    assert encoder.pending == 0


@pytest.fixture(scope="module")
def long_speech(speech):
    """Three minutes of speech and its coded stream: long enough for each
    call below to take a few tenths of a second."""
    samples = np.tile(speech, 24)
    return samples, quorvel.encode(samples)


LONG_CALLS = {
    "encode": lambda samples, coded: quorvel.encode(samples),
    "roundtrip": lambda samples, coded: quorvel.roundtrip(samples),
    "Encoder.encode": lambda samples, coded: quorvel.Encoder().encode(samples),
    "decode": lambda samples, coded: quorvel.decode(coded * 2),
    "Decoder.decode": lambda samples, coded: quorvel.Decoder().decode(coded * 2),
    "Decoder.conceal": lambda samples, coded: quorvel.Decoder().conceal(len(coded) // 19),
}


@pytest.mark.parametrize("call", LONG_CALLS.values(), ids=LONG_CALLS.keys())
def test_the_codec_works_without_the_interpreter_lock(long_speech, call):
    span = {}

    def work():
        span["start"] = time.perf_counter()
        call(*long_speech)
        span["end"] = time.perf_counter()

    worker = threading.Thread(target=work)
    ticks = []
    worker.start()
    while worker.is_alive():
        ticks.append(time.perf_counter())
    worker.join()
    # With the lock held through the call, this thread would stand still
    # for all of it: one gap as long as the call. Without, it ticks on.
    during = [t for t in ticks if span["start"] <= t <= span["end"]]
    duration = span["end"] - span["start"]
    assert len(during) > 2
    gaps = np.diff([span["start"], *during, span["end"]])
    assert gaps.max() < duration / 2, (gaps.max(), duration)
