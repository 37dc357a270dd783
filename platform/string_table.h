/*
 * String tables of modules on Linux. Windows modules carry their texts as
 * string resources; a Linux module (the library itself, or a language
 * library) carries them as an array of these entries, ending with an entry
 * whose text is null. A language library exports its array under the C name
 * QV_STRING_TABLE_SYMBOL. The header is installed as quorvel_string_table.h:
 *
 *     #include <quorvel_string_table.h>
 *     QV_STRING_TABLE_EXPORT const QVStringTableEntry QuorvelStringTable[] = {
 *         {1201, "15,2 kbit/s Sprache"},
 *         {0, NULL},
 *     };
 *
 * Plain C, so that a language library can be written in C as well.
 */
#ifndef QUORVEL_PLATFORM_STRING_TABLE_H
#define QUORVEL_PLATFORM_STRING_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
#define QV_STRING_TABLE_EXPORT extern "C" __attribute__((visibility("default")))
#else
#define QV_STRING_TABLE_EXPORT __attribute__((visibility("default")))
#endif

/* The name under which a language library exports its table. */
#define QV_STRING_TABLE_SYMBOL "QuorvelStringTable"

typedef struct QVStringTableEntry {
  uint32_t id;      /* string id, as in a Windows string table */
  const char* text; /* zero-terminated; null ends the table */
} QVStringTableEntry;

#endif /* QUORVEL_PLATFORM_STRING_TABLE_H */
