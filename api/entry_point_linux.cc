// Load and unload of the shared object. The constructor builds the flavor
// descriptor and records the library's module; the unload step is
// registered with atexit after the descriptor's construction, so at dlclose
// or process exit it runs first and the descriptor is destroyed after it
// (a destructor function would run after the descriptor at process exit).
#include <cstdlib>

#include "api/entry_point.h"
#include "platform/platform.h"

namespace {

void DetachLibrary() { quorvel::DetachProcess(); }

__attribute__((constructor)) void AttachLibrary() {
  quorvel::AttachProcess(quorvel::platform::OwnModule());
  std::atexit(DetachLibrary);
}

}  // namespace
