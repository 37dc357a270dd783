"""The module gives exactly the C library's and the quorvel tool's bytes
and samples: the bundled clip at every input rate, float input converted
as the tool converts it."""

import struct

import numpy as np
import pytest

import quorvel

RATES = [8000, 11025, 22050, 44100]


@pytest.mark.parametrize("rate", RATES)
def test_encode_and_decode_equal_the_c_library(clips, clib, rate):
    coded = quorvel.encode(clips[rate], rate)
    assert coded == clib.encode(clips[rate], rate)
    decoded = quorvel.decode(coded)
    np.testing.assert_array_equal(decoded, clib.decode(coded))
    np.testing.assert_array_equal(quorvel.roundtrip(clips[rate], rate), decoded)


@pytest.mark.parametrize("rate", RATES)
def test_encode_and_decode_equal_the_tool(clips, tool, rate):
    raw = tool.folder / "speech.raw"
    clips[rate].astype("<i2").tofile(raw)
    coded = quorvel.encode(clips[rate], rate)
    # --codec-rate: the samples go to the encoder at their own rate, as here.
    assert coded == tool.encode(raw, "--raw-rate", rate, "--codec-rate")
    np.testing.assert_array_equal(quorvel.decode(coded), tool.decode(coded))


# Frames lost from a stream of 50: one, a burst past the fade to silence,
# the very first, several apart.
LOSSES = [{10}, set(range(20, 26)), {0}, {3, 5, 40, 49}]


@pytest.mark.parametrize("lost", LOSSES, ids=str)
def test_concealment_equals_the_c_library(speech, clib, lost):
    coded = quorvel.encode(speech[: 50 * 160])
    decoder = quorvel.Decoder()
    pcm = []
    for f in range(50):
        frame = coded[f * 38 : (f + 1) * 38]
        pcm.append(decoder.conceal() if f in lost else decoder.decode(frame))
    np.testing.assert_array_equal(np.concatenate(pcm), clib.decode(coded, lost))


@pytest.mark.parametrize("length", [1, 159, 160, 161, 319])
def test_last_partial_frame_is_padded_with_silence(speech, clib, length):
    samples = speech[:length]
    coded = quorvel.encode(samples)
    assert len(coded) == -(-length // 160) * quorvel.FRAME_BYTES
    assert coded == clib.encode(samples, 8000)


def float_wav(samples, rate):
    """A mono WAV file of IEEE floats (32 or 64 bits, as the array's)."""
    data = samples.astype(samples.dtype.newbyteorder("<")).tobytes()
    bits = samples.dtype.itemsize * 8
    fmt = struct.pack("<HHIIHH", 3, 1, rate, rate * bits // 8, bits // 8, bits)
    fact = struct.pack("<I", len(samples))
    body = (
        b"WAVE"
        + b"fmt " + struct.pack("<I", len(fmt)) + fmt
        + b"fact" + struct.pack("<I", len(fact)) + fact
        + b"data" + struct.pack("<I", len(data)) + data
    )  # fmt: skip
    return b"RIFF" + struct.pack("<I", len(body)) + body


# Full scale is 1.0: a float becomes value × 32768 rounded to nearest, halves
# to even, clipped to 16 bits; NaN becomes 0.
FLOAT_CASES = [
    (0.5 / 32768, 0),
    (1.5 / 32768, 2),
    (2.5 / 32768, 2),
    (-2.5 / 32768, -2),
    (-0.5 / 32768, 0),
    (32766.5 / 32768, 32766),
    (1.0, 32767),
    (-1.0, -32768),
    (1.5, 32767),
    (-7.0, -32768),
    (float("inf"), 32767),
    (float("-inf"), -32768),
    (float("nan"), 0),
]


def speech_with_float_cases(speech, dtype):
    """The clip as floats with the cases of FLOAT_CASES planted all through
    it (a single sample one step off rarely changes a coded frame; hundreds
    do), and the 16-bit samples that the conversion must give."""
    floats = speech.astype(dtype) / dtype(32768)
    expected = speech.copy()
    for i, (value, pcm) in enumerate(FLOAT_CASES):
        floats[i * 7 :: 131] = value
        expected[i * 7 :: 131] = pcm
    return floats, expected


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_float_input_is_converted_as_the_tool_converts_it(speech, tool, dtype):
    floats, expected = speech_with_float_cases(speech, dtype)
    wav = tool.folder / "floats.wav"
    wav.write_bytes(float_wav(floats, 8000))
    coded = quorvel.encode(floats)
    assert coded == tool.encode(wav)
    assert coded == quorvel.encode(expected)


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("rate", [8000, 44100])
def test_float_input_rounds_halves_to_even_and_clips(speech, clib, dtype, rate):
    floats, expected = speech_with_float_cases(speech, dtype)
    assert quorvel.encode(floats, rate) == clib.encode(expected, rate)
