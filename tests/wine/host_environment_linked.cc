// The host environment of a program linked against quorvel.dll's import
// library, built from quorvel.h as a host includes it: the functions are
// the ones the loader bound when the program started, so the DLL stays
// loaded for the whole run. Serves the codec output tests, which need
// nothing else of the environment.
#include "tests/api/host_environment.h"

namespace quorvel::test {

HostLibrary::HostLibrary() { functions = LinkedFunctions(); }

HostLibrary::~HostLibrary() { Unload(); }

void HostLibrary::Unload() { functions = QuorvelFunctions{}; }

}  // namespace quorvel::test
