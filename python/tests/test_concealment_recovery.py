"""Decoder.conceal holds the frames after a loss under the decoder's
recovery bounds, as the C library does: on the bundled clip with the two
frames of an onset lost, where a decoder left alone clips in the second
frame after the loss (tests/support/recovery_bounds.h)."""

import numpy as np

import quorvel

# The talker starts again after a pause in these two frames.
ONSET = {195, 196}
# The first frame after a loss is held under the peak of the 5 frames
# before it, the next 4 under the loudest of that and the 50 decoded frames
# before the loss.
PEAK_FRAMES, LEVEL_FRAMES, RECOVERY_FRAMES = 5, 50, 5


def peaks(pcm):
    return np.abs(pcm.astype(np.int32)).reshape(-1, quorvel.FRAME_SAMPLES).max(axis=1)


def first_frame_above_recovery_bounds(pcm, lost):
    peak = peaks(pcm)
    frames = len(peak)
    f = 0
    while f < frames:
        if f not in lost:
            f += 1
            continue
        first = f
        while f < frames and f in lost:
            f += 1
        before = int(peak[max(0, first - PEAK_FRAMES) : first].max(initial=0))
        decoded = [k for k in range(first) if k not in lost][-LEVEL_FRAMES:]
        level = max([before] + [int(peak[k]) for k in decoded])
        for k in range(f, min(frames, f + RECOVERY_FRAMES)):
            if k in lost:
                break
            if peak[k] > (before if k == f else level):
                return k
    return None


def test_conceal_holds_the_recovery_of_a_lost_onset(speech, clib):
    coded = quorvel.encode(speech)
    decoder = quorvel.Decoder()
    pcm = np.concatenate(
        [
            decoder.conceal() if f in ONSET else decoder.decode(coded[f * 38 : (f + 1) * 38])
            for f in range(len(coded) // 38)
        ]
    )
    np.testing.assert_array_equal(pcm, clib.decode(coded, ONSET))
    assert first_frame_above_recovery_bounds(pcm, ONSET) is None
    # Within 3 dB of the decode without loss where, left alone, it is 8 dB above.
    overshoot = max(ONSET) + 2
    assert peaks(pcm)[overshoot] <= peaks(quorvel.decode(coded))[overshoot] * 10 ** (3 / 20)
