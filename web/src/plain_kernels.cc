// Linked into a digest program, makes every kernel run its plain loops
// before main starts: the SIMD build's core then proves its plain path too.
#include "processor/instruction_set.h"

namespace {

const quorvel::InstructionSet kForcedPlain =
    quorvel::SelectInstructionSet(quorvel::InstructionSet::kScalar);

}  // namespace
