// Property values as the host receives them: fixed numbers and format
// records written out little-endian, and the three texts loaded in the
// current language. Each value is a fresh heap buffer that the descriptor
// keeps until the next query.
#include "api/flavor_descriptor.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "api/localized_strings.h"
#include "frame/byte_order.h"

namespace quorvel {
namespace {

// Buffers for the texts, terminator included: longer texts arrive cut short.
constexpr uint16_t kNameCapacity = 50;
constexpr uint16_t kTextCapacity = 256;

// The little-endian bytes of a fixed property, written field by field.
class PropertyBytes {
 public:
  PropertyBytes& Put16(uint16_t value) { return Put(value, 2); }
  PropertyBytes& Put32(uint32_t value) { return Put(value, 4); }
  PropertyBytes& PutFormat(const QVAudioFormat& format) {
    return Put32(format.sampleRate).Put16(format.bitsPerSample).Put16(format.channels);
  }
  const uint8_t* data() const { return bytes.data(); }
  uint16_t size() const { return count; }

 private:
  PropertyBytes& Put(uint32_t value, int width) {
    StoreLittleEndian(&bytes[count], value, width);
    count = static_cast<uint16_t>(count + width);
    return *this;
  }

  std::array<uint8_t, 10> bytes{};  // the longest: a format record
  uint16_t count = 0;
};

}  // namespace

FlavorDescriptor::~FlavorDescriptor() { std::free(propertyValue); }

const void* FlavorDescriptor::QueryProperty(uint16_t flavorIndex, uint16_t propertyId,
                                            uint16_t* size) {
  *size = 0;
  if (flavorIndex >= 1) return nullptr;
  std::free(propertyValue);
  propertyValue = nullptr;

  PropertyBytes bytes;
  switch (propertyId) {
    case FlavorNameProperty:
      return HandOutText(flavorIndex, propertyId, kNameCapacity, size);
    case FlavorDescriptionProperty:
    case FlavorLabelProperty:
      return HandOutText(flavorIndex, propertyId, kTextCapacity, size);
    case ConnectionRateProperty:
      bytes.Put32(connectionRate);
      break;
    case FirstFormatProperty:
      bytes.Put16(firstFormat.lead).PutFormat(firstFormat.format);
      break;
    case SecondFormatProperty:
      bytes.Put16(secondFormat.lead).PutFormat(secondFormat.format);
      break;
    case FormatCountProperty:
      bytes.Put16(formatCount);
      break;
    case FrameBytesProperty:
      bytes.Put32(frameBytes);
      break;
    case BandwidthProperty:
      bytes.Put32(bandwidth);
      break;
    case FrameBitsProperty:
      bytes.Put32(frameBytes * 8);
      break;
    default:  // 8 to 18, and above 20: no value
      return nullptr;
  }
  return HandOut(bytes.data(), bytes.size(), size);
}

const void* FlavorDescriptor::HandOutText(uint16_t flavorIndex, uint16_t propertyId,
                                          uint16_t bufferSize, uint16_t* size) {
  std::array<char, kTextCapacity> text;
  const uint16_t length = LoadPropertyString(flavorIndex, propertyId, text.data(), bufferSize);
  if (length == 0) return nullptr;
  // The text and its terminating zero.
  return HandOut(text.data(), static_cast<uint16_t>(length + 1), size);
}

const void* FlavorDescriptor::HandOut(const void* bytes, uint16_t count, uint16_t* size) {
  auto* value = static_cast<uint8_t*>(std::malloc(count));
  // Out of memory: no value, and the size stays 0.
  if (value == nullptr) return nullptr;
  std::memcpy(value, bytes, count);
  propertyValue = value;
  *size = count;
  return value;
}

uint16_t VoiceFlavorDescriptor::LoadPropertyString(uint16_t flavorIndex, uint16_t propertyId,
                                                   char* buffer, uint16_t bufferSize) {
  if (flavorIndex >= 1) return 0;
  uint16_t stringId = 0;
  switch (propertyId) {
    case FlavorNameProperty:
      stringId = nameStringId;
      break;
    case FlavorDescriptionProperty:
      stringId = descriptionStringId;
      break;
    case FlavorLabelProperty:
      stringId = labelStringId;
      break;
    default:
      return 0;
  }
  return static_cast<uint16_t>(LoadLocalizedString(stringId, buffer, bufferSize));
}

FlavorDescriptor& StaticFlavorDescriptor() {
  static VoiceFlavorDescriptor descriptor;
  return descriptor;
}

}  // namespace quorvel
