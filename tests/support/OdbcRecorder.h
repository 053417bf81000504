// The recording ODBC driver (support/odbc_recorder) seen from a test.
//
// Instance() points unixODBC at the driver's private registration (driver
// names "FreeTDS" and "Velkor Recorder", data source "Recorder") through
// ODBCSYSINI and ODBCINI, and loads the library to reach its control
// functions; the driver manager then loads the same instance. unixODBC
// reads those variables once per process, so a program that uses the
// recorder calls Instance() before its first ODBC call and talks to no
// other data source.
#pragma once

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace velkor::testsupport {

class OdbcRecorder {
 public:
  static OdbcRecorder& Instance() {
    static OdbcRecorder recorder;
    return recorder;
  }

  // Forgets the log, the scripted answers, the sequences and any failure.
  void Reset() { reset_(); }
  // The next executions of exactly `sql` answer `answer`: "!STATE message"
  // (an error), "#N" (N rows affected) or a table, columns on the first
  // line ("NAME" or "NAME:int|bigint|double|varchar|text|datetime"), a line
  // per row, cells separated by tabs, \N for NULL. Answers queue up; the
  // last one repeats.
  void Answer(const std::string& sql, const std::string& answer) { answer_(sql.c_str(), answer.c_str()); }
  // Connecting fails with this state and message from now on.
  void Refuse(const std::string& state, const std::string& message) { refuse_(state.c_str(), message.c_str()); }
  // Every connection loses its link: statements fail with 08S01 and
  // SQL_ATTR_CONNECTION_DEAD answers true.
  void Kill() { kill_(); }
  // What was recorded since the last call: one line per event ("connect
  // <connection string>", "attr <number> = <value>" (a connection's),
  // "stmt attr 0 = <seconds>" (a statement's query timeout), "prepare <sql>",
  // "execute <sql>" followed by "  param <n> = <value>" lines,
  // "disconnect", "commit", "rollback").
  std::string TakeLog() {
    std::unique_ptr<char, decltype(&std::free)> log(take_(), &std::free);
    return log.get();
  }

 private:
  OdbcRecorder() {
    setenv("ODBCSYSINI", VELKOR_ODBC_RECORDER_INI, 1);
    setenv("ODBCINI", VELKOR_ODBC_RECORDER_INI "/odbc.ini", 1);
    library_ = dlopen(VELKOR_ODBC_RECORDER, RTLD_NOW);
    if (!library_) throw std::runtime_error(std::string("cannot load the recording ODBC driver: ") + dlerror());
    Resolve(reset_, "velkor_recorder_reset");
    Resolve(answer_, "velkor_recorder_answer");
    Resolve(refuse_, "velkor_recorder_refuse");
    Resolve(kill_, "velkor_recorder_kill");
    Resolve(take_, "velkor_recorder_take_log");
  }

  template <class F>
  void Resolve(F*& f, const char* name) {
    f = reinterpret_cast<F*>(dlsym(library_, name));
    if (!f) throw std::runtime_error(std::string("the recording ODBC driver lacks ") + name);
  }

  void* library_;  // kept loaded for the whole process
  void (*reset_)();
  void (*answer_)(const char*, const char*);
  void (*refuse_)(const char*, const char*);
  void (*kill_)();
  char* (*take_)();
};

}  // namespace velkor::testsupport
