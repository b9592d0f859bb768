#include "nonlinear/BlockMessageTable.h"

// Slots are filled in once the runtime's message store is available.
const BlockMessageTable DefaultBlockMessageTable = {};
