// The flavor descriptor: the values of the library's one flavor (8000 Hz,
// 16-bit mono speech in 38-byte frames) and the property query that hands
// them to the host as little-endian bytes. One static descriptor serves
// the whole process; the value a query hands out belongs to it.
#ifndef QUORVEL_API_FLAVOR_DESCRIPTOR_H
#define QUORVEL_API_FLAVOR_DESCRIPTOR_H

#include <cstdint>

#include "api/quorvel.h"
#include "resources/string_ids.h"

namespace quorvel {

// The property ids that have a value; 8 to 18 and above 20 have none.
enum FlavorProperty : uint16_t {
  FlavorNameProperty = 0,         // text, at most 50 bytes with its terminator
  ConnectionRateProperty = 1,     // uint32: 28800
  FirstFormatProperty = 2,        // format record
  SecondFormatProperty = 3,       // format record
  FlavorDescriptionProperty = 4,  // text, at most 256 bytes
  FormatCountProperty = 5,        // uint16: 2
  FrameBytesProperty = 6,         // uint32: 38
  FlavorLabelProperty = 7,        // text, at most 256 bytes
  BandwidthProperty = 19,         // uint32: 4000
  FrameBitsProperty = 20,         // uint32: frameBytes * 8
};

// Holds a flavor's values and answers property queries.
class FlavorDescriptor {
 public:
  FlavorDescriptor() = default;
  // Frees the value that the last query handed out.
  virtual ~FlavorDescriptor();
  FlavorDescriptor(const FlavorDescriptor&) = delete;
  FlavorDescriptor& operator=(const FlavorDescriptor&) = delete;

  // Loads the text of text property `propertyId` into `buffer`, which holds
  // `bufferSize` characters. Returns the number of characters copied,
  // without the terminator; 0 means no text.
  virtual uint16_t LoadPropertyString(uint16_t flavorIndex, uint16_t propertyId, char* buffer,
                                      uint16_t bufferSize) = 0;

  // Returns the bytes of property `propertyId` and writes their count
  // through `size`, or returns null with size 0. A query for flavor 0 first
  // frees the value that the previous one handed out, whatever it asks for;
  // a query for flavor 1 or more returns null and leaves that value alone.
  const void* QueryProperty(uint16_t flavorIndex, uint16_t propertyId, uint16_t* size);

 private:
  // A format record as properties 2 and 3 return it: a leading 1, then the
  // format.
  struct FormatRecord {
    uint16_t lead;
    QVAudioFormat format;
  };

  const void* HandOutText(uint16_t flavorIndex, uint16_t propertyId, uint16_t bufferSize,
                          uint16_t* size);
  const void* HandOut(const void* bytes, uint16_t count, uint16_t* size);

  // The coded format's PCM side, once for each format property.
  FormatRecord firstFormat{1, {8000, 16, 1}};
  FormatRecord secondFormat{1, {8000, 16, 1}};
  // The number of format records, properties 2 and 3.
  uint16_t formatCount = 2;
  uint32_t frameBytes = QV_FRAME_BYTES;
  // Bits per second of the slowest connection the flavor is meant for: the
  // 28.8 kbit/s modem that the description names.
  uint32_t connectionRate = 28800;
  // Audio bandwidth in Hz: half the 8000 Hz sampling rate.
  uint32_t bandwidth = 4000;
  uint8_t* propertyValue = nullptr;  // owned; the last value handed out
};

// The voice flavor: its texts are string resources, looked up by language.
class VoiceFlavorDescriptor final : public FlavorDescriptor {
 public:
  uint16_t LoadPropertyString(uint16_t flavorIndex, uint16_t propertyId, char* buffer,
                              uint16_t bufferSize) override;

 private:
  uint16_t nameStringId = QV_STRING_FLAVOR_NAME;
  uint16_t descriptionStringId = QV_STRING_FLAVOR_DESCRIPTION;
  uint16_t labelStringId = QV_STRING_FLAVOR_LABEL;
};

// The process's one descriptor, built on first use. The library's entry
// point uses it first, as the library loads; the runtime destroys it as
// the library unloads.
FlavorDescriptor& StaticFlavorDescriptor();

}  // namespace quorvel

#endif  // QUORVEL_API_FLAVOR_DESCRIPTOR_H
