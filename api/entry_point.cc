#include "api/entry_point.h"

#include "api/flavor_descriptor.h"
#include "api/localized_strings.h"

namespace quorvel {

void AttachProcess(platform::ModuleHandle self) {
  // Built here, before anything else, so that the runtime registers its
  // destruction before the entry point's own unload step and therefore runs
  // it after that step.
  StaticFlavorDescriptor();
  moduleHandle = self;
}

void DetachProcess() { UnloadLanguageLibraries(); }

}  // namespace quorvel
