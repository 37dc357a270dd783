// The module's file functions: a file encoded or decoded by the conversion
// library the quorvel tool uses, so that the output is the tool's, byte
// for byte.
#ifndef QUORVEL_PYTHON_SRC_FILE_CODING_H
#define QUORVEL_PYTHON_SRC_FILE_CODING_H

#include <pybind11/pybind11.h>

namespace quorvel::python {

// Adds _encode_file, _decode_file, _FileFailure and _RAW_RATES to `m`;
// quorvel/__init__.py wraps them.
void BindFileCoding(pybind11::module_& m);

}  // namespace quorvel::python

#endif  // QUORVEL_PYTHON_SRC_FILE_CODING_H
