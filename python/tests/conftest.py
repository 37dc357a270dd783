"""Fixtures of the quorvel module's tests: the bundled speech clips at the
encoder's four rates, the quorvel tool and the C library itself (through
ctypes), which the module must match byte for byte."""

import ctypes
import os
import subprocess
import wave
from pathlib import Path

import numpy as np
import pytest

import quorvel

DATA_DIR = Path(
    os.environ.get("QUORVEL_TEST_DATA_DIR", Path(__file__).resolve().parents[2] / "tests" / "data")
)


def read_wav(path):
    """The 16-bit mono samples of a WAV file and its rate."""
    with wave.open(str(path), "rb") as wav:
        assert wav.getsampwidth() == 2 and wav.getnchannels() == 1
        return wav.getframerate(), np.frombuffer(wav.readframes(wav.getnframes()), "<i2")


@pytest.fixture(scope="session")
def clips():
    """The bundled clip at each input rate: the 8000 and 44100 Hz files, and
    every second and fourth sample of the 44100 Hz one for 22050 and 11025
    (the codec's exactness does not care how the samples were made)."""
    rate, speech_8000 = read_wav(DATA_DIR / "speech_8000.wav")
    assert rate == 8000
    rate, speech_44100 = read_wav(DATA_DIR / "speech_44100.wav")
    assert rate == 44100
    return {
        8000: speech_8000,
        11025: speech_44100[::4].copy(),
        22050: speech_44100[::2].copy(),
        44100: speech_44100,
    }


@pytest.fixture(scope="session")
def speech(clips):
    """The 8000 Hz clip."""
    return clips[8000]


class Tool:
    """The built quorvel tool, run on files in a temporary folder."""

    def __init__(self, path, folder):
        self.path = path
        self.folder = folder

    def run(self, *args):
        result = subprocess.run(
            [self.path, *map(str, args)], capture_output=True, text=True, timeout=120
        )
        assert result.returncode == 0, result.stderr
        return result.stdout

    def encode(self, audio_file, *options):
        out = self.folder / "tool.qvl"
        self.run("encode", "-q", *options, audio_file, out)
        return out.read_bytes()

    def decode(self, coded):
        coded_file = self.folder / "tool_in.qvl"
        coded_file.write_bytes(coded)
        out = self.folder / "tool.raw"
        self.run("decode", "-q", coded_file, out)
        return np.fromfile(out, "<i2")


@pytest.fixture
def tool(tmp_path):
    path = os.environ.get("QUORVEL_TOOL")
    if not path:
        pytest.skip("QUORVEL_TOOL names no built quorvel tool")
    return Tool(path, tmp_path)


class _AudioFormat(ctypes.Structure):
    _pack_ = 1
    _fields_ = [
        ("sampleRate", ctypes.c_uint32),
        ("bitsPerSample", ctypes.c_uint16),
        ("channels", ctypes.c_uint16),
    ]


class _EncoderSetup(ctypes.Structure):
    _pack_ = 1
    _fields_ = [
        ("inputSamplesPerFrame", ctypes.c_uint32),
        ("frameBytes", ctypes.c_uint32),
        ("format", _AudioFormat),
    ]


class CLibrary:
    """libquorvel called directly, one QVEncode per frame and one QVDecode
    for the whole stream: what the module's results are checked against."""

    def __init__(self, path):
        self.lib = ctypes.CDLL(str(path))
        self.lib.QVOpenCodec2.argtypes = [ctypes.POINTER(ctypes.c_void_p), ctypes.c_uint32]
        self.lib.QVCloseCodec.argtypes = [ctypes.c_void_p]
        self.lib.QVInitEncoder.argtypes = [ctypes.c_void_p, ctypes.POINTER(_EncoderSetup)]
        self.lib.QVEncode.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self.lib.QVFreeEncoder.argtypes = [ctypes.c_void_p]
        self.lib.QVFreeEncoder.restype = None
        self.lib.QVConcealFrame.argtypes = [
            ctypes.c_void_p, ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32)
        ]  # fmt: skip
        self.lib.QVInitDecoder.argtypes = [ctypes.c_void_p, ctypes.POINTER(_AudioFormat)]
        self.lib.QVDecode.argtypes = [
            ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32,
            ctypes.c_void_p, ctypes.POINTER(ctypes.c_uint32), ctypes.c_uint32,
        ]  # fmt: skip

    def _open(self):
        handle = ctypes.c_void_p()
        self.lib.QVOpenCodec2(ctypes.byref(handle), 0)
        assert handle.value
        return handle

    def encode(self, samples, rate):
        handle = self._open()
        setup = _EncoderSetup(0, 0, _AudioFormat(rate, 16, 1))
        assert self.lib.QVInitEncoder(handle, ctypes.byref(setup)) == 0
        n = setup.inputSamplesPerFrame
        frames = -(-len(samples) // n)
        padded = np.zeros(frames * n, np.int16)
        padded[: len(samples)] = samples
        coded = np.zeros(frames * 38, np.uint8)
        for f in range(frames):
            assert self.lib.QVEncode(handle, padded[f * n :].ctypes.data, coded[f * 38 :].ctypes.data) == 0
        self.lib.QVFreeEncoder(handle)
        self.lib.QVCloseCodec(handle)
        return coded.tobytes()

    def decode(self, coded, lost=()):
        """Decodes a stream in one call, or frame by frame with QVConcealFrame
        in the place of the frames numbered in `lost`."""
        handle = self._open()
        assert self.lib.QVInitDecoder(handle, ctypes.byref(_AudioFormat(8000, 16, 1))) == 0
        frames = len(coded) // 38
        pcm = np.zeros(frames * 160, np.int16)
        source = np.frombuffer(coded, np.uint8)
        length = ctypes.c_uint32()
        if not lost:
            assert self.lib.QVDecode(
                handle, source.ctypes.data, len(coded), pcm.ctypes.data, ctypes.byref(length), 0
            ) == 0
            assert length.value == pcm.nbytes
        for f in range(frames) if lost else ():
            out = pcm[f * 160 :].ctypes.data
            if f in lost:
                assert self.lib.QVConcealFrame(handle, out, ctypes.byref(length)) == 0
            else:
                assert self.lib.QVDecode(handle, source[f * 38 :].ctypes.data, 38, out, ctypes.byref(length), 0) == 0
            assert length.value == 320
        self.lib.QVCloseCodec(handle)
        return pcm


@pytest.fixture(scope="session")
def clib():
    """The library named by QUORVEL_LIBRARY, else the one shipped beside the
    extension in an installed package."""
    path = os.environ.get("QUORVEL_LIBRARY")
    if not path:
        shipped = sorted(Path(quorvel._quorvel.__file__).parent.glob("libquorvel.so.*"))
        if not shipped:
            pytest.skip("QUORVEL_LIBRARY names no libquorvel and none is shipped")
        path = shipped[0]
    return CLibrary(path)
