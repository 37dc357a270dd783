// A test language library for Linux: the string table of one test
// language, exported as an installed language library exports it. The list
// is the language_strings.inc of the language's folder, which the build puts
// on the include path.
#include "platform/string_table.h"

QV_STRING_TABLE_EXPORT const QVStringTableEntry QuorvelStringTable[] = {
#define QV_STRING(id, text) {id, text},
#include "language_strings.inc"
#undef QV_STRING
    {0, nullptr},
};
