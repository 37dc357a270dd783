// What the library does as it loads and unloads, in order. The Windows
// entry point and the Linux constructor both come here.
#ifndef QUORVEL_API_ENTRY_POINT_H
#define QUORVEL_API_ENTRY_POINT_H

#include "platform/platform.h"

namespace quorvel {

// Builds the static flavor descriptor, then records the library's own
// module, the last source of the flavor texts.
void AttachProcess(platform::ModuleHandle self);

// Releases the cached language libraries. The runtime destroys the
// descriptor afterwards, freeing the last value it handed out.
void DetachProcess();

}  // namespace quorvel

#endif  // QUORVEL_API_ENTRY_POINT_H
