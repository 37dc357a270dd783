// The batch form of encode and decode: many inputs, each written whole to
// one folder under its own name. Worker threads take the inputs in turn,
// each coding several files side by side through the library's
// multi-stream calls; an input that fails is reported with its name, its
// output is removed, and the others go on.
#ifndef QUORVEL_TOOLS_BATCH_H
#define QUORVEL_TOOLS_BATCH_H

#include <string>

#include "convert/tool_error.h"
#include "tools/commands.h"
#include "tools/options.h"

namespace quorvel::tool {

// DIR/NAME.EXT for the input `path`: NAME is its file name without the
// folder and without its last extension.
std::string BatchOutputPath(const std::string& folder, const std::string& path,
                            const std::string& extension);

// Worker threads when -j is not given: the cores this process may run on.
unsigned DefaultWorkers();

// Codes every input of `options` (encode or decode with an output folder).
// Problems found before any work (an output folder that is not one, an
// output format it cannot write, two inputs with one output name, an output
// that is its input) throw ToolError; after that, each failing input is
// reported on console.err, as are the warnings of the single-file form,
// and the result is the status of the first failure, or kOk. The workers
// and the files each holds are fitted to the descriptors the process may
// open.
ExitStatus RunBatch(const Options& options, const Console& console);

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_BATCH_H
