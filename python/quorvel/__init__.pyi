"""Quorvel speech coding for numpy: 15.2 kbit/s, 8000 Hz, 20 ms frames."""

import array
import mmap
import os
import sys
from types import TracebackType
from typing import (
    Any,
    Callable,
    Final,
    Iterable,
    Literal,
    Optional,
    Protocol,
    TypeVar,
    Union,
    type_check_only,
)

import numpy as np
import numpy.typing as npt

__version__: Final[str]

FRAME_BYTES: Final[int]
"""Bytes per coded frame: 38."""
FRAME_SAMPLES: Final[int]
"""Decoded samples per frame: 160 (20 ms at 8000 Hz)."""
SAMPLE_RATE: Final[int]
"""The decoder's output rate: 8000 Hz."""
RATES: Final[tuple[int, int, int, int]]
"""The encoder's input rates: 8000, 11025, 22050 and 44100 Hz."""

# Any int: a rate usually comes from a file's header; the module refuses
# one that is not in RATES at run time (ValueError).
Rate = int
Samples = Union[npt.NDArray[np.int16], npt.NDArray[np.float32], npt.NDArray[np.float64]]
# Whatever exposes its bytes as one contiguous buffer.
if sys.version_info >= (3, 12):
    from collections.abc import Buffer
else:
    Buffer = Union[bytes, bytearray, memoryview, array.array[Any], mmap.mmap, npt.NDArray[Any]]
FormatRecord = tuple[int, int, int, int]
Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]

def encode(samples: Samples, rate: Rate = 8000) -> bytes:
    """Encode a whole signal into coded frames; the last partial frame is
    padded with silence. Float samples are on a full scale of 1.0, rounded
    (halves to even) and clipped to 16 bits as the quorvel tool does.
    TypeError when samples is not a numpy array, ValueError for another
    shape, dtype or rate."""

def decode(data: Buffer, *, strict: bool = True) -> npt.NDArray[np.int16]:
    """Decode whole frames into int16 samples at 8000 Hz. Trailing bytes
    raise ValueError unless strict is false, which drops them."""

def roundtrip(samples: Samples, rate: Rate = 8000) -> npt.NDArray[np.int16]:
    """decode(encode(samples, rate)) in one call: int16 at 8000 Hz."""

def properties() -> dict[int, Union[str, int, FormatRecord]]:
    """The flavor properties by id: texts as str, format records as
    (tag, sample rate, bits per sample, channels), the rest as int."""

_Self = TypeVar("_Self", bound="_Stream")

@type_check_only
class _Stream:
    """What Encoder and Decoder share (no class of its own at run time)."""

    def close(self) -> None:
        """Release the stream; later calls raise ValueError."""
    @property
    def closed(self) -> bool:
        """True after close()."""
    def __enter__(self: _Self) -> _Self: ...
    def __exit__(
        self,
        exc_type: type[BaseException] | None,
        exc: BaseException | None,
        traceback: TracebackType | None,
    ) -> None: ...

class Encoder(_Stream):
    """A streaming encoder: chunks of any length in, the frames they
    complete out; flush() codes the unfinished frame padded with silence."""

    def __init__(self, rate: Rate = 8000) -> None: ...
    def encode(self, samples: Samples) -> bytes:
        """Append samples and return the frames they complete."""
    def flush(self) -> bytes:
        """Code the unfinished frame, padded with silence (b"" when none)."""
    @property
    def rate(self) -> int:
        """The input rate in Hz."""
    @property
    def samples_per_frame(self) -> int:
        """Input samples per coded frame: 160, 220, 440 or 880."""
    @property
    def pending(self) -> int:
        """Samples of the unfinished frame held since the last call."""

class Decoder(_Stream):
    """A streaming decoder: coded bytes in chunks of any length in, the
    samples of the frames they complete out."""

    def __init__(self) -> None: ...
    def decode(self, data: Buffer) -> npt.NDArray[np.int16]:
        """Append coded bytes and return the samples of the frames they
        complete (int16, 8000 Hz)."""
    def conceal(self, frames: int = 1) -> npt.NDArray[np.int16]:
        """Stand in for `frames` lost frames in their place in the stream:
        frames × FRAME_SAMPLES samples that carry the speech on and fade
        to silence over consecutive losses."""
    @property
    def pending(self) -> int:
        """Bytes of the unfinished frame held since the last call."""

class CodingError(Exception):
    """A file that could not be encoded or decoded; nothing was written.
    str(error) is the line the quorvel tool prints for the same failure."""

    message: str
    kind: Literal["input", "output", "refused", "codec"]
    """input: missing, unreadable, not audio, empty; output: cannot be
    created, written or renamed into place; refused: an output that is its
    own input, or an output format the tool refuses; codec: the library
    refused."""
    path: str
    """The file the failure is about, as the tool names it."""
    def __init__(self, message: str, kind: str, path: str) -> None: ...

class CodingResult:
    """What encode_file or decode_file did."""

    seconds: float
    """Seconds of audio (the input's, when encoding)."""
    frames: int
    """Coded frames written or decoded."""
    warnings: list[str]
    """The tool's warnings about the input (clipped samples, a file shorter
    than its header says, ...); the output was written all the same."""

def encode_file(src: Path, dst: Path, *, rate: Optional[int] = None) -> CodingResult:
    """Encode an audio file as `quorvel encode SRC DST` does, byte for
    byte: any format libsndfile reads, mixed to mono, any rate converted to
    8000 Hz by the tool's converter; .raw/.pcm/.s16 files are raw 16-bit
    PCM. rate reads src as raw PCM at that rate (1000 to 384000 Hz). dst
    appears whole or not at all (temporary file, then rename). Raises
    CodingError (dst is src included), TypeError, ValueError."""

def decode_file(src: Path, dst: Path) -> CodingResult:
    """Decode a coded file as `quorvel decode SRC DST` does, byte for byte,
    into the format dst's extension names (.wav, .raw, .flac, ...)."""

class FileReport:
    """What became of one input of transcode()."""

    input: str
    output: str
    status: Literal["done", "warned", "skipped", "failed"]
    """skipped: the output was already complete (exists, not older than
    the input); failed: nothing written, message says why."""
    seconds: float
    warnings: list[str]
    message: str

class TranscodeReport:
    """Every input's FileReport, in the order of the inputs; str() gives a
    summary line and a line per failure and warning."""

    files: list[FileReport]
    wall_seconds: float
    @property
    def done(self) -> list[FileReport]:
        """Written, with or without warnings."""
    @property
    def warned(self) -> list[FileReport]: ...
    @property
    def skipped(self) -> list[FileReport]: ...
    @property
    def failed(self) -> list[FileReport]: ...
    @property
    def ok(self) -> bool:
        """True when no file failed."""
    @property
    def seconds(self) -> float:
        """Seconds of audio coded in this run."""

@type_check_only
class _Executor(Protocol):
    """A Dask distributed Client, a concurrent.futures executor, or any
    object whose submit(fn, *args) returns a future."""

    @property
    def submit(self) -> Callable[..., Any]:
        """submit(fn, *args) -> a future of fn(*args)."""

def output_path(output_dir: Path, src: Path, decode: bool = False) -> str:
    """output_dir/NAME.qvl (NAME.wav when decoding), NAME being src's file
    name without its last extension, as the tool's --output-dir names it."""

def transcode(
    inputs: Iterable[Path],
    output_dir: Path,
    *,
    decode: bool = False,
    client: Optional[_Executor] = None,
    progress: bool = True,
) -> TranscodeReport:
    """Encode (decode) many files into output_dir (made when missing), one
    task per file on `client`, or on local processes when it is None;
    outputs are what `quorvel encode --output-dir` writes, byte for byte.
    A failing file does not stop the others; an output is whole or absent,
    also when a worker is killed mid-file (the task runs again); a re-run
    skips complete outputs. On a Dask worker and on the local processes,
    up to 16 files per core are coded side by side through the library's
    multi-stream calls. progress: a bar of files done, a widget in a
    notebook, a line on a terminal's stderr. ValueError before any work
    when two inputs share an output name."""
