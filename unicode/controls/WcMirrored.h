// A wide property kept beside an ANSI property of the class library: the
// wide copy holds what the ANSI value cannot, and notices when the ANSI value
// was changed directly. FetchMirroredWide and PutMirroredWide live with the
// wide string lists.
#pragma once
#include "WcWideStrings.h"
