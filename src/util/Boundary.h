// The host boundary: no C++ exception leaves an interface operation.
// Guard runs the body of an operation and answers its result, or Failed
// when it raises; where the operation keeps a message for the host (a query
// object's pending error), the error's text goes there.
#pragma once

#include <exception>

#include "util/TText.h"

namespace velkor {

// Keeps the text of the error in flight; never raises (a message that
// cannot be kept is lost, the status still tells the host).
inline void KeepMessage(TText* Kept, const char* Message) noexcept {
  if (!Kept) return;
  try {
    Kept->Assign(Message);
  } catch (...) {
    Kept->Clear();
  }
}

template <class Op, class R>
R Guard(Op&& Body, R Failed, TText* Kept = nullptr) noexcept {
  try {
    return Body();
  } catch (const std::exception& e) {
    KeepMessage(Kept, e.what());
  } catch (...) {
    KeepMessage(Kept, "unexpected failure");
  }
  return Failed;
}

}  // namespace velkor
