// Linux side of the platform layer.
//
// Registry: a folder tree. The classes root is the folder named by
// $QUORVEL_REGISTRY, else $XDG_CONFIG_HOME/quorvel/registry, else
// ~/.config/quorvel/registry. A key is a folder, its subkeys are its
// subfolders and its default text value is the content of the file "@" in
// it, byte for byte, with no terminator. Key names never leave the root:
// empty components, "." and "..", a slash inside a component and a
// component named "@" are refused.
//
// Modules: shared objects opened with dlopen by file name (the loader's
// search: LD_LIBRARY_PATH, the cache, the default folders) whose string
// table is the array they export as QuorvelStringTable.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "platform/string_table.h"
#include "resources/string_table.h"

namespace quorvel::platform {

struct RegistryKeyData {
  char path[PATH_MAX];
};

struct ModuleData {
  void* library;  // null for the library itself, which is never released
  const QVStringTableEntry* strings;
};

namespace {

constexpr char kDefaultValueFile[] = "@";

// Appends `count` bytes at `text` to the zero-terminated path, or fails when
// the path would not fit.
bool AppendToPath(char* path, const char* text, size_t count) {
  const size_t length = std::strlen(path);
  if (length + count >= PATH_MAX) return false;
  std::memcpy(path + length, text, count);
  path[length + count] = '\0';
  return true;
}

bool SetPath(char* path, const char* first, const char* second) {
  path[0] = '\0';
  return AppendToPath(path, first, std::strlen(first)) &&
         AppendToPath(path, second, std::strlen(second));
}

bool IsSet(const char* value) { return value != nullptr && value[0] != '\0'; }

// The folder of the classes root.
bool RegistryRoot(char* path) {
  const char* chosen = std::getenv("QUORVEL_REGISTRY");
  if (IsSet(chosen)) return SetPath(path, chosen, "");
  // Relative XDG folders are to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (IsSet(config) && config[0] == '/') return SetPath(path, config, "/quorvel/registry");
  const char* home = std::getenv("HOME");
  if (IsSet(home)) return SetPath(path, home, "/.config/quorvel/registry");
  return false;
}

bool IsAcceptableComponent(const char* component, size_t length) {
  if (length == 0) return false;
  if (length == 1 && component[0] == '.') return false;
  if (length == 2 && component[0] == '.' && component[1] == '.') return false;
  if (length == 1 && component[0] == kDefaultValueFile[0]) return false;
  return std::memchr(component, '/', length) == nullptr;
}

// Makes the folder at `path` and any missing parent, like mkdir -p.
bool MakeFolders(char* path) {
  for (char* p = path + 1; *p != '\0'; ++p) {
    if (*p != '/') continue;
    *p = '\0';
    const bool made = mkdir(path, 0777) == 0 || errno == EEXIST;
    *p = '/';
    if (!made) return false;
  }
  return mkdir(path, 0777) == 0 || errno == EEXIST;
}

// Builds the folder of key `name` below the root; with `create`, makes it
// and every missing folder on the way. Succeeds when the folder exists.
bool KeyPath(const char* name, bool create, char* path) {
  if (name == nullptr || !RegistryRoot(path)) return false;
  const char* component = name;
  while (true) {
    const char* end = std::strchr(component, '\\');
    const size_t length = end ? static_cast<size_t>(end - component) : std::strlen(component);
    if (!IsAcceptableComponent(component, length)) return false;
    if (!AppendToPath(path, "/", 1) || !AppendToPath(path, component, length)) return false;
    if (end == nullptr) break;
    component = end + 1;
  }
  if (create && !MakeFolders(path)) return false;
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool OpenKey(const char* name, bool create, RegistryKey* key) {
  if (key == nullptr) return false;
  auto* opened = new (std::nothrow) RegistryKeyData;
  if (opened == nullptr) return false;
  if (!KeyPath(name, create, opened->path)) {
    delete opened;
    return false;
  }
  *key = opened;
  return true;
}

// Registry order: names compared without regard to ASCII letter case, then
// byte by byte so that the order is total.
int CompareSubkeyNames(const dirent** a, const dirent** b) {
  const int folded = strcasecmp((*a)->d_name, (*b)->d_name);
  return folded != 0 ? folded : std::strcmp((*a)->d_name, (*b)->d_name);
}

int NotDotEntry(const dirent* entry) {
  return std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0;
}

bool IsFolder(const char* folder, const char* name) {
  char path[PATH_MAX];
  struct stat info;
  return SetPath(path, folder, "/") && AppendToPath(path, name, std::strlen(name)) &&
         stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool OpenRegistryKey(const char* name, RegistryKey* key) { return OpenKey(name, false, key); }

bool CreateRegistryKey(const char* name, RegistryKey* key) { return OpenKey(name, true, key); }

bool QueryRegistryDefault(RegistryKey key, char* text, int32_t size) {
  if (key == nullptr || text == nullptr || size <= 0) return false;
  char path[PATH_MAX];
  if (!SetPath(path, key->path, "/") || !AppendToPath(path, kDefaultValueFile, 1)) return false;
  // Without blocking, and only a regular file: a FIFO or a device put
  // there would hold every query that reads the setting.
  const int file = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (file < 0) {
    if (errno != ENOENT) return false;
    text[0] = '\0';  // never set: the empty text
    return true;
  }
  struct stat status {};
  if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(file);
    return false;
  }
  // Read one byte more than fits, to tell a text that fills the buffer
  // exactly (no room for the terminator) from one that fits.
  size_t length = 0;
  const size_t capacity = static_cast<size_t>(size);
  bool ok = true;
  while (length < capacity) {
    const ssize_t n = read(file, text + length, capacity - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    length += static_cast<size_t>(n);
  }
  close(file);
  if (!ok || length >= capacity) return false;
  text[length] = '\0';
  return true;
}

bool SetRegistryDefault(RegistryKey key, const char* text, uint32_t length) {
  if (key == nullptr || text == nullptr) return false;
  // Written beside the value and renamed over it, so that another process
  // reading the setting sees the old text or the new one, never a part.
  char path[PATH_MAX];
  char temporary[PATH_MAX];
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%ld.tmp", static_cast<long>(getpid()));
  if (!SetPath(path, key->path, "/") || !AppendToPath(path, kDefaultValueFile, 1) ||
      !SetPath(temporary, path, suffix)) {
    return false;
  }
  const int file = open(temporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (file < 0) return false;
  bool ok = true;
  for (uint32_t written = 0; ok && written < length;) {
    const ssize_t n = write(file, text + written, length - written);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) written += static_cast<uint32_t>(n);
  }
  ok = close(file) == 0 && ok;
  if (ok) ok = rename(temporary, path) == 0;
  if (!ok) unlink(temporary);
  return ok;
}

bool EnumerateRegistryKey(RegistryKey key, uint32_t index, char* name, uint32_t size) {
  if (key == nullptr || name == nullptr) return false;
  dirent** entries = nullptr;
  const int count = scandir(key->path, &entries, NotDotEntry, CompareSubkeyNames);
  if (count < 0) return false;
  const char* chosen = nullptr;
  uint32_t folders = 0;
  for (int i = 0; i < count && chosen == nullptr; ++i) {
    if (IsFolder(key->path, entries[i]->d_name) && folders++ == index) chosen = entries[i]->d_name;
  }
  // A name that does not fit fails, which ends a walk, as it does on Windows.
  const size_t length = chosen != nullptr ? std::strlen(chosen) : 0;
  const bool fits = chosen != nullptr && length < size;
  if (fits) std::memcpy(name, chosen, length + 1);
  for (int i = 0; i < count; ++i) std::free(entries[i]);
  std::free(entries);
  return fits;
}

void CloseRegistryKey(RegistryKey key) { delete key; }

ModuleHandle OpenModule(const char* fileName) {
  // A file name only: a path would bypass the library search.
  if (fileName == nullptr || fileName[0] == '\0' || std::strchr(fileName, '/') != nullptr) {
    return nullptr;
  }
  void* library = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto* module = new (std::nothrow) ModuleData;
  if (module == nullptr) {
    dlclose(library);
    return nullptr;
  }
  module->library = library;
  // A library without a table loads but holds no strings.
  module->strings = static_cast<const QVStringTableEntry*>(dlsym(library, QV_STRING_TABLE_SYMBOL));
  return module;
}

void CloseModule(ModuleHandle module) {
  if (module == nullptr || module->library == nullptr) return;
  dlclose(module->library);
  delete module;
}

int32_t LoadModuleString(ModuleHandle module, uint32_t id, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  if (module == nullptr || module->strings == nullptr) return 0;
  for (const QVStringTableEntry* entry = module->strings; entry->text != nullptr; ++entry) {
    if (entry->id != id) continue;
    size_t length = std::strlen(entry->text);
    if (length > static_cast<size_t>(size - 1)) length = static_cast<size_t>(size - 1);
    std::memcpy(buffer, entry->text, length);
    buffer[length] = '\0';
    return static_cast<int32_t>(length);
  }
  return 0;
}

ModuleHandle OwnModule() {
  static ModuleData own{nullptr, kOwnStringTable};
  return &own;
}

}  // namespace quorvel::platform
