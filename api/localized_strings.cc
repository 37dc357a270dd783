// Following the Locale setting: reading it, loading the language libraries
// listed for a new language into a cache of ten, writing the setting back,
// and searching the cache before the library's own string table.
#include "api/localized_strings.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace quorvel {

platform::ModuleHandle moduleHandle = nullptr;

namespace {

constexpr char kLocaleKey[] = "Software\\Brantis\\Languages\\Locale";
constexpr char kLanguagesKey[] = "Software\\Brantis\\Languages\\";

// The Locale text including its terminator; a longer text does not fit and
// reads as the default language.
constexpr int32_t kLocaleTextSize = 20;
// Subkey names are library file names of up to 255 characters.
constexpr uint32_t kLibraryNameSize = 256;

// The language libraries that are loaded, in registry order, filled from
// the first slot on.
struct LanguageLibrarySlots {
  static constexpr int32_t kSlots = 10;
  std::array<platform::ModuleHandle, kSlots> handles{};
  int32_t count = 0;
};

LanguageLibrarySlots LanguageLibraryCache;
int32_t currentLanguageId = kDefaultLanguageId;

// The loader reports failure with a handle of 32 or less.
bool IsLoaded(platform::ModuleHandle module) { return reinterpret_cast<uintptr_t>(module) > 32; }

// The leading decimal number of the text, with an optional sign after
// optional white space; 0 when there is none. Numbers beyond 32 bits are
// held at the nearest 32-bit value.
int32_t ParseLanguageId(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

int32_t ReadLocaleSetting() {
  int32_t languageId = kDefaultLanguageId;
  platform::RegistryKey key;
  if (!platform::OpenRegistryKey(kLocaleKey, &key)) return languageId;
  char text[kLocaleTextSize];
  if (platform::QueryRegistryDefault(key, text, kLocaleTextSize)) {
    languageId = ParseLanguageId(text);
  }
  platform::CloseRegistryKey(key);
  return languageId;
}

void WriteLocaleSetting(int32_t languageId) {
  platform::RegistryKey key;
  if (!platform::CreateRegistryKey(kLocaleKey, &key)) return;
  char text[16];
  const int length = std::snprintf(text, sizeof text, "%d", static_cast<int>(languageId));
  // A failed write is not reported: the next lookup simply reads the old text.
  platform::SetRegistryDefault(key, text, static_cast<uint32_t>(length));
  platform::CloseRegistryKey(key);
}

// Loads the libraries listed for the language, in registry order, until
// the list ends or every slot is used. One that fails to load is skipped
// and the next takes its slot.
void LoadLanguageLibraries(int32_t languageId) {
  char keyName[64];
  std::snprintf(keyName, sizeof keyName, "%s%s%d", kLanguagesKey, platform::kLanguageListKey,
                static_cast<int>(languageId));
  platform::RegistryKey key;
  if (!platform::OpenRegistryKey(keyName, &key)) return;
  char fileName[kLibraryNameSize];
  for (uint32_t index = 0; LanguageLibraryCache.count < LanguageLibrarySlots::kSlots &&
                           platform::EnumerateRegistryKey(key, index, fileName, kLibraryNameSize);
       ++index) {
    const platform::ModuleHandle library = platform::OpenModule(fileName);
    if (IsLoaded(library)) LanguageLibraryCache.handles[LanguageLibraryCache.count++] = library;
  }
  platform::CloseRegistryKey(key);
}

void SwitchLanguage(int32_t languageId) {
  if (languageId == currentLanguageId) return;
  UnloadLanguageLibraries();
  LoadLanguageLibraries(languageId);
  currentLanguageId = languageId;
  // Stores the number just read again, in plain decimal; recreates the
  // setting when it had disappeared.
  WriteLocaleSetting(languageId);
}

// Follows the setting: a changed id switches, the same id does nothing.
void RefreshLanguage() { SwitchLanguage(ReadLocaleSetting()); }

}  // namespace

int32_t LoadLocalizedString(uint16_t stringId, char* buffer, uint16_t bufferSize) {
  RefreshLanguage();
  for (int32_t slot = 0; slot < LanguageLibraryCache.count; ++slot) {
    const platform::ModuleHandle library = LanguageLibraryCache.handles[slot];
    if (library == nullptr) continue;
    const int32_t length = platform::LoadModuleString(library, stringId, buffer, bufferSize);
    if (length > 0) return length;
  }
  return platform::LoadModuleString(moduleHandle, stringId, buffer, bufferSize);
}

void UnloadLanguageLibraries() {
  for (int32_t slot = 0; slot < LanguageLibraryCache.count; ++slot) {
    platform::ModuleHandle& library = LanguageLibraryCache.handles[slot];
    if (library != nullptr) platform::CloseModule(library);
    library = nullptr;
  }
  LanguageLibraryCache.count = 0;
}

}  // namespace quorvel
