// Live heap blocks of this test program (operator new minus operator delete).
#pragma once
#include <cstdint>

namespace leakcount {
int64_t LiveBlocks();
}
