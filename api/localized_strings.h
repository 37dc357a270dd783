// Localized flavor texts. The registry's Locale setting names the current
// language; the language libraries listed for it are loaded and searched in
// order, and the library's own string table is the last resort. A change of
// the setting takes effect at the next text lookup.
//
// Registry, under the classes root:
//   Software\Brantis\Languages\Locale           default value: the language
//                                               id as decimal text
//   Software\Brantis\Languages\32bit\<id>\<file> one subkey per language
//                                               library, named after its file
//   (64bit\ instead of 32bit\ in the 64-bit Windows DLL: platform.h)
#ifndef QUORVEL_API_LOCALIZED_STRINGS_H
#define QUORVEL_API_LOCALIZED_STRINGS_H

#include <cstdint>

#include "platform/platform.h"

namespace quorvel {

// The language for which nothing is loaded: every text is the library's own.
constexpr int32_t kDefaultLanguageId = 1024;

// The library's own module, recorded as the library loads.
extern platform::ModuleHandle moduleHandle;

// Copies text `stringId` of the current language into `buffer`, which holds
// `bufferSize` characters (at most bufferSize - 1 of them and a terminating
// zero). Returns the number of characters copied, 0 when no module has the
// text. Follows a change of the Locale setting first.
int32_t LoadLocalizedString(uint16_t stringId, char* buffer, uint16_t bufferSize);

// Releases every loaded language library. The current language stays.
void UnloadLanguageLibraries();

}  // namespace quorvel

#endif  // QUORVEL_API_LOCALIZED_STRINGS_H
