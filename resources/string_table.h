// The library's own string table on Linux, read through the platform
// layer's module calls like a language library's.
#ifndef QUORVEL_RESOURCES_STRING_TABLE_H
#define QUORVEL_RESOURCES_STRING_TABLE_H

#include "platform/string_table.h"

namespace quorvel {

// The built-in texts, ending with a null text.
extern const QVStringTableEntry kOwnStringTable[];

}  // namespace quorvel

#endif  // QUORVEL_RESOURCES_STRING_TABLE_H
