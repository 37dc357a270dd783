// The library's own string table for the Linux build, expanded from
// strings.inc.
#include "resources/string_table.h"

namespace quorvel {

const QVStringTableEntry kOwnStringTable[] = {
#define QV_STRING(id, text) {id, text},
#include "resources/strings.inc"
#undef QV_STRING
    {0, nullptr},
};

}  // namespace quorvel
