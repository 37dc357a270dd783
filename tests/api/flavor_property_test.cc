// Flavor properties as a host receives them: the bytes and size of every
// property id, and how long a returned value stays valid. Runs against
// libquorvel.so and, under Wine, against quorvel.dll.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/api/host_environment.h"
#include "tests/api/test_languages.h"

namespace quorvel::test {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes TextBytes(const std::string& text) {
  Bytes bytes(text.begin(), text.end());
  bytes.push_back(0);
  return bytes;
}

// What one query handed out.
struct Answer {
  const uint8_t* value;
  uint16_t size;
  Bytes Copy() const { return value ? Bytes(value, value + size) : Bytes(); }
};

class PropertyFixture : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(library.Loaded()); }

  Answer Query(uint16_t flavorIndex, uint16_t propertyId) {
    uint16_t size = 0xBEEF;  // the query must overwrite it
    const void* value = library.qv().GetFlavorProperty(nullptr, flavorIndex, propertyId, &size);
    return {static_cast<const uint8_t*>(value), size};
  }

  TestRegistry registry;  // before the library: no Locale key while it runs
  HostLibrary library;
};

struct PropertyCase {
  uint16_t id;
  Bytes bytes;  // empty: no value (null, size 0)
};

void PrintTo(const PropertyCase& c, std::ostream* out) { *out << "property " << c.id; }

std::vector<PropertyCase> PropertyCases() {
  const Bytes formatRecord = {0x01, 0x00, 0x40, 0x1F, 0x00, 0x00, 0x10, 0x00, 0x01, 0x00};
  std::vector<PropertyCase> cases = {
      {0, TextBytes(kOwnName)},
      {1, {0x80, 0x70, 0x00, 0x00}},
      {2, formatRecord},
      {3, formatRecord},
      {4, TextBytes(kOwnDescription)},
      {5, {0x02, 0x00}},
      {6, {0x26, 0x00, 0x00, 0x00}},
      {7, TextBytes(kOwnLabel)},
  };
  for (uint16_t id = 8; id <= 18; ++id) cases.push_back({id, {}});
  cases.push_back({19, {0xA0, 0x0F, 0x00, 0x00}});
  cases.push_back({20, {0x30, 0x01, 0x00, 0x00}});
  for (uint16_t id : {21, 22, 100, 255, 256, 1201, 0x7FFF, 0xFFFF}) cases.push_back({id, {}});
  return cases;
}

class PropertyTest : public PropertyFixture, public testing::WithParamInterface<PropertyCase> {};

TEST_P(PropertyTest, ReturnsExactBytesAndSize) {
  const PropertyCase& c = GetParam();
  const Answer answer = Query(0, c.id);
  EXPECT_EQ(answer.size, c.bytes.size());
  if (c.bytes.empty()) {
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(answer.size, 0);
  } else {
    ASSERT_NE(answer.value, nullptr);
    EXPECT_EQ(answer.Copy(), c.bytes);
  }
}

TEST_P(PropertyTest, AnswerDoesNotDependOnTheHandle) {
  QVHandle codec = nullptr;
  library.qv().OpenCodec2(&codec, 0);
  ASSERT_NE(codec, nullptr);
  uint16_t size = 0;
  const void* value = library.qv().GetFlavorProperty(codec, 0, GetParam().id, &size);
  const Bytes withHandle =
      value ? Bytes(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size)
            : Bytes();
  EXPECT_EQ(withHandle, Query(0, GetParam().id).Copy());
  library.qv().CloseCodec(codec);
}

INSTANTIATE_TEST_SUITE_P(EveryId, PropertyTest, testing::ValuesIn(PropertyCases()),
                         [](const testing::TestParamInfo<PropertyCase>& info) {
                           return "property_" + std::to_string(info.param.id);
                         });

class PropertyLifetimeTest : public PropertyFixture {};

TEST_F(PropertyLifetimeTest, OtherFlavorsGetNothingAndKeepThePreviousValue) {
  const Answer name = Query(0, 0);
  ASSERT_NE(name.value, nullptr);
  const Bytes before = name.Copy();
  for (uint16_t flavor : {1, 2, 0xFFFF}) {
    for (uint16_t id : {0, 2, 6, 7, 8, 20, 21}) {
      const Answer none = Query(flavor, id);
      EXPECT_EQ(none.value, nullptr) << "flavor " << flavor << ", property " << id;
      EXPECT_EQ(none.size, 0) << "flavor " << flavor << ", property " << id;
    }
  }
  // Still the handed-out buffer, still readable (a sanitizer build reports
  // any read of freed memory here).
  EXPECT_EQ(name.Copy(), before);
}

TEST_F(PropertyLifetimeTest, EachQueryHandsOutItsOwnValue) {
  // A value is valid until the next query; the host copies it. Alternating
  // ids and empty answers must not disturb the value of the latest query.
  for (int round = 0; round < 200; ++round) {
    EXPECT_EQ(Query(0, 6).Copy(), Bytes({0x26, 0x00, 0x00, 0x00}));
    EXPECT_EQ(Query(0, 8).value, nullptr);
    EXPECT_EQ(Query(0, 20).Copy(), Bytes({0x30, 0x01, 0x00, 0x00}));
    EXPECT_EQ(Query(0, 7).Copy(), TextBytes(kOwnLabel));
  }
}

TEST_F(PropertyLifetimeTest, NullSizePointerGetsNothingAndChangesNothing) {
  const Answer frameBits = Query(0, 20);
  ASSERT_NE(frameBits.value, nullptr);
  for (uint16_t id : {0, 6, 8}) {
    EXPECT_EQ(library.qv().GetFlavorProperty(nullptr, 0, id, nullptr), nullptr);
  }
  EXPECT_EQ(frameBits.Copy(), Bytes({0x30, 0x01, 0x00, 0x00}));
}

}  // namespace
}  // namespace quorvel::test
