/* What the C host of c_host.c found. */
#ifndef QUORVEL_TESTS_WINE_C_HOST_H
#define QUORVEL_TESTS_WINE_C_HOST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CHostReport {
  uint32_t frameBits;    /* property 20 */
  uint32_t frameBytes;   /* what QVInitEncoder wrote */
  uint32_t decodedBytes; /* what QVDecode reported for one frame */
} CHostReport;

CHostReport RunCHost(void);

#ifdef __cplusplus
}
#endif

#endif /* QUORVEL_TESTS_WINE_C_HOST_H */
