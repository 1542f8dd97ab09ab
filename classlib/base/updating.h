// Work done on a collection or string list inside one BeginUpdate/EndUpdate
// pair, so that change notices come once, at the end.
#pragma once

namespace classlib {

// Runs work between target.BeginUpdate() and target.EndUpdate(). EndUpdate
// runs as well when work throws, and the exception goes on.
template <class Target, class Work>
void WhileUpdating(Target& target, Work&& work) {
  target.BeginUpdate();
  try {
    work();
  } catch (...) {
    target.EndUpdate();
    throw;
  }
  target.EndUpdate();
}

}  // namespace classlib
