#!/usr/bin/env bash
# The package as a user installs it: pip install --no-build-isolation of
# the python/ folder into a fresh virtual environment that sees the
# system's site packages (numpy, pytest), with no package index; then the
# exactness and module tests against the installed package, which must
# carry its own libquorvel, stub, py.typed and licence.
#
#   pip_install_test.sh PYTHON SOURCE_DIR WORK_DIR
set -euo pipefail
python=$1
source=$2
work=$3
# The package and its library must come from the environment alone.
unset PYTHONPATH QUORVEL_LIBRARY
export PYTHONDONTWRITEBYTECODE=1

rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
QUORVEL_PYTHON_BUILD_BASE="$work/build" \
  CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
  "$work/venv/bin/pip" install --no-build-isolation --no-index --disable-pip-version-check -q \
  "$source/python"

cd "$work"
"$work/venv/bin/python" - "$work/venv" <<'PY'
import sys
from pathlib import Path
import quorvel
package = Path(quorvel.__file__).parent
assert str(package).startswith(sys.argv[1]), package
for shipped in ("libquorvel.so.2", "__init__.pyi", "py.typed", "LICENSE"):
    assert (package / shipped).is_file(), shipped
from importlib.metadata import metadata
assert metadata("quorvel")["License"] == "BSD-3-Clause", metadata("quorvel")["License"]
PY
"$work/venv/bin/python" -m pytest -q -p no:cacheprovider \
  "$source/python/tests/test_exactness.py" "$source/python/tests/test_module.py"
