"""Encoder and Decoder: chunks of any size give what one call gives, flush
pads the unfinished frame, and the objects' life cycle."""

import numpy as np
import pytest

import quorvel

# Chunk sizes that cut frames anywhere: single samples, just short of and
# just past a frame at every rate, and uneven mixes.
CHUNK_PATTERNS = {
    "ones": [1],
    "primes": [7, 13, 157, 1],
    "around frames": [159, 161, 219, 221, 439, 441, 879, 881],
    "large": [5000, 3],
}


def chunks(samples, pattern):
    at, i = 0, 0
    while at < len(samples):
        size = pattern[i % len(pattern)]
        yield samples[at : at + size]
        at, i = at + size, i + 1


@pytest.mark.parametrize("pattern", CHUNK_PATTERNS.values(), ids=CHUNK_PATTERNS.keys())
@pytest.mark.parametrize("rate", quorvel.RATES)
def test_encoder_chunks_equal_one_call(clips, rate, pattern):
    samples = clips[rate][: rate // 2 + 77]  # half a second and a partial frame
    with quorvel.Encoder(rate) as encoder:
        coded = b"".join(encoder.encode(c) for c in chunks(samples, pattern)) + encoder.flush()
    assert coded == quorvel.encode(samples, rate)


@pytest.mark.parametrize("pattern", [[1], [37], [39], [75, 1], [1000]], ids=str)
def test_decoder_chunks_equal_one_call(speech, pattern):
    coded = quorvel.encode(speech[:8000])
    with quorvel.Decoder() as decoder:
        parts = [decoder.decode(c) for c in chunks(coded, pattern)]
        assert decoder.pending == 0
    assert all(p.dtype == np.int16 and len(p) % quorvel.FRAME_SAMPLES == 0 for p in parts)
    np.testing.assert_array_equal(np.concatenate(parts), quorvel.decode(coded))


def test_encoder_takes_int16_and_float_chunks_in_one_stream(speech):
    head, tail = speech[:1000], speech[1000:4000]
    encoder = quorvel.Encoder(8000)
    coded = encoder.encode(head) + encoder.encode(tail / np.float32(32768)) + encoder.flush()
    assert coded == quorvel.encode(speech[:4000])


def test_flush_pads_the_unfinished_frame_and_the_stream_goes_on(speech):
    encoder = quorvel.Encoder(8000)
    assert encoder.encode(speech[:250]) == quorvel.encode(speech[:160])
    assert encoder.pending == 90
    middle = encoder.flush()
    assert len(middle) == quorvel.FRAME_BYTES and encoder.pending == 0
    assert encoder.flush() == b""
    rest = encoder.encode(speech[250:570]) + encoder.flush()
    padded = np.concatenate([speech[:250], np.zeros(70, np.int16), speech[250:570]])
    assert quorvel.encode(speech[:160]) + middle + rest == quorvel.encode(padded)


def test_decoder_keeps_the_bytes_of_an_unfinished_frame(speech):
    coded = quorvel.encode(speech[:480])
    decoder = quorvel.Decoder()
    assert len(decoder.decode(coded[:37])) == 0
    assert decoder.pending == 37
    np.testing.assert_array_equal(decoder.decode(coded[37:39]), quorvel.decode(coded[:38]))
    assert decoder.pending == 1


def test_conceal_gives_whole_frames_in_one_call_or_many(speech):
    coded = quorvel.encode(speech[:1600])
    one, many = quorvel.Decoder(), quorvel.Decoder()
    one.decode(coded)
    many.decode(coded)
    at_once = one.conceal(7)
    assert at_once.dtype == np.int16 and len(at_once) == 7 * quorvel.FRAME_SAMPLES
    np.testing.assert_array_equal(at_once, np.concatenate([many.conceal() for _ in range(7)]))
    assert len(one.conceal(0)) == 0
    np.testing.assert_array_equal(one.decode(coded[:76]), many.decode(coded[:76]))


def test_conceal_refuses_to_follow_part_of_a_frame(speech):
    decoder = quorvel.Decoder()
    decoder.decode(quorvel.encode(speech[:320])[:50])
    with pytest.raises(ValueError, match="cannot follow 12 bytes of an unfinished frame"):
        decoder.conceal()
    assert decoder.pending == 12


@pytest.mark.parametrize(
    "view",
    [bytes, bytearray, memoryview, lambda b: np.frombuffer(b, np.uint8)],
    ids=["bytes", "bytearray", "memoryview", "uint8 array"],
)
def test_decode_takes_any_contiguous_buffer(speech, view):
    coded = quorvel.encode(speech[:1600])
    expected = quorvel.decode(coded)
    np.testing.assert_array_equal(quorvel.decode(view(coded)), expected)
    np.testing.assert_array_equal(quorvel.Decoder().decode(view(coded)), expected)


@pytest.mark.parametrize(
    "layout",
    [lambda x: x[::-1][::-1], lambda x: np.repeat(x, 2)[::2], lambda x: x.astype(">i2")],
    ids=["reversed twice", "strided", "big-endian"],
)
def test_encode_takes_any_memory_layout(speech, layout):
    samples = speech[:1000]
    assert quorvel.encode(layout(samples)) == quorvel.encode(samples)


def test_empty_input_gives_empty_output():
    empty = np.zeros(0, np.int16)
    assert quorvel.encode(empty) == b""
    assert quorvel.decode(b"").dtype == np.int16 and len(quorvel.decode(b"")) == 0
    assert len(quorvel.roundtrip(empty)) == 0
    with quorvel.Encoder(44100) as encoder:
        assert encoder.encode(empty) == b"" and encoder.flush() == b""
    with quorvel.Decoder() as decoder:
        assert len(decoder.decode(b"")) == 0


# Input samples per frame at each rate, and the frames that one second of
# input fills (a frame carries 19.95 ms of input above 8000 Hz).
FRAME_INPUT = {8000: (160, 50), 11025: (220, 51), 22050: (440, 51), 44100: (880, 51)}


@pytest.mark.parametrize("rate", quorvel.RATES)
def test_frames_take_the_rates_input_and_decode_to_8000_hz(clips, rate):
    samples_per_frame, frames = FRAME_INPUT[rate]
    assert quorvel.Encoder(rate).samples_per_frame == samples_per_frame
    coded = quorvel.encode(clips[rate][:rate], rate)
    assert len(coded) == frames * quorvel.FRAME_BYTES
    decoded = quorvel.roundtrip(clips[rate][:rate], rate)
    assert decoded.dtype == np.int16 and len(decoded) == frames * quorvel.FRAME_SAMPLES


ENCODER_CALLS = {
    "encode": lambda e: e.encode(np.zeros(10, np.int16)),
    "flush": lambda e: e.flush(),
    "pending": lambda e: e.pending,
    "with": lambda e: e.__enter__(),
}
DECODER_CALLS = {
    "decode": lambda d: d.decode(b"\0" * 38),
    "conceal": lambda d: d.conceal(),
    "pending": lambda d: d.pending,
    "with": lambda d: d.__enter__(),
}


@pytest.mark.parametrize(
    "make, call",
    [(quorvel.Encoder, c) for c in ENCODER_CALLS.values()]
    + [(quorvel.Decoder, c) for c in DECODER_CALLS.values()],
    ids=[f"Encoder.{n}" for n in ENCODER_CALLS] + [f"Decoder.{n}" for n in DECODER_CALLS],
)
def test_a_closed_object_raises(make, call):
    with make() as codec:
        assert not codec.closed
    assert codec.closed
    with pytest.raises(ValueError, match="closed"):
        call(codec)
    codec.close()  # closing again is harmless
    assert codec.closed


def test_encoder_reports_its_rate_after_close():
    encoder = quorvel.Encoder(22050)
    encoder.close()
    assert encoder.rate == 22050
