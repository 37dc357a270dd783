// The host environment on Linux: libquorvel.so opened with dlopen, a
// temporary folder as the registry (QUORVEL_REGISTRY), and the test language
// libraries found through LD_LIBRARY_PATH, which the test runner sets.
#include <dlfcn.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/api/host_environment.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A registry key is a folder below the one QUORVEL_REGISTRY names, and a key's default value is a
// file "@" inside it. TestRegistry creates that root and builds its keys there, while HostLibrary
// holds the dlopen handle and the functions looked up through it.
const char kLocaleFolder[] = "Software/Brantis/Languages/Locale";
// Linux reads the 32-bit lists, whatever its width.
const char kLanguagesFolder[] = "Software/Brantis/Languages/32bit";
const char kOtherLanguagesFolder[] = "Software/Brantis/Languages/64bit";

fs::path RegistryFolder() { return fs::path(getenv("QUORVEL_REGISTRY")); }

}  // namespace

HostLibrary::HostLibrary() {
  // RTLD_NOW makes an unresolved function fail here, not at its first call.
  library = dlopen(QUORVEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return;
  functions = LookUpFunctions(
      [this](const char* name) { return reinterpret_cast<void (*)()>(dlsym(library, name)); });
}

HostLibrary::~HostLibrary() { Unload(); }

void HostLibrary::Unload() {
  if (library != nullptr) dlclose(library);
  // Cleared so that the destructor after an explicit Unload closes nothing twice, and Loaded()
  // turns false.
  library = nullptr;
  functions = QuorvelFunctions{};
}

TestRegistry::TestRegistry() {
  // A writable array, because mkdtemp replaces the X's in place.
  char folder[] = "/tmp/quorvel-registry-XXXXXX";
  if (mkdtemp(folder) != nullptr) setenv("QUORVEL_REGISTRY", folder, 1);
}

TestRegistry::~TestRegistry() {
  // Taking the error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(RegistryFolder(), ignored);
  unsetenv("QUORVEL_REGISTRY");
}

void TestRegistry::SetLocale(const std::string& text) {
  CreateLocaleKeyWithoutValue();
  // Opening truncates, so a second call replaces the earlier text.
  std::ofstream(RegistryFolder() / kLocaleFolder / "@", std::ios::binary) << text;
}

void TestRegistry::CreateLocaleKeyWithoutValue() {
  fs::create_directories(RegistryFolder() / kLocaleFolder);
}

void TestRegistry::RemoveLocale() { fs::remove_all(RegistryFolder() / kLocaleFolder); }

std::optional<std::string> TestRegistry::Locale() const {
  const fs::path key = RegistryFolder() / kLocaleFolder;
  // A missing key gives none; a key without "@" gives an empty string.
  if (!fs::is_directory(key)) return std::nullopt;
  std::ifstream value(key / "@", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(value), std::istreambuf_iterator<char>());
}

void TestRegistry::ListLibraries(const std::string& languageKey,
                                 const std::vector<std::string>& fileNames, Width width) {
  const char* folder = width == Width::kOwn ? kLanguagesFolder : kOtherLanguagesFolder;
  for (const std::string& name : fileNames) {
    // For key "1024" and file "a.so" this makes the folder 32bit/1024/a.so; an empty list makes
    // nothing.
    fs::create_directories(RegistryFolder() / folder / languageKey / name);
  }
}

std::string LanguageLibraryFile(const std::string& stem) {
  return "libquorvel_lang_" + stem + ".so";
}

bool IsLibraryLoaded(const std::string& fileName) {
  // RTLD_NOLOAD finds only a library already loaded, but adds a reference, which the dlclose below
  // gives back.
  void* library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);
  return true;
}

}  // namespace quorvel::test
