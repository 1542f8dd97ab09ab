// The published properties of an object whose type kind is in a set, in
// declaration order (ancestors' first); the walker and applier of the
// translation engine look properties up through it.
#pragma once
#include <string>
#include <vector>

#include "classlib/base/typinfo.h"

class TtrPropInfoList : public classlib::TObject {
  DECLARE_CLASS(TtrPropInfoList, classlib::TObject)
 public:
  // No object gives an empty list.
  TtrPropInfoList(const classlib::TObject* object, classlib::TTypeKinds kinds);

  int Count() const { return int(props_.size()); }
  // EListError when index is out of range.
  classlib::PPropInfo Items(int index) const;
  // The property of that name, ignoring case; nullptr when the list has none.
  classlib::PPropInfo Find(const std::string& name) const;

 private:
  std::vector<classlib::PPropInfo> props_;
};
