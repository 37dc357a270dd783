// The library's own texts, and the texts of the test language libraries
// from the same lists that the libraries are built from.
#ifndef QUORVEL_TESTS_API_TEST_LANGUAGES_H
#define QUORVEL_TESTS_API_TEST_LANGUAGES_H

#include <cstdint>
#include <string>

#include "platform/string_table.h"
#include "resources/string_ids.h"

namespace quorvel::test {

// The library's own string table, as hosts know it.
inline const std::string kOwnName = "15.2 Kbps Voice";
inline const std::string kOwnDescription = "For speech over 28 Kbps modem connections and higher.";
inline const std::string kOwnLabel = "Quorvel 2.0";

#define QV_STRING(id, text) {id, text},
inline constexpr QVStringTableEntry kLanguageATexts[] = {
#include "tests/api/languages/a/language_strings.inc"
    {0, nullptr}};
inline constexpr QVStringTableEntry kLanguageBTexts[] = {
#include "tests/api/languages/b/language_strings.inc"
    {0, nullptr}};
inline constexpr QVStringTableEntry kLongTexts[] = {
#include "tests/api/languages/long/language_strings.inc"
    {0, nullptr}};
inline constexpr QVStringTableEntry kSlotTexts[] = {
#include "tests/api/languages/slot/language_strings.inc"
    {0, nullptr}};
inline constexpr QVStringTableEntry kLabelTexts[] = {
#include "tests/api/languages/label/language_strings.inc"
    {0, nullptr}};
#undef QV_STRING

// Text `id` of a table; empty when the table lacks it.
inline std::string TextOf(const QVStringTableEntry* table, uint32_t id) {
  for (; table->text != nullptr; ++table) {
    if (table->id == id) return table->text;
  }
  return "";
}

}  // namespace quorvel::test

#endif  // QUORVEL_TESTS_API_TEST_LANGUAGES_H
