"""encode_file and decode_file against the quorvel tool: the same bytes,
the same warnings and the same refusals, from one conversion library."""

import os
import shutil
import subprocess

import pytest

import quorvel
from conftest import DATA_DIR

SOX = shutil.which("sox")


def sox(*args):
    subprocess.run([SOX, *map(str, args)], check=True, capture_output=True)


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """Audio the tool reads in different ways, by name: (path, raw rate)."""
    if SOX is None:
        pytest.skip("sox makes the inputs in other formats")
    folder = tmp_path_factory.mktemp("inputs")
    speech = DATA_DIR / "speech_44100.wav"
    sox(speech, "-r", "22050", "-c", "2", folder / "stereo_22050.flac")
    sox(speech, "-r", "16000", "-b", "24", folder / "deep_16000.aiff")
    # Float samples twice as loud as full scale: clipped, with a warning.
    sox("-v", "2", speech, "-e", "floating-point", "-b", "32", folder / "loud_float.wav")
    sox(speech, "-r", "12000", "-t", "raw", "-e", "signed", "-b", "16", folder / "speech.s16")
    truncated = folder / "truncated.wav"
    truncated.write_bytes((DATA_DIR / "speech_8000.wav").read_bytes()[:20000])
    # Raw PCM that starts like a WAV file: its header is coded as samples.
    headed = folder / "headed.raw"
    headed.write_bytes((DATA_DIR / "speech_8000.wav").read_bytes())
    return {
        "wav_8000": (DATA_DIR / "speech_8000.wav", None),
        "wav_44100": (speech, None),
        "flac_stereo": (folder / "stereo_22050.flac", None),
        "aiff_24bit": (folder / "deep_16000.aiff", None),
        "float_clipped": (folder / "loud_float.wav", None),
        "raw_12000": (folder / "speech.s16", 12000),
        "truncated": (truncated, None),
        "raw_headed": (headed, None),
    }


def tool_run(tool, *args):
    """The tool's exit status and its warnings, without the bar."""
    result = subprocess.run([tool.path, *map(str, args)], capture_output=True, text=True)
    return result.returncode, result.stderr.splitlines()


def warning_texts(lines):
    return [line.split(": warning: ", 1)[1] for line in lines if ": warning: " in line]


@pytest.mark.parametrize(
    "name",
    ["wav_8000", "wav_44100", "flac_stereo", "aiff_24bit", "float_clipped", "raw_12000",
     "truncated", "raw_headed"],
)  # fmt: skip
def test_encode_file_gives_the_tools_bytes_and_warnings(inputs, tool, tmp_path, name):
    src, rate = inputs[name]
    rate_args = ["--raw-rate", rate] if rate else []
    status, lines = tool_run(tool, "encode", *rate_args, src, tmp_path / "tool.qvl")
    assert status == 0, lines
    result = quorvel.encode_file(src, tmp_path / "module.qvl", rate=rate)
    coded = (tmp_path / "module.qvl").read_bytes()
    assert coded == (tmp_path / "tool.qvl").read_bytes()
    assert result.frames * quorvel.FRAME_BYTES == len(coded)
    assert result.warnings == warning_texts(lines)
    assert result.seconds > 0


def test_warnings_name_what_happened(inputs, tmp_path):
    clipped = quorvel.encode_file(inputs["float_clipped"][0], tmp_path / "a.qvl")
    assert len(clipped.warnings) == 1 and "clipped to 16 bits" in clipped.warnings[0]
    short = quorvel.encode_file(inputs["truncated"][0], tmp_path / "b.qvl")
    assert "ends before the length its header promises" in short.warnings[0]


@pytest.mark.parametrize("extension", ["wav", "raw", "flac"])
def test_decode_file_gives_the_tools_bytes(tool, tmp_path, extension):
    coded = tmp_path / "in.qvl"
    quorvel.encode_file(DATA_DIR / "speech_8000.wav", coded)
    # Trailing bytes are left out with the tool's warning.
    coded.write_bytes(coded.read_bytes() + b"\x01\x02\x03")
    status, lines = tool_run(tool, "decode", coded, tmp_path / f"tool.{extension}")
    assert status == 0, lines
    result = quorvel.decode_file(coded, tmp_path / f"module.{extension}")
    assert (tmp_path / f"module.{extension}").read_bytes() == (
        tmp_path / f"tool.{extension}"
    ).read_bytes()
    assert result.warnings == warning_texts(lines) and "3 trailing bytes" in result.warnings[0]
    assert result.seconds == result.frames * quorvel.FRAME_SAMPLES / quorvel.SAMPLE_RATE


def test_decode_file_warns_of_an_audio_file_as_the_tool_does(tool, tmp_path):
    """A WAV file given as coded frames is decoded all the same, as noise."""
    wav = DATA_DIR / "speech_8000.wav"
    status, lines = tool_run(tool, "decode", wav, tmp_path / "tool.raw")
    assert status == 0, lines
    result = quorvel.decode_file(wav, tmp_path / "module.raw")
    assert (tmp_path / "module.raw").read_bytes() == (tmp_path / "tool.raw").read_bytes()
    assert result.warnings == warning_texts(lines)
    assert "starts like a WAV file" in result.warnings[0]


def test_failures_raise_the_tools_message_and_write_nothing(tool, tmp_path):
    speech = tmp_path / "speech.wav"
    shutil.copy(DATA_DIR / "speech_8000.wav", speech)
    not_audio = tmp_path / "notes.wav"
    not_audio.write_text("not audio at all\n")
    empty = tmp_path / "empty.qvl"
    empty.write_bytes(b"")
    existing = tmp_path / "existing.qvl"
    existing.write_bytes(b"earlier")
    os.symlink(speech, tmp_path / "link.wav")
    cases = [
        (quorvel.encode_file, tmp_path / "missing.wav", tmp_path / "a.qvl", "input"),
        (quorvel.encode_file, not_audio, existing, "input"),
        (quorvel.encode_file, speech, tmp_path / "link.wav", "refused"),
        (quorvel.encode_file, speech, tmp_path / "no" / "folder.qvl", "output"),
        (quorvel.decode_file, empty, tmp_path / "b.wav", "input"),
        (quorvel.decode_file, existing, tmp_path / "c.wav", "input"),
        (quorvel.decode_file, speech, tmp_path / "d.xyz", "refused"),
    ]
    for function, src, dst, kind in cases:
        command = "encode" if function is quorvel.encode_file else "decode"
        status, lines = tool_run(tool, command, "-q", src, dst)
        with pytest.raises(quorvel.CodingError) as caught:
            function(src, dst)
        assert status != 0
        assert str(caught.value) == lines[0], (src, dst)
        assert caught.value.kind == kind, (src, dst)
        assert caught.value.path in str(caught.value)
    assert existing.read_bytes() == b"earlier"
    assert sorted(p.name for p in tmp_path.iterdir()) == [
        "empty.qvl", "existing.qvl", "link.wav", "notes.wav", "speech.wav"
    ]  # fmt: skip
    assert speech.read_bytes() == (DATA_DIR / "speech_8000.wav").read_bytes()


@pytest.mark.parametrize(
    "kwargs, exception, words",
    [
        ({"src": 5}, TypeError, "src must be a str, bytes or os.PathLike path, not int"),
        ({"dst": None}, TypeError, "dst must be"),
        ({"src": "-"}, ValueError, "src must name a file, not '-'"),
        ({"dst": ""}, ValueError, "dst must name a file"),
        ({"src": "a\0b"}, ValueError, "NUL"),
        ({"rate": 999}, ValueError, "1000 to 384000 Hz, not 999"),
        ({"rate": 8000.0}, TypeError, "int or None, not float"),
        ({"rate": True}, TypeError, "not bool"),
    ],
)
def test_bad_arguments(tmp_path, kwargs, exception, words):
    arguments = {"src": DATA_DIR / "speech_8000.wav", "dst": tmp_path / "a.qvl", **kwargs}
    with pytest.raises(exception, match=words):
        quorvel.encode_file(arguments.pop("src"), arguments.pop("dst"), **arguments)
    assert not (tmp_path / "a.qvl").exists()


def test_the_error_pickles():
    """Executors carry exceptions between processes."""
    import pickle

    error = pickle.loads(pickle.dumps(quorvel.CodingError("quorvel: a: bad", "input", "a")))
    assert (str(error), error.kind, error.path) == ("quorvel: a: bad", "input", "a")
