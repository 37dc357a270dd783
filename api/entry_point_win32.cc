// The DLL's entry point. The runtime calls it after its own start-up and,
// at unload, before it destroys static objects, so the flavor descriptor
// outlives the release of the language libraries.
#include "api/entry_point.h"
#include "platform/platform.h"

extern "C" int __stdcall DllMain(void* instance, unsigned long reason, void* /*reserved*/) {
  switch (reason) {
    case quorvel::platform::kProcessAttach:
      quorvel::AttachProcess(static_cast<quorvel::platform::ModuleHandle>(instance));
      break;
    case quorvel::platform::kProcessDetach:
      quorvel::DetachProcess();
      break;
    default:  // thread attach and detach: nothing
      break;
  }
  return 1;
}
