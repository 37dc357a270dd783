// The host environment on Windows: quorvel.dll loaded with LoadLibraryA and
// its functions found with GetProcAddress, as a host application does; the
// real registry under HKEY_CLASSES_ROOT\Software\Brantis; the test language
// DLLs beside the test program, where the DLL search looks first.
#include <windows.h>

#include "tests/api/host_environment.h"

namespace quorvel::test {
namespace {

const char kVendorKey[] = "Software\\Brantis";
const char kLocaleKey[] = "Software\\Brantis\\Languages\\Locale";
// Each width of DLL has its own lists: a process loads DLLs of its own width only.
#if defined(_WIN64)
const char kLanguagesKey[] = "Software\\Brantis\\Languages\\64bit\\";
const char kOtherLanguagesKey[] = "Software\\Brantis\\Languages\\32bit\\";
#else
const char kLanguagesKey[] = "Software\\Brantis\\Languages\\32bit\\";
const char kOtherLanguagesKey[] = "Software\\Brantis\\Languages\\64bit\\";
#endif

void ClearRegistry() { RegDeleteTreeA(HKEY_CLASSES_ROOT, kVendorKey); }

void CreateKey(const std::string& name) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, name.c_str(), &key) == ERROR_SUCCESS) RegCloseKey(key);
}

}  // namespace

HostLibrary::HostLibrary() {
  HMODULE module = LoadLibraryA("quorvel.dll");
  library = module;
  if (module == nullptr) return;
  // Through the generic function type, which every function type converts to.
  functions = LookUpFunctions([module](const char* name) {
    return reinterpret_cast<void (*)()>(GetProcAddress(module, name));
  });
}

HostLibrary::~HostLibrary() { Unload(); }

void HostLibrary::Unload() {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
  library = nullptr;
  functions = QuorvelFunctions{};
}

TestRegistry::TestRegistry() { ClearRegistry(); }

TestRegistry::~TestRegistry() { ClearRegistry(); }

void TestRegistry::SetLocale(const std::string& text) {
  HKEY key = nullptr;
  if (RegCreateKeyA(HKEY_CLASSES_ROOT, kLocaleKey, &key) != ERROR_SUCCESS) return;
  RegSetValueA(key, "", REG_SZ, text.c_str(), static_cast<DWORD>(text.size()));
  RegCloseKey(key);
}

void TestRegistry::CreateLocaleKeyWithoutValue() { CreateKey(kLocaleKey); }

void TestRegistry::RemoveLocale() { RegDeleteTreeA(HKEY_CLASSES_ROOT, kLocaleKey); }

std::optional<std::string> TestRegistry::Locale() const {
  HKEY key = nullptr;
  if (RegOpenKeyA(HKEY_CLASSES_ROOT, kLocaleKey, &key) != ERROR_SUCCESS) return std::nullopt;
  char text[256] = "";
  LONG size = sizeof text;
  // A value never set reads as the empty text.
  if (RegQueryValueA(key, "", text, &size) != ERROR_SUCCESS) text[0] = '\0';
  RegCloseKey(key);
  return std::string(text);
}

void TestRegistry::ListLibraries(const std::string& languageKey,
                                 const std::vector<std::string>& fileNames, Width width) {
  const std::string list = width == Width::kOwn ? kLanguagesKey : kOtherLanguagesKey;
  for (const std::string& name : fileNames) CreateKey(list + languageKey + "\\" + name);
}

std::string LanguageLibraryFile(const std::string& stem) { return "quorvel_lang_" + stem + ".dll"; }

bool IsLibraryLoaded(const std::string& fileName) {
  return GetModuleHandleA(fileName.c_str()) != nullptr;
}

}  // namespace quorvel::test
