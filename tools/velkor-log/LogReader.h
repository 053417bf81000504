// Reads the asked-for log files as one stream of records in time order;
// then, when following, the newest day file of each log as records are
// appended to it, moving to the next day's file when one appears and
// starting again when the log is cleared.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "LogInputs.h"
#include "LogSource.h"

namespace velkor::logtool {

class LogReader {
 public:
  // Takes a record; false stops the reading.
  using Sink = std::function<bool(const LogEntry&)>;
  // Told once about each file that cannot be read, when its reading ends.
  using Report = std::function<void(const std::string& path, const std::string& problem)>;

  LogReader(const Inputs& inputs, Report report);

  // Every record of every file, merged by time (a file's own records keep
  // their order). False when the sink stopped it.
  bool ReadAll(const Sink& sink);
  // After ReadAll: every Interval, what was appended since, in time order;
  // BatchEnd after each poll. Returns when the sink stops it.
  void Follow(const Sink& sink, const std::function<void()>& batchEnd, std::chrono::milliseconds interval);
  bool HadProblems() const { return !reported_.empty(); }

 private:
  // A log being followed: the path of its current day file and its source
  // (null while the file does not exist).
  struct Stream {
    std::string key;
    std::string path;
    LogSource* source;
  };

  LogSource* AddSource(const std::string& path);
  void Drain(LogSource& source, std::vector<LogEntry>& batch);
  void Advance(Stream& s, std::vector<LogEntry>& batch);
  void AddNewLogs(std::vector<LogEntry>& batch);
  void CheckProblem(const LogSource& source);

  std::vector<std::unique_ptr<LogSource>> sources_;  // every file ever read; entries point to their paths
  std::vector<std::string> folders_;
  std::vector<Stream> streams_;
  std::set<std::string> seen_;
  std::set<const LogSource*> reported_;
  Report report_;
};

}  // namespace velkor::logtool
