// Windows side of the platform layer: the system's registry, loader and
// string-resource calls, used as they are. Keys live under
// HKEY_CLASSES_ROOT; modules are found through the system's DLL search.
#include <windows.h>

#include "platform/platform.h"

namespace quorvel::platform {

// The shared header spells these two reasons itself, so a value that differed from the system's
// stops the build here.
static_assert(kProcessAttach == DLL_PROCESS_ATTACH && kProcessDetach == DLL_PROCESS_DETACH,
              "entry-point reasons are the system's");

namespace {

// The handle is the system's HKEY under another pointer type; nothing is allocated around it, so
// closing the HKEY is all the cleanup a key needs.
HKEY AsKey(RegistryKey key) { return reinterpret_cast<HKEY>(key); }

// Shared end of opening and creating: `*key` is written only on success, so after a failure the
// caller's variable keeps its old value.
bool Opened(LONG result, HKEY opened, RegistryKey* key) {
  if (result != ERROR_SUCCESS) return false;
  *key = reinterpret_cast<RegistryKey>(opened);
  return true;
}

}  // namespace

bool OpenRegistryKey(const char* name, RegistryKey* key) {
  if (name == nullptr || key == nullptr) return false;
  HKEY opened = nullptr;
  const LONG result = RegOpenKeyA(HKEY_CLASSES_ROOT, name, &opened);
  return Opened(result, opened, key);
}

bool CreateRegistryKey(const char* name, RegistryKey* key) {
  if (name == nullptr || key == nullptr) return false;
  HKEY opened = nullptr;
  const LONG result = RegCreateKeyA(HKEY_CLASSES_ROOT, name, &opened);
  return Opened(result, opened, key);
}

bool QueryRegistryDefault(RegistryKey key, char* text, int32_t size) {
  if (text == nullptr || size <= 0) return false;
  // Goes in as the buffer's capacity, terminator included, and comes back as the size of the text:
  // with `size` 8, seven characters fit and eight fail.
  LONG bytes = size;
  return RegQueryValueA(AsKey(key), "", text, &bytes) == ERROR_SUCCESS;
}

bool SetRegistryDefault(RegistryKey key, const char* text, uint32_t length) {
  if (text == nullptr) return false;
  return RegSetValueA(AsKey(key), "", REG_SZ, text, length) == ERROR_SUCCESS;
}

bool EnumerateRegistryKey(RegistryKey key, uint32_t index, char* name, uint32_t size) {
  if (name == nullptr) return false;
  // The end of the list and a name too long for `name` both come back as false, so a caller cannot
  // tell them apart.
  return RegEnumKeyA(AsKey(key), index, name, size) == ERROR_SUCCESS;
}

void CloseRegistryKey(RegistryKey key) { RegCloseKey(AsKey(key)); }

ModuleHandle OpenModule(const char* fileName) {
  if (fileName == nullptr) return nullptr;
  return reinterpret_cast<ModuleHandle>(LoadLibraryA(fileName));
}

void CloseModule(ModuleHandle module) {
  // Drops one reference; the system unloads the module once every load of it has been released.
  if (module != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

int32_t LoadModuleString(ModuleHandle module, uint32_t id, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  // A null instance would mean the program's own resources.
  if (module == nullptr) return 0;
  return LoadStringA(reinterpret_cast<HINSTANCE>(module), id, buffer, size);
}

}  // namespace quorvel::platform
