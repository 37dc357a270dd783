"""Quorvel speech coding for numpy: 15.2 kbit/s, 8000 Hz, 20 ms frames."""

import array
import mmap
import sys
from types import TracebackType
from typing import Any, Final, TypeVar, Union, type_check_only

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
