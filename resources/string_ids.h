/* Ids of the flavor's three texts in every string table: the library's own
 * and each language library's. Plain defines, so that resource scripts can
 * include this file too. */
#ifndef QUORVEL_RESOURCES_STRING_IDS_H
#define QUORVEL_RESOURCES_STRING_IDS_H

#define QV_STRING_FLAVOR_NAME 1201
#define QV_STRING_FLAVOR_DESCRIPTION 1221
#define QV_STRING_FLAVOR_LABEL 1241

#endif /* QUORVEL_RESOURCES_STRING_IDS_H */
