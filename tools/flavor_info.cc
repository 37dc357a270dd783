/*
 * Builds the table of flavor 0's properties that the info command prints. DescribeFlavor asks its
 * reader for one id after another, lets Role, Hex and Value turn the bytes into a line, and sets
 * two of the values aside for the bitrate line at the end. The reader is a parameter, so the
 * report does not depend on where the bytes come from; ReadLibraryProperty is the reader that
 * queries the codec library.
 */
#include "tools/flavor_info.h"

#include <cstdio>

#include "convert/little_endian.h"
#include "quorvel.h"

namespace quorvel::tool {
namespace {

constexpr uint16_t kLastProperty = 20;
constexpr uint16_t kFirstFormatRecord = 2;
constexpr size_t kFormatRecordBytes = 10;

// Does not check bounds: the caller must know that at + count bytes exist. Callers here test the
// size of the vector first.
uint32_t GetLe(const std::vector<uint8_t>& bytes, size_t at, int count) {
  return LoadLittleEndian(bytes.data() + at, count);
}

bool IsText(uint16_t id) {
  return id == QV_PROPERTY_FLAVOR_NAME || id == QV_PROPERTY_FLAVOR_DESCRIPTION ||
         id == QV_PROPERTY_FLAVOR_LABEL;
}

// The property's role, where the format names one; "" where it does not.
const char* Role(uint16_t id, size_t size) {
  switch (id) {
    case QV_PROPERTY_FLAVOR_NAME:
      return "flavor name: ";
    case QV_PROPERTY_FLAVOR_DESCRIPTION:
      return "description: ";
    case QV_PROPERTY_FLAVOR_LABEL:
      return "label: ";
    case QV_PROPERTY_FRAME_BYTES:
      return "bytes per coded frame: ";
    case QV_PROPERTY_FRAME_BITS:
      return "bits per coded frame: ";
    default:
      // Properties without a named role are told apart by length alone, the same test that Value
      // uses, so label and value agree.
      return size == kFormatRecordBytes ? "format record: " : "";
  }
}

std::string Hex(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    // Room for a space, two digits and the terminating zero; the space is left out before the
    // first byte.
    char pair[4];
    std::snprintf(pair, sizeof pair, "%s%02X", text.empty() ? "" : " ", byte);
    text += pair;
  }
  return text;
}

// A format record: a 16-bit leading field, then sample rate, bits and
// channels.
std::string FormatRecord(const std::vector<uint8_t>& bytes) {
  // The fields lie at offsets 0, 2, 6 and 8 with 2, 4, 2 and 2 bytes, which fills the ten bytes of
  // a record exactly.
  const uint32_t channels = GetLe(bytes, 8, 2);
  return std::to_string(GetLe(bytes, 0, 2)) + ", " + std::to_string(GetLe(bytes, 2, 4)) + " Hz, " +
         std::to_string(GetLe(bytes, 6, 2)) + " bits, " + std::to_string(channels) +
         (channels == 1 ? " channel" : " channels");
}

// The value as the bytes say it: a text, a format record, a 16- or 32-bit
// number, or nothing beyond the bytes themselves.
std::string Value(uint16_t id, const std::vector<uint8_t>& bytes) {
  if (IsText(id)) {
    // The size counts the terminating zero byte.
    std::string text(bytes.begin(), bytes.end());
    // Without a zero byte, find gives npos and substr keeps the whole text.
    const size_t end = text.find('\0');
    return "\"" + text.substr(0, end) + "\"";
  }
  if (bytes.size() == kFormatRecordBytes) return FormatRecord(bytes);
  if (bytes.size() == 2 || bytes.size() == 4) {
    return std::to_string(GetLe(bytes, 0, static_cast<int>(bytes.size())));
  }
  return "";
}

}  // namespace

std::optional<std::vector<uint8_t>> ReadLibraryProperty(uint16_t id) {
  uint16_t size = 0;
  const void* value = QVGetFlavorProperty(nullptr, 0, id, &size);
  // A null pointer and a size of zero both count as having no value.
  if (value == nullptr || size == 0) return std::nullopt;
  const auto* bytes = static_cast<const uint8_t*>(value);
  return std::vector<uint8_t>(bytes, bytes + size);
}

std::string DescribeFlavor(const PropertyReader& read, unsigned flavorCount, bool all) {
  std::string report = "The library offers " + std::to_string(flavorCount) +
                       (flavorCount == 1 ? " flavor" : " flavors") +
                       "; the properties of flavor 0, numbers little-endian:\n"
                       "  Id  Size  Bytes                          Value\n";
  std::optional<std::vector<uint8_t>> frameBits;
  std::optional<std::vector<uint8_t>> format;
  for (uint16_t id = 0; id <= kLastProperty; ++id) {
    const std::optional<std::vector<uint8_t>> bytes = read(id);
    char line[64];
    if (!bytes) {
      if (all) {
        std::snprintf(line, sizeof line, "  %2u     0  (no value)\n", id);
        report += line;
      }
      continue;
    }
    // Texts are shown as texts; their bytes would fill the line.
    const std::string hex = IsText(id) ? "(text)" : Hex(*bytes);
    // Ten bytes print as 20 digits and 9 spaces, which fills the 29-character column and makes
    // this part 43 characters long. Longer hex is cut at the end of the buffer, while role and
    // value are appended as strings and are not cut.
    std::snprintf(line, sizeof line, "  %2u  %4zu  %-29s  ", id, bytes->size(), hex.c_str());
    report += line + (Role(id, bytes->size()) + Value(id, *bytes)) + "\n";
    // The size tests here are what allow the fixed-offset reads after the loop.
    if (id == QV_PROPERTY_FRAME_BITS && bytes->size() == 4) frameBits = bytes;
    if (id == kFirstFormatRecord && bytes->size() == kFormatRecordBytes) format = bytes;
  }
  // The rate is a divisor below, so a record with rate 0 gets no bitrate line.
  if (frameBits && format && GetLe(*format, 2, 4) != 0) {
    const uint32_t bits = GetLe(*frameBits, 0, 4);
    // With 160 samples at 8000 Hz a frame lasts 0.02 s, and 304 bits per frame then print as 15.2
    // kbit/s every 20 ms.
    const double frameSeconds = static_cast<double>(QV_FRAME_SAMPLES) / GetLe(*format, 2, 4);
    char line[128];
    std::snprintf(line, sizeof line, "Bitrate: %.1f kbit/s (%u bits every %.0f ms)\n",
                  bits / frameSeconds / 1000.0, bits, frameSeconds * 1000.0);
    report += line;
  }
  return report;
}

}  // namespace quorvel::tool
