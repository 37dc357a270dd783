// The flavor texts in the language that the registry's Locale setting
// names: which language libraries load, which one supplies each text, the
// fallback to the library's own table, and the write-back of the setting.
// Runs against libquorvel.so with a folder registry and, under Wine, against
// quorvel.dll with the real registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tests/api/host_environment.h"
#include "tests/api/test_languages.h"

namespace quorvel::test {
namespace {

using Names = std::vector<std::string>;

// The ten libraries that fill the cache, in registry order.
Names TenSlots() {
  // The zero padding makes text order equal to number order, so slot01 to slot10 stay in sequence
  // and slot11 sorts behind them. The rows about full slots depend on that.
  Names stems;
  for (const char* n : {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"}) {
    stems.push_back(std::string("slot") + n);
  }
  return stems;
}

// Takes the first list by value, so the append works on a copy and the caller's list stays as it
// was. Order and duplicates are kept.
Names Join(Names first, const Names& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

Names Files(const Names& stems) {
  Names files;
  for (const std::string& stem : stems) files.push_back(LanguageLibraryFile(stem));
  return files;
}

// Every test library, for checking which are loaded.
Names AllStems() { return Join({"a", "b", "long", "slot11"}, TenSlots()); }

// A listed library that does not exist; it sorts before every other.
const std::string kMissingStem = "0missing";

// GoogleTest builds a new fixture object for each test. The tests of the default language depend
// on this, because they need a library that has not switched languages yet.
class LanguageFixture : public testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can use library.qv()
  // without checking it again.
  void SetUp() override { ASSERT_TRUE(library.Loaded()); }

  // The text of a text property; empty when there is none.
  std::string Text(uint16_t propertyId) {
    uint16_t size = 0;
    const auto* value =
        static_cast<const char*>(library.qv().GetFlavorProperty(nullptr, 0, propertyId, &size));
    if (value == nullptr) return "";
    // The reported size counts the terminator: the own name of 15 characters comes with size 16,
    // and the returned string drops that last byte.
    EXPECT_EQ(size, std::string(value).size() + 1) << "property " << propertyId;
    return std::string(value, size - 1);
  }

  void List(const std::string& languageKey, const Names& stems,
            TestRegistry::Width width = TestRegistry::Width::kOwn) {
    registry.ListLibraries(languageKey, Files(stems), width);
  }

  // Checks both directions: a stem in the list must be loaded and every other stem of AllStems
  // must not be. An empty list therefore means that none of the 14 test libraries is loaded. A
  // stem outside AllStems, such as kMissingStem, is not looked at.
  void ExpectLoaded(const Names& stems) {
    for (const std::string& stem : AllStems()) {
      const bool expected = std::find(stems.begin(), stems.end(), stem) != stems.end();
      EXPECT_EQ(IsLibraryLoaded(LanguageLibraryFile(stem)), expected) << "library " << stem;
    }
  }

  // Declared before the library, so it is constructed first and destroyed last. The library never
  // outlives the registry object that it is tested against.
  TestRegistry registry;
  HostLibrary library;
};

// One Locale setting and one set of listed libraries, then the three texts.
struct LanguageCase {
  const char* name;
  // Selects what the test writes before the first query. With kNoKey it writes nothing, and
  // `locale` is used with kText alone.
  enum { kNoKey, kKeyWithoutValue, kText } setting;
  std::string locale;
  std::string listedUnder;  // the language key that lists `libraries`
  Names libraries;
  // The expected answers for properties 0, 4 and 7, in this order.
  std::string flavorName, description, label;
  // The exact set that must be loaded after the three queries, not a minimum.
  Names loaded;
  std::optional<std::string> localeAfter;  // none: the key stays missing
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages
// instead of the bytes of the struct.
void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

// The rows depend on what each list lacks as much as on what it holds. Language A has no
// description or label and language B has no description, so those queries must move on to the
// next library or to the own table.
const std::string kNameA = TextOf(kLanguageATexts, QV_STRING_FLAVOR_NAME);
const std::string kNameB = TextOf(kLanguageBTexts, QV_STRING_FLAVOR_NAME);
const std::string kLabelB = TextOf(kLanguageBTexts, QV_STRING_FLAVOR_LABEL);
const std::string kSlotName = TextOf(kSlotTexts, QV_STRING_FLAVOR_NAME);
const std::string kLongName = TextOf(kLongTexts, QV_STRING_FLAVOR_NAME);
const std::string kLongDescription = TextOf(kLongTexts, QV_STRING_FLAVOR_DESCRIPTION);
const std::string kLongLabel = TextOf(kLongTexts, QV_STRING_FLAVOR_LABEL);

// One row per case, left as written.
// clang-format off
const LanguageCase kLanguageCases[] = {
    {"no_locale_key", LanguageCase::kNoKey, "", "1024", {"a"},
     kOwnName, kOwnDescription, kOwnLabel, {}, std::nullopt},
    {"default_language_loads_nothing", LanguageCase::kText, "1024", "1024", {"a"},
     kOwnName, kOwnDescription, kOwnLabel, {}, "1024"},
    {"first_library_wins_then_next_then_own", LanguageCase::kText, "1033", "1033", {"a", "b"},
     kNameA, kOwnDescription, kLabelB, {"a", "b"}, "1033"},
    {"space_and_sign_before_number", LanguageCase::kText, " \t+1033", "1033", {"b"},
     kNameB, kOwnDescription, kLabelB, {"b"}, "1033"},
    {"text_after_number", LanguageCase::kText, "1033 Deutsch", "1033", {"b"},
     kNameB, kOwnDescription, kLabelB, {"b"}, "1033"},
    {"not_a_number_is_language_0", LanguageCase::kText, "Deutsch", "0", {"a"},
     kNameA, kOwnDescription, kOwnLabel, {"a"}, "0"},
    {"empty_text_is_language_0", LanguageCase::kText, "", "0", {"a"},
     kNameA, kOwnDescription, kOwnLabel, {"a"}, "0"},
    {"key_without_value_is_language_0", LanguageCase::kKeyWithoutValue, "", "0", {"a"},
     kNameA, kOwnDescription, kOwnLabel, {"a"}, "0"},
    {"negative_language", LanguageCase::kText, "-7", "-7", {"a"},
     kNameA, kOwnDescription, kOwnLabel, {"a"}, "-7"},
    {"nineteen_characters_fit", LanguageCase::kText, "0000000000000001033", "1033", {"a"},
     kNameA, kOwnDescription, kOwnLabel, {"a"}, "1033"},
    {"twenty_characters_read_as_1024", LanguageCase::kText, "00000000000000001033", "1033",
     {"a"}, kOwnName, kOwnDescription, kOwnLabel, {}, "00000000000000001033"},
    {"number_beyond_32_bits_is_held", LanguageCase::kText, "99999999999", "2147483647", {"a"},
     kNameA, kOwnDescription, kOwnLabel, {"a"}, "2147483647"},
    {"negative_beyond_32_bits_is_held", LanguageCase::kText, "-99999999999", "-2147483648",
     {"a"}, kNameA, kOwnDescription, kOwnLabel, {"a"}, "-2147483648"},
    {"language_without_key", LanguageCase::kText, "1036", "1033", {"a"},
     kOwnName, kOwnDescription, kOwnLabel, {}, "1036"},
    {"missing_library_is_skipped", LanguageCase::kText, "1033", "1033", {kMissingStem, "b"},
     kNameB, kOwnDescription, kLabelB, {"b"}, "1033"},
    {"texts_cut_to_their_buffers", LanguageCase::kText, "1033", "1033", {"long"},
     kLongName.substr(0, 49), kLongDescription.substr(0, 255), kLongLabel, {"long"}, "1033"},
    {"ten_slots_then_stop", LanguageCase::kText, "1033", "1033", Join(TenSlots(), {"slot11"}),
     kSlotName, kOwnDescription, kOwnLabel, TenSlots(), "1033"},
    {"missing_library_takes_no_slot", LanguageCase::kText, "1033", "1033",
     Join(Join({kMissingStem}, TenSlots()), {"slot11"}), kSlotName, kOwnDescription, kOwnLabel,
     TenSlots(), "1033"},
};
// clang-format on

class LanguageTest : public LanguageFixture, public testing::WithParamInterface<LanguageCase> {};

// The setting and the list must both be in place before the first Text call, because the library
// picks them up during a text query.
TEST_P(LanguageTest, TextsComeFromTheListedLibraries) {
  const LanguageCase& c = GetParam();
  if (c.setting == LanguageCase::kText) registry.SetLocale(c.locale);
  if (c.setting == LanguageCase::kKeyWithoutValue) registry.CreateLocaleKeyWithoutValue();
  List(c.listedUnder, c.libraries);

  // Each text is looked up on its own, so one row can draw on several sources: with a and b
  // listed, the name comes from a, the label from b and the description from the own table.
  EXPECT_EQ(Text(0), c.flavorName);
  EXPECT_EQ(Text(4), c.description);
  EXPECT_EQ(Text(7), c.label);
  ExpectLoaded(c.loaded);
  // Compared last because the queries do the write-back. "1033 Deutsch" ends as "1033", and 19
  // digits are shortened to "1033" as well, but the 20-digit form stays as written and no library
  // loads for it.
  EXPECT_EQ(registry.Locale(), c.localeAfter);
}

// The row names become test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Locales, LanguageTest, testing::ValuesIn(kLanguageCases),
                         [](const testing::TestParamInfo<LanguageCase>& info) {
                           return std::string(info.param.name);
                         });

// Guards the row about cut texts. If the name had 49 characters or fewer, or the description 255
// or fewer, that row would pass without anything being cut. The label of 255 characters is the
// longest that row expects back whole.
TEST(LanguageDataTest, LongTextsReachBeyondTheirBuffers) {
  EXPECT_EQ(kLongName.size(), 60u);
  EXPECT_EQ(kLongDescription.size(), 256u);
  EXPECT_EQ(kLongLabel.size(), 255u);
}

class LanguageSwitchTest : public LanguageFixture {};

TEST_F(LanguageSwitchTest, ChangedLocaleTakesEffectAtTheNextText) {
  List("1033", {"a"});
  List("1031", {"b"});
  registry.SetLocale("1033");
  // Nothing tells the library about the new setting, so the query itself has to notice it.
  EXPECT_EQ(Text(0), kNameA);
  ExpectLoaded({"a"});

  registry.SetLocale("1031");
  EXPECT_EQ(Text(0), kNameB);
  // Also proves that a was released, since ExpectLoaded rejects libraries left over from the
  // previous language.
  ExpectLoaded({"b"});

  // A language with no libraries unloads them all.
  registry.SetLocale("1036");
  EXPECT_EQ(Text(0), kOwnName);
  ExpectLoaded({});
}

// Libraries are loaded when the language changes, and a fresh library acts as if 1024 were already
// current. A first query under 1024 therefore sees no change and ignores the list.
TEST_F(LanguageSwitchTest, DefaultLanguageLoadsItsLibrariesOnlyAfterASwitch) {
  List("1024", {"a"});
  registry.SetLocale("1024");
  EXPECT_EQ(Text(0), kOwnName);
  ExpectLoaded({});

  registry.SetLocale("1036");
  // This query is needed to make the library notice 1036. Without it the setting would be back at
  // 1024 before anyone looked, and a would not load.
  EXPECT_EQ(Text(0), kOwnName);
  registry.SetLocale("1024");
  EXPECT_EQ(Text(0), kNameA);
  ExpectLoaded({"a"});
}

TEST_F(LanguageSwitchTest, RemovedLocaleReturnsToTheDefaultAndIsWrittenAgain) {
  List("1033", {"a"});
  registry.SetLocale("1033");
  EXPECT_EQ(Text(0), kNameA);

  registry.RemoveLocale();
  EXPECT_EQ(Text(0), kOwnName);
  ExpectLoaded({});
  // The fall back from 1033 to 1024 is a change of language and is written. In the no_locale_key
  // row nothing changes, and the key stays missing.
  EXPECT_EQ(registry.Locale(), "1024");
}

TEST_F(LanguageSwitchTest, OnlyTextQueriesFollowTheLocale) {
  List("1033", {"a"});
  registry.SetLocale("1033");
  uint16_t size = 0;
  for (uint16_t id : {1, 2, 6, 8, 20, 21}) library.qv().GetFlavorProperty(nullptr, 0, id, &size);
  // The text properties again, but with 1 instead of 0 as the second argument, which must not
  // trigger a load either.
  for (uint16_t id : {0, 4, 7}) library.qv().GetFlavorProperty(nullptr, 1, id, &size);
  ExpectLoaded({});

  // Shows that the list and setting were valid all along, so the earlier calls loaded nothing
  // because of what they asked for.
  EXPECT_EQ(Text(0), kNameA);
  ExpectLoaded({"a"});
}

// A 64-bit DLL reads its own lists and a 32-bit one (or the Linux library)
// the 32-bit lists; the libraries listed for the other width are not loaded.
TEST_F(LanguageSwitchTest, ListsOfTheOtherWidthAreIgnored) {
  // 1033 is listed for the other width alone, while 1031 has a different library in each width.
  // Reading the wrong list would load a or return its name.
  List("1033", {"a"}, TestRegistry::Width::kOther);
  List("1031", {"a"}, TestRegistry::Width::kOther);
  List("1031", {"b"});
  registry.SetLocale("1033");
  EXPECT_EQ(Text(0), kOwnName);
  ExpectLoaded({});

  registry.SetLocale("1031");
  EXPECT_EQ(Text(0), kNameB);
  ExpectLoaded({"b"});
}

TEST_F(LanguageSwitchTest, UnloadingTheLibraryReleasesLanguageLibraries) {
  const Names slots = TenSlots();
  List("1033", Join({"a", "b"}, slots));
  registry.SetLocale("1033");
  EXPECT_EQ(Text(0), kNameA);
  // Twelve libraries are listed but ten slots exist: a and b take two, which leaves eight for
  // slot01 to slot08.
  ExpectLoaded(Join({"a", "b"}, Names(slots.begin(), slots.begin() + 8)));

  library.Unload();
  ExpectLoaded({});
}

}  // namespace
}  // namespace quorvel::test
