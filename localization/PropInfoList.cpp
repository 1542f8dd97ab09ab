/*
 * Holds the properties GetPropList returns for one object and kind set; Items checks its index and
 * throws EListError when out of range, and Find scans linearly, comparing names ignoring case.
 */
#include "localization/PropInfoList.h"

#include "classlib/base/sysutils.h"

using namespace classlib;

TtrPropInfoList::TtrPropInfoList(const TObject* object, TTypeKinds kinds) : props_(GetPropList(object, kinds)) {}

PPropInfo TtrPropInfoList::Items(int index) const {
  if (index < 0 || index >= Count()) throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  return props_[size_t(index)];
}

PPropInfo TtrPropInfoList::Find(const std::string& name) const {
  for (PPropInfo p : props_)
    if (SameText(p->Name, name)) return p;
  return nullptr;
}
