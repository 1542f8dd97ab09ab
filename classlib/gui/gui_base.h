// What the windows half of the class library takes from the non-visual half.
#pragma once
#include "classlib/base/component.h"
#include "classlib/base/exceptions.h"
#include "classlib/base/stringlist.h"
