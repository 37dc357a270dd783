#!/usr/bin/env bash
# The package as a user installs it: pip install --no-build-isolation of
# the python/ folder into a fresh virtual environment that sees the
# system's site packages (numpy, pytest), with no package index; then the
# exactness and module tests against the installed package, which must
# carry its own libquorvel, stub, py.typed and licence. The install is made
# from a copy of the checkout, read-only (when not root, whom nothing
# stops), and must leave that copy exactly as it was: the build happens
# elsewhere.
#
#   pip_install_test.sh PYTHON SOURCE_DIR WORK_DIR
set -euo pipefail
python=$1
source=$2
work=$3
# The package and its library must come from the environment alone.
unset PYTHONPATH QUORVEL_LIBRARY
export PYTHONDONTWRITEBYTECODE=1

unset QUORVEL_PYTHON_BUILD_BASE

if [ -d "$work" ]; then chmod -R u+w "$work"; fi
rm -rf "$work"
mkdir -p "$work/checkout"
if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
  git -C "$source" ls-files -z | tar -C "$source" --null -T - -cf - | tar -C "$work/checkout" -xf -
else
  tar -C "$source" --exclude=./build --exclude=./.git -cf - . | tar -C "$work/checkout" -xf -
fi
chmod -R a-w "$work/checkout"
(cd "$work/checkout" && find . -printf '%p %s %T@\n' | sort) >"$work/before.txt"
"$python" -m venv --system-site-packages "$work/venv"
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2} \
  "$work/venv/bin/pip" install --no-build-isolation --no-index --disable-pip-version-check -q \
  "$work/checkout/python"
(cd "$work/checkout" && find . -printf '%p %s %T@\n' | sort) >"$work/after.txt"
if ! diff "$work/before.txt" "$work/after.txt"; then
  echo "pip install wrote into the checkout (lines with > above)" >&2
  exit 1
fi
chmod -R u+w "$work/checkout"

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
  "$source/python/tests/test_exactness.py" "$source/python/tests/test_module.py" \
  "$source/python/tests/test_typing.py"
