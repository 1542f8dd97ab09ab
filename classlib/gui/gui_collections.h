// Collections and form streaming from the non-visual half.
#pragma once
#include "classlib/base/collection.h"
#include "classlib/base/filer.h"
#include "classlib/base/streams.h"
