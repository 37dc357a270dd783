"""Quorvel speech coding for numpy: 15.2 kbit/s, 8000 Hz, 20 ms frames.

encode() turns 16-bit or float samples at 8000, 11025, 22050 or 44100 Hz
into a coded stream of FRAME_BYTES-byte frames, decode() turns a coded
stream into int16 samples at SAMPLE_RATE Hz, and roundtrip() does both, the
way to hear (or train on) speech as it comes through the codec. Encoder and
Decoder do the same in chunks of any length. The codec work runs without
the interpreter lock, so threads encode and decode in parallel.

encode_file() and decode_file() code files exactly as the quorvel tool
does (any format libsndfile reads, any rate), and transcode() codes many
files one task per file on a Dask cluster or local processes:

    report = quorvel.transcode(["a.flac", "b.wav"], "coded/")
    print(report)                               # done, warned, failed

    import numpy as np
    import quorvel

    speech = np.zeros(16000, dtype=np.int16)   # 2 s at 8000 Hz
    coded = quorvel.encode(speech)              # 100 frames, 3800 bytes
    heard = quorvel.decode(coded)               # 16000 int16 samples
"""

from ._quorvel import (
    FRAME_BYTES,
    FRAME_SAMPLES,
    RATES,
    SAMPLE_RATE,
    Decoder,
    Encoder,
    __version__,
    decode,
    encode,
    properties,
    roundtrip,
)
from ._files import CodingError, CodingResult, decode_file, encode_file
from ._transcode import FileReport, TranscodeReport, output_path, transcode

__all__ = [
    "CodingError",
    "CodingResult",
    "FileReport",
    "TranscodeReport",
    "FRAME_BYTES",
    "FRAME_SAMPLES",
    "RATES",
    "SAMPLE_RATE",
    "Decoder",
    "Encoder",
    "__version__",
    "decode",
    "decode_file",
    "encode",
    "encode_file",
    "output_path",
    "properties",
    "roundtrip",
    "transcode",
]

for _name in ("Encoder", "Decoder", "encode", "decode", "roundtrip", "properties"):
    globals()[_name].__module__ = __name__
del _name
