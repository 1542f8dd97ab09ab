#include "classlib/base/formtext.h"

namespace classlib {
}  // namespace classlib
