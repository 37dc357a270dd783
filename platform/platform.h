// The operating-system calls behind the flavor's localized texts: the
// registry under its classes root, loading and releasing language
// libraries, and reading a module's string table. Windows maps each call
// onto the system's own; Linux provides the same behaviour with a folder
// tree for the registry and shared objects for modules. Nothing outside
// this folder talks to the operating system.
#ifndef QUORVEL_PLATFORM_PLATFORM_H
#define QUORVEL_PLATFORM_PLATFORM_H

#include <cstdint>

namespace quorvel::platform {

// An open registry key; null is never a valid key.
struct RegistryKeyData;
using RegistryKey = RegistryKeyData*;

// A loaded module. OpenModule reports failure with a handle of 32 or less
// (in practice null), the convention of the Windows loader.
struct ModuleData;
using ModuleHandle = ModuleData*;

// Key names are paths below the classes root with components separated by
// backslashes, such as "Software\\Brantis\\Languages\\Locale".

// The key below "Software\\Brantis\\Languages\\" that lists this build's
// language libraries, one subkey per language id. A 64-bit Windows DLL
// cannot load the 32-bit language DLLs listed under "32bit", so it reads
// lists of its own under "64bit"; every other build reads "32bit".
#if defined(_WIN64)
inline constexpr char kLanguageListKey[] = "64bit\\";
#else
inline constexpr char kLanguageListKey[] = "32bit\\";
#endif

// Opens an existing key. Returns false when it is missing or the name is
// not acceptable.
bool OpenRegistryKey(const char* name, RegistryKey* key);

// Opens a key, creating it and any missing parent first.
bool CreateRegistryKey(const char* name, RegistryKey* key);

// Copies the key's default text value and its terminating zero into `text`,
// which holds `size` bytes. A key whose default value was never set reads as
// the empty text. Fails when the text and its terminator do not fit.
bool QueryRegistryDefault(RegistryKey key, char* text, int32_t size);

// Stores the `length` characters at `text` as the key's default text value.
bool SetRegistryDefault(RegistryKey key, const char* text, uint32_t length);

// Copies the name of the key's subkey number `index` (from 0, in the order
// of names compared without regard to letter case) and its terminating zero
// into `name`, which holds `size` bytes. Fails once `index` passes the last
// subkey, and when the name does not fit.
bool EnumerateRegistryKey(RegistryKey key, uint32_t index, char* name, uint32_t size);

void CloseRegistryKey(RegistryKey key);

// Loads a module by file name, found through the system's library search.
ModuleHandle OpenModule(const char* fileName);

// Releases a module that OpenModule returned.
void CloseModule(ModuleHandle module);

// Copies string `id` of the module's string table into `buffer`, which
// holds `size` characters: at most size - 1 characters and a terminating
// zero. Returns the number of characters copied, 0 when the module has no
// such string (or for a null module).
int32_t LoadModuleString(ModuleHandle module, uint32_t id, char* buffer, int32_t size);

#if defined(_WIN32)
// The reasons for which the system calls a library's entry point.
enum EntryReason : unsigned long {
  kProcessDetach = 0,
  kProcessAttach = 1,
};
#else
// The library's own module, whose string table is the built-in one. There
// is no entry-point argument that names it on Linux.
ModuleHandle OwnModule();
#endif

}  // namespace quorvel::platform

#endif  // QUORVEL_PLATFORM_PLATFORM_H
