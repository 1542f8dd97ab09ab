// The whole non-visual class library in one include.
#pragma once
#include "classlib/base/collection.h"
#include "classlib/base/component.h"
#include "classlib/base/exceptions.h"
#include "classlib/base/filer.h"
#include "classlib/base/formtext.h"
#include "classlib/base/object.h"
#include "classlib/base/streams.h"
#include "classlib/base/stringlist.h"
#include "classlib/base/sysutils.h"
#include "classlib/base/typinfo.h"
