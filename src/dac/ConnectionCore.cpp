#include "dac/ConnectionCore.h"

#include "util/Error.h"

namespace velkor::dac {

void ConnectionCore::CheckOpen() const {
  if (closed) {
    throw Error("connection is closed: " + settings.Describe(), {}, 0, true);
  }
}

ConnectionDriver& ConnectionCore::Usable() const {
  CheckOpen();
  if (!driver || !driver->Connected() || lost) {
    std::string what = driver ? settings.Describe() : std::string("no connection made yet");
    throw Error("connection is not connected: " + what, {}, 0, true);
  }
  return *driver;
}

}  // namespace velkor::dac
