// What the reader tells its user about a command line or an input it
// cannot use; the message is UTF-8, unlike the module's Windows-1251 errors.
#pragma once

#include <stdexcept>

namespace velkor::logtool {

class ToolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace velkor::logtool
