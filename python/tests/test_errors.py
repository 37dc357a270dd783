"""Bad arguments raise clear Python exceptions, and leave a stream as it
was; no input crashes the module."""

import os

import numpy as np
import pytest

import quorvel

SAMPLES = np.zeros(400, np.int16)
CODED = quorvel.encode(SAMPLES)

# (what is passed as samples, exception, words of its message)
BAD_SAMPLES = [
    ([0, 1, 2], TypeError, "numpy.ndarray, not list"),
    (b"\0\0", TypeError, "numpy.ndarray, not bytes"),
    (None, TypeError, "numpy.ndarray, not NoneType"),
    (np.zeros(10, np.int32), ValueError, "int16, float32 or float64, not int32"),
    (np.zeros(10, np.uint16), ValueError, "not uint16"),
    (np.zeros(10, np.int8), ValueError, "not int8"),
    (np.zeros(10, np.float16), ValueError, "not float16"),
    (np.zeros(10, np.complex64), ValueError, "not complex64"),
    (np.zeros(10, bool), ValueError, "not bool"),
    (np.zeros(10, object), ValueError, "not object"),
    (np.zeros((2, 160), np.int16), ValueError, r"1-D array, not one of shape \(2, 160\)"),
    (np.zeros((160, 1), np.float32), ValueError, r"shape \(160, 1\)"),
    (np.int16(5), TypeError, "numpy.ndarray, not numpy.int16"),
    (np.array(5, np.int16), ValueError, r"shape \(\)"),
]

BAD_RATES = [
    (16000, ValueError, "8000, 11025, 22050 or 44100 Hz, not 16000"),
    (0, ValueError, "not 0"),
    (-8000, ValueError, "not -8000"),
    (2**64 + 8000, ValueError, "Hz, not 18446744073709559616"),
    (True, ValueError, "not 1"),
    (8000.0, TypeError, "int, not float"),
    ("8000", TypeError, "int, not str"),
    (None, TypeError, "int, not NoneType"),
]

SAMPLE_TAKERS = {
    "encode": lambda s: quorvel.encode(s),
    "roundtrip": lambda s: quorvel.roundtrip(s),
    "Encoder.encode": lambda s: quorvel.Encoder().encode(s),
}
RATE_TAKERS = {
    "encode": lambda r: quorvel.encode(SAMPLES, r),
    "encode keyword": lambda r: quorvel.encode(SAMPLES, rate=r),
    "roundtrip": lambda r: quorvel.roundtrip(SAMPLES, r),
    "Encoder": lambda r: quorvel.Encoder(r),
}


@pytest.mark.parametrize("take", SAMPLE_TAKERS.values(), ids=SAMPLE_TAKERS.keys())
@pytest.mark.parametrize("samples, error, message", BAD_SAMPLES)
def test_bad_samples_raise(take, samples, error, message):
    with pytest.raises(error, match=message):
        take(samples)


# Arrays whose contiguous copy cannot be made: 2**60 samples, no memory
# holds them (a broadcast scalar takes none until copied), and one channel
# of such a stereo signal.
TOO_LARGE_TO_COPY = {
    "int16": lambda: np.broadcast_to(np.int16(0), (2**60,)),
    "float32": lambda: np.broadcast_to(np.float32(0), (2**60,)),
    "float64": lambda: np.broadcast_to(np.float64(0), (2**59,)),
    "one channel of two": lambda: np.broadcast_to(np.float32(0), (2**59, 2))[:, 0],
}


@pytest.mark.parametrize("take", SAMPLE_TAKERS.values(), ids=SAMPLE_TAKERS.keys())
@pytest.mark.parametrize("make", TOO_LARGE_TO_COPY.values(), ids=TOO_LARGE_TO_COPY.keys())
def test_a_copy_that_cannot_be_allocated_raises_memory_error(take, make):
    with pytest.raises(MemoryError):
        take(make())


@pytest.mark.parametrize("take", RATE_TAKERS.values(), ids=RATE_TAKERS.keys())
@pytest.mark.parametrize("rate, error, message", BAD_RATES)
def test_bad_rates_raise(take, rate, error, message):
    with pytest.raises(error, match=message):
        take(rate)


@pytest.mark.parametrize(
    "frames, error, message",
    [
        (-1, ValueError, "0 or more, and not -1"),
        (2**70, ValueError, "not 1180591620717411303424"),
        (1.0, TypeError, "int, not float"),
        (None, TypeError, "int, not NoneType"),
    ],
)
def test_bad_frame_counts_raise(frames, error, message):
    with pytest.raises(error, match=message):
        quorvel.Decoder().conceal(frames)


def test_a_numpy_integer_is_a_rate():
    assert quorvel.encode(SAMPLES, np.int64(22050)) == quorvel.encode(SAMPLES, 22050)


BAD_DATA = [
    ("frames", TypeError, "bytes, bytearray or memoryview, not str"),
    (38, TypeError, "not int"),
    ([0] * 38, TypeError, "not list"),
    (None, TypeError, "not NoneType"),
    (memoryview(CODED)[::2], ValueError, "contiguous"),
]


@pytest.mark.parametrize(
    "take",
    [quorvel.decode, lambda d: quorvel.Decoder().decode(d)],
    ids=["decode", "Decoder.decode"],
)
@pytest.mark.parametrize("data, error, message", BAD_DATA)
def test_bad_data_raises(take, data, error, message):
    with pytest.raises(error, match=message):
        take(data)


@pytest.mark.parametrize("trailing", [1, 20, 37])
def test_trailing_bytes_raise_unless_not_strict(trailing):
    data = CODED + bytes(trailing)
    frames = len(CODED) // quorvel.FRAME_BYTES
    with pytest.raises(ValueError, match=f"^{trailing} trailing bytes? after {frames} whole"):
        quorvel.decode(data)
    np.testing.assert_array_equal(quorvel.decode(data, strict=False), quorvel.decode(CODED))


@pytest.mark.parametrize(
    "size, message",
    [
        (39, "1 trailing byte after 1 whole 38-byte frame;"),
        (40, "2 trailing bytes after 1 whole 38-byte frame;"),
        (77, "1 trailing byte after 2 whole 38-byte frames;"),
    ],
)
def test_trailing_bytes_are_counted_in_words_that_agree(size, message):
    with pytest.raises(ValueError, match=f"^{message}"):
        quorvel.decode(bytes(size))


def test_less_than_a_frame_is_all_trailing_bytes():
    with pytest.raises(ValueError, match="^10 trailing bytes after 0 whole"):
        quorvel.decode(bytes(10))
    assert len(quorvel.decode(bytes(10), strict=False)) == 0


def test_strict_is_keyword_only():
    with pytest.raises(TypeError):
        quorvel.decode(CODED, False)


def test_a_refused_chunk_leaves_the_stream_as_it_was(speech):
    encoder = quorvel.Encoder()
    first = encoder.encode(speech[:100])
    with pytest.raises(ValueError):
        encoder.encode(np.zeros(50, np.int32))
    assert encoder.pending == 100
    coded = first + encoder.encode(speech[100:1000]) + encoder.flush()
    assert coded == quorvel.encode(speech[:1000])


def test_any_bytes_decode_to_pcm():
    data = np.random.default_rng(15).integers(0, 256, 38 * 500, np.uint8).tobytes()
    for coded in (data, b"\xff" * 38 * 50, os.urandom(38 * 50)):
        decoded = quorvel.decode(coded)
        assert len(decoded) == len(coded) // 38 * 160


@pytest.mark.parametrize("dtype", [np.float32, np.float64])
def test_any_float_values_encode(dtype):
    values = np.array([np.nan, np.inf, -np.inf, 1e30, -1e30, 5e-324, -0.0], dtype)
    assert len(quorvel.encode(np.tile(values, 100))) == 5 * quorvel.FRAME_BYTES
