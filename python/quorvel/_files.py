"""Files coded as the quorvel tool codes them: encode_file and decode_file.

Both run the conversion library that the tool itself runs, so an output is
the tool's byte for byte: every format libsndfile reads, any rate converted
to 8000 Hz by the tool's converter, the same warnings, the output written
under a temporary name beside its final one and renamed into place.
"""

import os
from dataclasses import dataclass, field
from typing import List

from . import _quorvel


class CodingError(Exception):
    """A file that could not be encoded or decoded; nothing was written.

    str(error) is the line the quorvel tool prints for the same failure,
    e.g. "quorvel: a.wav: cannot open: No such file or directory".

    kind: "input" (missing, unreadable, not audio, empty), "output" (cannot
        be created, written or renamed into place), "refused" (an output
        that is its own input, or an argument the tool would refuse) or
        "codec" (the library refused).
    path: the file the failure is about, as the tool names it.
    """

    def __init__(self, message: str, kind: str, path: str):
        super().__init__(message, kind, path)
        self.message = message
        self.kind = kind
        self.path = path

    def __str__(self) -> str:
        return self.message


@dataclass(frozen=True)
class CodingResult:
    """What encode_file or decode_file did.

    seconds: seconds of audio (the input's, when encoding).
    frames: coded frames written or decoded.
    warnings: the tool's warnings about the input, without the
        "quorvel: FILE: warning: " in front; the output was written all the
        same.
    """

    seconds: float
    frames: int
    warnings: List[str] = field(default_factory=list)


def _path(value, name: str) -> bytes:
    """A path argument as bytes for the library (str, bytes or PathLike)."""
    try:
        path = os.fsencode(value)
    except TypeError:
        raise TypeError(
            f"{name} must be a str, bytes or os.PathLike path, not {type(value).__name__}"
        ) from None
    if path in (b"", b"-"):
        raise ValueError(f"{name} must name a file, not {os.fsdecode(path)!r}")
    if b"\0" in path:
        raise ValueError(f"{name} must not contain a NUL character")
    return path


def _raw_rate(rate) -> int:
    if rate is None:
        return 0
    if isinstance(rate, bool) or not isinstance(rate, int):
        raise TypeError(f"rate must be an int or None, not {type(rate).__name__}")
    low, high = _quorvel._RAW_RATES
    if not low <= rate <= high:
        raise ValueError(f"rate must be {low} to {high} Hz, not {rate}")
    return rate


def _run(code, *args) -> CodingResult:
    try:
        seconds, frames, warnings = code(*args)
    except _quorvel._FileFailure as failure:
        kind, path, message = failure.args
        raise CodingError(message, kind, os.fsdecode(path)) from None
    return CodingResult(seconds, frames, warnings)


def encode_file(src, dst, *, rate=None) -> CodingResult:
    """Encode an audio file into a coded file, exactly as
    ``quorvel encode SRC DST`` does.

    src: any audio file libsndfile reads (WAV, FLAC, AIFF, ...), mixed to
        mono; any rate but the codec's 8000 Hz is converted to 8000 Hz by
        the tool's converter. A .raw, .pcm or .s16 file is raw 16-bit
        little-endian mono PCM at 8000 Hz.
    dst: the coded file, FRAME_BYTES bytes per 20 ms frame. It appears whole
        or not at all: written under a temporary name in its folder and
        renamed into place; an earlier file of that name stays as it was
        when the work fails.
    rate: read src as raw 16-bit PCM at this rate (1000 to 384000 Hz), as
        the tool's --raw-rate does; None lets the file say.

    Returns a CodingResult (seconds of audio, frames, warnings: clipped
    samples, a file shorter than its header says, raw PCM that starts like
    a container). Raises CodingError when the file cannot be coded, among
    others when dst is src (by any name or link), TypeError and ValueError
    for bad arguments. The interpreter lock is released while it works.
    """
    return _run(_quorvel._encode_file, _path(src, "src"), _path(dst, "dst"), _raw_rate(rate), 0)


def decode_file(src, dst) -> CodingResult:
    """Decode a coded file into audio, exactly as ``quorvel decode SRC DST``
    does.

    src: a coded file of whole FRAME_BYTES-byte frames; trailing bytes are
        left out with a warning.
    dst: the decoded audio at 8000 Hz, 16-bit mono, in the format its
        extension names: .wav, .raw/.pcm/.s16 (raw little-endian PCM), or
        any other that libsndfile writes (.flac, .aiff, ...). Whole or
        absent, as encode_file's dst.

    Returns a CodingResult; raises CodingError, TypeError and ValueError as
    encode_file does.
    """
    return _run(_quorvel._decode_file, _path(src, "src"), _path(dst, "dst"), 0)


def code_shared(src, dst, decode: bool, threads: int) -> CodingResult:
    """encode_file(src, dst) or decode_file(src, dst), the file coded by the
    process's shared coder (made with `threads` coding threads on first
    use) side by side with the files other threads give it at the same
    time: the same bytes, warnings and failures, at the speed of the
    library's multi-stream calls."""
    if decode:
        return _run(_quorvel._decode_file, _path(src, "src"), _path(dst, "dst"), threads)
    return _run(_quorvel._encode_file, _path(src, "src"), _path(dst, "dst"), 0, threads)
