/*
 * Reads day files of statement logs and delivers their records in time order. ReadAll merges every
 * source once through a min-heap of each source's next record. Follow instead polls streams, one
 * per log, keyed by folder and alias. Each stream drains new records, moves to the next day file,
 * and picks up new logs that appear in the asked folders. seen_ keeps any normalized path from
 * being opened twice, and reported_ keeps a source's problem from being reported more than once.
 */
#include "LogReader.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <queue>
#include <thread>

namespace velkor::logtool {

namespace {

// Records without a valid time sort first instead of breaking the order.
double TimeKey(const LogEntry& e) {
  // Sending non-finite times to minus infinity gives NaN a fixed place, so the heap and sort
  // comparisons stay consistent.
  return std::isfinite(e.time) ? e.time : -std::numeric_limits<double>::infinity();
}

// Lexical only: "a/./x.trs" and "a/x.trs" match, but links are not resolved.
std::string Normal(const std::string& path) { return std::filesystem::path(path).lexically_normal().string(); }

// The log a file belongs to; a file not named as a day file is a log of its own.
std::string KeyOf(const std::string& path) {
  const std::string key = LogKeyOf(path);
  return key.empty() ? path : key;
}

}  // namespace

// Duplicate inputs, once normalized, open only one source; the first spelling's order is kept.
LogReader::LogReader(const Inputs& inputs, Report report) : folders_(inputs.folders), report_(std::move(report)) {
  for (const std::string& f : inputs.files) {
    if (!seen_.contains(Normal(f))) AddSource(f);
  }
}

LogSource* LogReader::AddSource(const std::string& path) {
  seen_.insert(Normal(path));
  // Sources are held by unique_ptr, so the returned pointer stays valid as the vector grows.
  sources_.push_back(std::make_unique<LogSource>(Normal(path)));
  return sources_.back().get();
}

void LogReader::CheckProblem(const LogSource& source) {
  // insert's second is false when the source was already reported.
  if (source.Problem().empty() || !reported_.insert(&source).second) return;
  report_(source.Path(), source.Problem());
}

bool LogReader::ReadAll(const Sink& sink) {
  std::vector<LogEntry> heads(sources_.size());
  using Item = std::pair<double, size_t>;  // time key, source
  // The greater<> comparator makes the smallest time come out first, and on equal times the lower
  // source index, so earlier inputs win ties.
  std::priority_queue<Item, std::vector<Item>, std::greater<>> order;
  auto pull = [&](size_t i) {
    if (sources_[i]->Next(heads[i])) {
      order.emplace(TimeKey(heads[i]), i);
    } else {
      CheckProblem(*sources_[i]);
    }
  };
  for (size_t i = 0; i < sources_.size(); ++i) pull(i);
  while (!order.empty()) {
    const size_t i = order.top().second;
    order.pop();
    // A sink answering false stops the merge at once, and ReadAll reports that by returning false.
    if (!sink(heads[i])) return false;
    pull(i);
  }
  return true;
}

void LogReader::Drain(LogSource& source, std::vector<LogEntry>& batch) {
  LogEntry e;
  while (source.Next(e)) batch.push_back(std::move(e));
  CheckProblem(source);
}

// A stream with no source waits until its path exists again, then opens it anew. After draining,
// the source gets one more Refresh and drain before the stream leaves it, either for a later day
// file or because the source reports Replaced. A replaced file with no later day drops the source,
// so the next round reopens the path.
void LogReader::Advance(Stream& s, std::vector<LogEntry>& batch) {
  if (!s.source) {
    platform::FileId id;
    if (!platform::FileIdOf(s.path, id)) return;  // cleared and not written again yet
    s.source = AddSource(s.path);
  }
  Drain(*s.source, batch);
  if (s.source->Refresh()) Drain(*s.source, batch);
  CheckProblem(*s.source);
  const std::string next = NextDayFile(s.path);
  if (next.empty() && !s.source->Replaced()) return;
  // Nothing more reaches this file: take what did before moving on.
  if (s.source->Refresh()) Drain(*s.source, batch);
  if (next.empty()) {
    s.source = nullptr;
    return;
  }
  s.path = Normal(next);
  s.source = AddSource(next);
  Drain(*s.source, batch);
}

void LogReader::AddNewLogs(std::vector<LogEntry>& batch) {
  for (const std::string& folder : folders_) {
    for (const std::string& f : TrsFilesIn(folder)) {
      if (seen_.contains(Normal(f))) continue;
      // A new day file of a log already followed is left to Advance, which reaches it through
      // NextDayFile.
      const std::string key = KeyOf(Normal(f));
      if (std::any_of(streams_.begin(), streams_.end(), [&](const Stream& s) { return s.key == key; })) continue;
      streams_.push_back({key, Normal(f), AddSource(f)});
      Drain(*streams_.back().source, batch);
    }
  }
}

void LogReader::Follow(const Sink& sink, const std::function<void()>& batchEnd, std::chrono::milliseconds interval) {
  // Of each log, only its newest day file can still grow.
  std::map<std::string, LogSource*> newest;
  for (const auto& source : sources_) {
    LogSource*& n = newest[KeyOf(source->Path())];
    // Day names of one log differ only in date, so the greatest path is the newest day.
    if (!n || n->Path() < source->Path()) n = source.get();
  }
  for (const auto& [key, source] : newest) streams_.push_back({key, source->Path(), source});

  std::vector<LogEntry> batch;
  for (;;) {
    batch.clear();
    for (size_t i = 0; i < streams_.size(); ++i) Advance(streams_[i], batch);
    AddNewLogs(batch);
    // Stable sort keeps records with equal times in the order they were drained.
    std::stable_sort(batch.begin(), batch.end(),
                     [](const LogEntry& a, const LogEntry& b) { return TimeKey(a) < TimeKey(b); });
    for (const LogEntry& e : batch) {
      if (!sink(e)) return;
    }
    // Runs once per poll, after the batch, even when the batch is empty; the loop ends only when
    // the sink answers false.
    batchEnd();
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace velkor::logtool
