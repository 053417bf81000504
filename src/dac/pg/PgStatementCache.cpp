/*
 * Tracks statements in two most-recent-first lists, each indexed by string views into its own list
 * nodes: keys seen once, and keys prepared under a name.
 */
#include "dac/pg/PgStatementCache.h"

namespace velkor::dac::pg {

PgStatementCache::Use PgStatementCache::Lookup(const std::string& key) {
  // With capacity 0 every statement runs unnamed and nothing is recorded.
  if (capacity_ == 0) return {};
  if (auto it = preparedIndex_.find(key); it != preparedIndex_.end()) {
    Touch(prepared_, it->second);
    return {it->second->second, false};
  }
  if (auto it = seenIndex_.find(key); it != seenIndex_.end()) {
    const auto entry = it->second;
    seenIndex_.erase(it);
    seen_.erase(entry);
    // The second sighting moves the key out of seen_ and hands out a new name with prepare set;
    // the caller calls Added after preparing.
    return {"velkor_" + std::to_string(++counter_), true};
  }
  seen_.emplace_front(key, std::string());
  seenIndex_.emplace(seen_.front().first, seen_.begin());
  // seen_ holds up to four times the capacity, 256 keys for 64, dropping the oldest.
  if (seen_.size() > capacity_ * 4) {
    seenIndex_.erase(seen_.back().first);
    seen_.pop_back();
  }
  return {};
}

std::string PgStatementCache::Added(const std::string& key, const std::string& name) {
  prepared_.emplace_front(key, name);
  preparedIndex_.emplace(prepared_.front().first, prepared_.begin());
  if (prepared_.size() <= capacity_) return {};
  std::string evicted = std::move(prepared_.back().second);
  preparedIndex_.erase(prepared_.back().first);
  prepared_.pop_back();
  return evicted;
}

void PgStatementCache::Remove(const std::string& key) {
  if (auto it = preparedIndex_.find(key); it != preparedIndex_.end()) {
    const auto entry = it->second;
    preparedIndex_.erase(it);
    prepared_.erase(entry);
  }
}

void PgStatementCache::Clear() {
  preparedIndex_.clear();
  prepared_.clear();
  seenIndex_.clear();
  seen_.clear();
}

void PgStatementCache::SetCapacity(size_t capacity) {
  Clear();
  capacity_ = capacity;
}

}  // namespace velkor::dac::pg
