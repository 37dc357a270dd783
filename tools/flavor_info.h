// The codec's flavor as a person reads it: properties 0 to 20 with their
// bytes and what they read as (texts, numbers, format records), and the
// bitrate they imply.
#ifndef QUORVEL_TOOLS_FLAVOR_INFO_H
#define QUORVEL_TOOLS_FLAVOR_INFO_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::tool {

// The bytes of one property of flavor 0, or nothing when it has no value.
using PropertyReader = std::function<std::optional<std::vector<uint8_t>>(uint16_t id)>;

// Properties through QVGetFlavorProperty, copied out of the library's
// buffer before the next query frees it.
std::optional<std::vector<uint8_t>> ReadLibraryProperty(uint16_t id);

// The report `quorvel info` prints: a line per property 0 to 20 that has a
// value (every one with `all`), with its size, its bytes and what they
// read as, named only where the format names the property; then the
// bitrate from the frame bits (property 20) and the frame's duration (160
// samples at the rate of property 2).
std::string DescribeFlavor(const PropertyReader& read, unsigned flavorCount, bool all);

}  // namespace quorvel::tool

#endif  // QUORVEL_TOOLS_FLAVOR_INFO_H
