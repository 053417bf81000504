// StreamSlot: the one streaming row set reading from a connection whose
// client library runs one statement at a time. The connection driver owns
// it and frees it before it sends anything else: the stream then reads what
// is coming of its result ahead into a spill (RowSet::ReadAhead,
// dac/RowSpill.h). Used under the connection lock, like the driver.
#pragma once

#include <utility>

#include "dac/Driver.h"

namespace velkor::dac {

class StreamSlot {
 public:
  bool Busy() const { return reading_ != nullptr; }
  // From a stream's first row until its result ends or it is abandoned.
  void Occupy(RowSet* stream) { reading_ = stream; }
  void Release(const RowSet* stream) {
    if (reading_ == stream) reading_ = nullptr;
  }
  // Lets the connection run another statement.
  void Free() {
    if (RowSet* stream = std::exchange(reading_, nullptr)) stream->ReadAhead();
  }
  // The server session is gone: no stream reads from it any more.
  void Clear() { reading_ = nullptr; }

 private:
  RowSet* reading_ = nullptr;  // not owned
};

}  // namespace velkor::dac
