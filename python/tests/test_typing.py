"""The type stub as a type checker reads it: the calls that work at run time
pass mypy, rates as plain ints, decode's data as any buffer, paths as str,
bytes or os.PathLike and any executor with submit, and what the module
refuses is refused."""

import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

import quorvel
from conftest import DATA_DIR

ACCEPTED = """
import array
import os
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path
from typing import Optional

import numpy as np
import quorvel

def code(rate: int, header: bytes, samples: np.ndarray) -> None:
    pcm = np.zeros(160, np.int16)
    quorvel.encode(pcm, rate)
    quorvel.encode(np.zeros(160, np.float32), rate=rate)
    quorvel.roundtrip(pcm, rate)
    quorvel.Encoder(rate).encode(pcm)
    quorvel.decode(header)
    quorvel.decode(bytearray(header), strict=False)
    quorvel.decode(memoryview(header))
    quorvel.decode(np.frombuffer(header, np.uint8))
    quorvel.decode(array.array("B", header))
    quorvel.Decoder().decode(np.frombuffer(header, np.uint8))

def files(folder: Path, speech: str, rate: Optional[int]) -> list[str]:
    coded = quorvel.encode_file(speech, folder / "a.qvl", rate=rate)
    seconds: float = coded.seconds + quorvel.decode_file(folder / "a.qvl", folder / "a.wav").seconds
    quorvel.encode_file(os.fsencode(speech), str(folder / "b.qvl"))
    kind = ""
    try:
        quorvel.decode_file(speech, folder / "b.xyz")
    except quorvel.CodingError as error:
        kind = error.kind
    with ThreadPoolExecutor(2) as pool:
        report = quorvel.transcode([speech, folder / "a.wav"], folder / "out", client=pool,
                                   progress=False)
    assert report.ok and seconds > 0 and kind == "refused"
    return [quorvel.output_path(folder, f.input) for f in report.done] + coded.warnings
"""

REFUSED = {
    "a text as data": 'quorvel.decode("frames")',
    "a float rate": "quorvel.encode(np.zeros(160, np.int16), 8000.0)",
    "a list as samples": "quorvel.encode([0, 1, 2])",
    "a float raw rate": 'quorvel.encode_file("a.raw", "a.qvl", rate=8000.0)',
    "a number as a path": 'quorvel.decode_file(5, "a.wav")',
    "an executor without submit": 'quorvel.transcode(["a.wav"], "out", client=object())',
}


def mypy(source, folder):
    program = folder / "program.py"
    program.write_text(source)
    # An installed package is found where it is installed (mypy refuses
    # site-packages on its path); the build tree's is pointed at.
    env = {"PATH": "/usr/bin:/bin"}
    package_parent = Path(quorvel.__file__).parent.parent
    if package_parent.name != "site-packages":
        env["MYPYPATH"] = str(package_parent)
    return subprocess.run(
        [sys.executable, "-m", "mypy", "--no-error-summary", "--cache-dir", str(folder / "cache"),
         str(program)],
        env=env,
        capture_output=True,
        text=True,
    )


def test_what_runs_passes(tmp_path):
    result = mypy(ACCEPTED, tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


@pytest.mark.parametrize("rate", quorvel.RATES)
def test_what_passes_runs(rate):
    program = {}
    exec(ACCEPTED, program)
    program["code"](rate, quorvel.encode(np.zeros(880, np.int16)), None)


def test_file_calls_that_pass_run(tmp_path):
    program = {}
    exec(ACCEPTED, program)
    speech = str(DATA_DIR / "speech_8000.wav")
    outputs = program["files"](tmp_path, speech, None)
    assert [Path(path).name for path in outputs] == ["speech_8000.qvl", "a.qvl"]


@pytest.mark.parametrize("call", REFUSED.values(), ids=REFUSED.keys())
def test_what_the_module_refuses_is_refused(tmp_path, call):
    result = mypy("import numpy as np\nimport quorvel\n" + call + "\n", tmp_path)
    assert result.returncode == 1, result.stdout + result.stderr
    assert "[arg-type]" in result.stdout, result.stdout
