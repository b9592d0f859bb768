// Entry points whose bodies need the driver's partition records; they are
// completed once those records are available.
#include "nonlinear/Homotopy.h"

#include <cstring>

// Clears the workspace before recording the variable range, so index, end and m survive the
// clearing. No array is allocated here and n stays zero.
std::int32_t InitHomotopy(PartitionInstance* partition, ModelWorkspace* workspace, HomotopyWorkspace* homotopy,
                          HomotopySettings* settings, std::int32_t index, std::int32_t end, std::int32_t m,
                          double absTol, double relTol) {
  (void)partition;
  (void)workspace;
  // Zeroed pointers let FreeHomotopy run straight after this call, since freeing a null pointer
  // does nothing.
  std::memset(homotopy, 0, sizeof(*homotopy));
  SetHomotopyDefaults(settings, absTol, relTol);
  homotopy->index = index;
  homotopy->end = end;
  homotopy->m = m;
  return 0;
}

void FreeHomotopy(ModelWorkspace* workspace, HomotopyWorkspace* homotopy) {
  (void)workspace;
  FreeHomotopyWorkspace(homotopy);
}

std::int32_t HomotopyInitialization(PartitionInstance*, ModelWorkspace*, HomotopyWorkspace*, HomotopySettings*,
                                    ModelInterface*) {
  return 1;
}
