// The Linux platform layer on its own: the folder registry (where it lives,
// what a key and a value are on disk, which key names it refuses) and the
// string tables of shared objects.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/api/host_environment.h"
#include "tests/api/test_languages.h"

namespace quorvel::platform {
namespace {

namespace fs = std::filesystem;

// A missing or unreadable file gives an empty string, because the failed stream yields no
// characters. A comparison with non-empty text therefore also proves that the file exists.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A scratch folder holding the registry folder and nothing else; the
// registry environment is restored afterwards.
class RegistryFixture : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so this must be a writable array and not a pointer
    // to a literal.
    char folder[] = "/tmp/quorvel-platform-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    scratch = folder;
    // The path is just named here, not created, so a test can tell whether a call made the
    // registry folder.
    root = scratch / "registry";
    // HOME and XDG_CONFIG_HOME are saved as well, although SetUp leaves them alone: the test of
    // the fallback folders changes them. An unset variable is kept as nullopt, distinct from one
    // set to an empty string.
    for (const char* name : {"QUORVEL_REGISTRY", "XDG_CONFIG_HOME", "HOME"}) {
      const char* value = getenv(name);
      saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    setenv("QUORVEL_REGISTRY", root.c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        // A variable that was unset must be removed again; setting it to an empty string would
        // leave a different environment for later tests.
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(scratch);
  }

  // Everything below the scratch folder, relative to it.
  std::vector<std::string> Tree() const {
    std::vector<std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
      entries.push_back(fs::relative(entry.path(), scratch).string());
    }
    // Directory iteration has no specified order, so the paths are sorted before tests compare
    // them with fixed lists.
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  fs::path scratch;
  fs::path root;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

TEST_F(RegistryFixture, KeyIsAFolderAndItsDefaultValueTheFileAt) {
  RegistryKey key;
  ASSERT_TRUE(CreateRegistryKey("Software\\Brantis\\Languages\\Locale", &key));
  EXPECT_TRUE(fs::is_directory(root / "Software/Brantis/Languages/Locale"));
  // The length argument decides what is stored: 4 cuts the thirteen characters down to "1033". The
  // file is then compared with exactly those four bytes, so no terminator may be stored.
  ASSERT_TRUE(SetRegistryDefault(key, "1033 and more", 4));
  CloseRegistryKey(key);
  EXPECT_EQ(ReadFile(root / "Software/Brantis/Languages/Locale/@"), "1033");
  // Written beside the value and renamed: nothing else is left behind.
  EXPECT_EQ(Tree(),
            (std::vector<std::string>{"registry", "registry/Software", "registry/Software/Brantis",
                                      "registry/Software/Brantis/Languages",
                                      "registry/Software/Brantis/Languages/Locale",
                                      "registry/Software/Brantis/Languages/Locale/@"}));

  ASSERT_TRUE(OpenRegistryKey("Software\\Brantis\\Languages\\Locale", &key));
  char text[20];
  // The file holds four bytes without a terminator, so the query has to add one for the string
  // comparison to work.
  ASSERT_TRUE(QueryRegistryDefault(key, text, sizeof text));
  EXPECT_STREQ(text, "1033");
  CloseRegistryKey(key);
}

TEST_F(RegistryFixture, OpeningNeverCreates) {
  RegistryKey key;
  EXPECT_FALSE(OpenRegistryKey("Software\\Brantis", &key));
  EXPECT_FALSE(fs::exists(root));
}

struct QueryCase {
  const char* name;
  // An unset value and an empty one are separate cases, yet both are expected to read back as an
  // empty string with success.
  std::optional<std::string> stored;  // none: the value was never set
  int32_t size;
  std::optional<std::string> read;  // none: the query fails
};

void PrintTo(const QueryCase& c, std::ostream* out) { *out << c.name; }

class RegistryQueryTest : public RegistryFixture, public testing::WithParamInterface<QueryCase> {};

TEST_P(RegistryQueryTest, ValueFitsWithItsTerminatorOrFails) {
  const QueryCase& c = GetParam();
  RegistryKey key;
  ASSERT_TRUE(CreateRegistryKey("Key", &key));
  if (c.stored) {
    ASSERT_TRUE(SetRegistryDefault(key, c.stored->data(), c.stored->size()));
  }
  // One guard byte lies beyond the size given to the query. With size 20 the vector holds 21
  // bytes, and index 20 must still be 'z' afterwards, whether the query succeeds or fails.
  std::vector<char> text(c.size + 1, 'z');
  const bool ok = QueryRegistryDefault(key, text.data(), c.size);
  EXPECT_EQ(ok, c.read.has_value());
  // After a failed query the buffer's contents are left unchecked; just the guard byte still
  // counts.
  if (ok) {
    EXPECT_EQ(std::string(text.data()), *c.read);
  }
  EXPECT_EQ(text[c.size], 'z') << "wrote past the buffer";
  CloseRegistryKey(key);
}

// The limits count the terminator: 19 characters need 20 bytes and fit, 20 characters need 21 and
// fail. A buffer of one byte has room for the terminator alone, so "7" fails and the empty text
// succeeds.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RegistryQueryTest,
    testing::Values(QueryCase{"never_set", std::nullopt, 20, ""}, QueryCase{"empty", "", 20, ""},
                    QueryCase{"nineteen_in_twenty", std::string(19, '7'), 20, std::string(19, '7')},
                    QueryCase{"twenty_in_twenty", std::string(20, '7'), 20, std::nullopt},
                    QueryCase{"one_in_one", "7", 1, std::nullopt},
                    QueryCase{"none_in_one", "", 1, ""}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

// A FIFO (or a device) where the value belongs is not a value: the query
// fails at once instead of waiting for a writer that never comes.
TEST_F(RegistryFixture, ValueThatIsNotARegularFileFailsWithoutWaiting) {
  RegistryKey key;
  ASSERT_TRUE(CreateRegistryKey("Key", &key));
  const fs::path value = root / "Key" / "@";
  ASSERT_EQ(mkfifo(value.c_str(), 0600), 0);
  // The query runs on its own thread so that the test can time it out. The async launch policy
  // matters: a deferred task would not start until get().
  auto query = std::async(std::launch::async, [key] {
    char text[20];
    return QueryRegistryDefault(key, text, sizeof text);
  });
  const bool answered = query.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Opening the FIFO for writing pairs with a reader blocked in open, and closing it gives that
  // reader end of file. Without this, get() below would hang the test.
  if (!answered) close(open(value.c_str(), O_WRONLY));  // lets a blocked query go
  EXPECT_TRUE(answered) << "the query waited on the FIFO";
  EXPECT_FALSE(query.get());
  CloseRegistryKey(key);
}

TEST_F(RegistryFixture, SubkeysComeInNameOrderWithoutLetterCase) {
  // The folders are made directly on disk and out of order. "Bravo" and "bravo" differ in case
  // alone, so they also fix the order of a tie: the capital comes first.
  for (const char* name : {"delta", "Bravo", "alpha", "Charlie", "bravo"}) {
    fs::create_directories(root / "List" / name);
  }
  // A plain file among the subkeys must be skipped. It would sort ahead of "alpha" if it were
  // listed.
  std::ofstream(root / "List" / "a-file") << "not a key";
  RegistryKey key;
  ASSERT_TRUE(OpenRegistryKey("List", &key));
  std::vector<std::string> names;
  char name[256];
  // Enumeration ends at the first index that returns false, here 5, one past the last subkey.
  for (uint32_t index = 0; EnumerateRegistryKey(key, index, name, sizeof name); ++index) {
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Bravo", "bravo", "Charlie", "delta"}));
  // A name that does not fit with its terminator fails.
  EXPECT_FALSE(EnumerateRegistryKey(key, 0, name, 5));
  EXPECT_TRUE(EnumerateRegistryKey(key, 0, name, 6));
  CloseRegistryKey(key);
}

class KeyNameTest : public RegistryFixture, public testing::WithParamInterface<const char*> {};

TEST_P(KeyNameTest, RefusedNamesStayInsideTheRegistry) {
  // The parent folder exists beforehand, so a name such as Software\.. is not refused merely
  // because Software is missing.
  fs::create_directories(root / "Software");
  RegistryKey key;
  EXPECT_FALSE(CreateRegistryKey(GetParam(), &key));
  EXPECT_FALSE(OpenRegistryKey(GetParam(), &key));
  // Tree starts at the scratch folder, one level above the registry, so a folder "escaped" created
  // beside the registry would show up here.
  EXPECT_EQ(Tree(), (std::vector<std::string>{"registry", "registry/Software"}));
}

// The names cover empty components, dot components, forward slashes, and "@", which is the file
// name of a key's default value.
INSTANTIATE_TEST_SUITE_P(Refused, KeyNameTest,
                         testing::Values("", "..", "Software\\..", "Software\\..\\..\\escaped", ".",
                                         "Software\\.\\x", "\\Software", "Software\\",
                                         "Software\\\\x", "/tmp/escaped", "Software/../../escaped",
                                         "Software\\a/b", "@", "Software\\@"));

TEST_F(RegistryFixture, RootFallsBackToTheConfigFolders) {
  unsetenv("QUORVEL_REGISTRY");
  setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  RegistryKey key;
  ASSERT_TRUE(CreateRegistryKey("Key", &key));
  CloseRegistryKey(key);
  EXPECT_TRUE(fs::is_directory(scratch / "config/quorvel/registry/Key"));

  // A relative XDG folder is ignored in favour of the home folder.
  setenv("XDG_CONFIG_HOME", "relative", 1);
  setenv("HOME", (scratch / "home").c_str(), 1);
  ASSERT_TRUE(CreateRegistryKey("Key", &key));
  CloseRegistryKey(key);
  EXPECT_TRUE(fs::is_directory(scratch / "home/.config/quorvel/registry/Key"));

  // With all three variables unset there is no place left for a registry, so creating a key must
  // fail.
  unsetenv("XDG_CONFIG_HOME");
  unsetenv("HOME");
  EXPECT_FALSE(CreateRegistryKey("Key", &key));
}

// Module string tables, read with the rules of the Windows string loader.
class ModuleStringTest : public testing::Test {
 protected:
  void SetUp() override {
    module = OpenModule(test::LanguageLibraryFile("long").c_str());
    ASSERT_NE(module, nullptr);
  }
  void TearDown() override { CloseModule(module); }
  ModuleHandle module = nullptr;
};

TEST_F(ModuleStringTest, CopiesAtMostSizeMinusOneAndATerminator) {
  const std::string name = test::TextOf(test::kLongTexts, QV_STRING_FLAVOR_NAME);
  // Size 1 leaves room for the terminator alone, giving a count of 0 and an empty string; size 50
  // copies at most 49 characters.
  for (int32_t size : {1, 2, 49, 50, 60, 61, 62, 256}) {
    std::vector<char> buffer(size + 1, 'z');
    const int32_t copied = LoadModuleString(module, QV_STRING_FLAVOR_NAME, buffer.data(), size);
    const size_t expected = std::min<size_t>(name.size(), size - 1);
    EXPECT_EQ(copied, static_cast<int32_t>(expected)) << "size " << size;
    EXPECT_EQ(std::string(buffer.data()), name.substr(0, expected)) << "size " << size;
    EXPECT_EQ(buffer[size], 'z') << "size " << size;
  }
}

TEST_F(ModuleStringTest, MissingStringOrModuleGivesNothing) {
  // The filler shows that a missing string still writes a terminator at the start of the buffer.
  char buffer[8] = "zzzzzzz";
  ModuleHandle labelOnly = OpenModule(test::LanguageLibraryFile("slot11").c_str());
  ASSERT_NE(labelOnly, nullptr);
  EXPECT_EQ(LoadModuleString(labelOnly, QV_STRING_FLAVOR_NAME, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
  CloseModule(labelOnly);
  EXPECT_EQ(LoadModuleString(nullptr, QV_STRING_FLAVOR_NAME, buffer, sizeof buffer), 0);
  EXPECT_EQ(LoadModuleString(module, QV_STRING_FLAVOR_NAME, buffer, 0), 0);
}

TEST_F(ModuleStringTest, OwnModuleHoldsTheBuiltInTable) {
  char buffer[64];
  // The count excludes the terminator: "15.2 Kbps Voice" has 15 characters, and the label "Quorvel
  // 2.0" below has 11.
  EXPECT_EQ(LoadModuleString(OwnModule(), QV_STRING_FLAVOR_NAME, buffer, sizeof buffer), 15);
  EXPECT_STREQ(buffer, test::kOwnName.c_str());
  CloseModule(OwnModule());  // never released: still readable
  EXPECT_EQ(LoadModuleString(OwnModule(), QV_STRING_FLAVOR_LABEL, buffer, sizeof buffer), 11);
}

TEST(ModuleLoadTest, OnlyFileNamesFoundByTheLoader) {
  EXPECT_EQ(OpenModule("libquorvel_lang_0missing.so"), nullptr);
  EXPECT_EQ(OpenModule(""), nullptr);
  EXPECT_EQ(OpenModule(nullptr), nullptr);
  // A path, even to a library that exists, bypasses the search: refused.
  EXPECT_EQ(OpenModule(
                (std::string(QUORVEL_LANGUAGE_DIR) + "/" + test::LanguageLibraryFile("a")).c_str()),
            nullptr);
}

}  // namespace
}  // namespace quorvel::platform
