// Running statements on a data-access connection in tests, in one line.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "util/Error.h"

namespace velkor::testsupport {

inline void Exec(dac::Connection& c, const std::string& sql) {
  dac::Query q;
  q.SetConnection(&c);
  q.SetSQL(sql);
  q.Execute();
}

// The first column of the first row as text.
inline std::string Scalar(dac::Connection& c, const std::string& sql) {
  dac::Query q;
  q.SetConnection(&c);
  q.SetSQL(sql);
  q.Open();
  return q.GetField(0).AsString();
}

// The error f raises; a failure of the test when it raises none.
inline Error ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return Error("");
}

}  // namespace velkor::testsupport
