// The exported property query: the static flavor descriptor answers it.
#include "api/flavor_descriptor.h"
#include "api/quorvel.h"
#include "processor/float_environment.h"

extern "C" {

QV_EXPORT const void* QV_CALL QVGetFlavorProperty(QVHandle /*handle*/, uint16_t flavorIndex,
                                                  uint16_t propertyId, uint16_t* size) {
  const quorvel::FloatEnvironmentGuard floatEnvironment;
  // Without a place for the size there is no answer, and no query: the
  // value handed out before stays valid.
  if (size == nullptr) return nullptr;
  return quorvel::StaticFlavorDescriptor().QueryProperty(flavorIndex, propertyId, size);
}

}  // extern "C"
