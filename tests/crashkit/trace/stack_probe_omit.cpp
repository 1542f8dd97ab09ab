// Probe functions built without frame pointers: their frames are outside
// the frame-pointer chain, so only the analysis of their code links them.
#include "stack_probe.h"

#define PROBE __attribute__((noipa))

namespace probe {

PROBE int OmitMiddle(int value) {
  const int spoiled = Spoil(value);
  return BufferedTrace(spoiled) + 1;
}

PROBE int OmitHop(Visitor* visitor, int value) { return visitor->Visit(value + 1) + 1; }

PROBE int Pong(int depth);
PROBE int Ping(int depth) {
  if (depth == 0) return DeepLeaf(depth) + 1;
  return Pong(depth - 1) + 1;
}
PROBE int Pong(int depth) { return Ping(depth) + 1; }

}  // namespace probe
