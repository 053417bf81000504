/*
 * Caches statement handles by SQL text, most recently taken first. Two maps index the list so
 * lookups by SQL or handle are direct; a taken entry is in use and cannot be taken again or
 * evicted. Add evicts the least recent idle entry when full and returns its handle. Clear returns
 * every handle.
 */
#include "dac/odbc/OdbcStatementCache.h"

namespace velkor::dac::odbc {

SQLHSTMT OdbcStatementCache::Take(const std::string& sql) {
  auto it = bySql_.find(sql);
  // Missing or already in use: no handle.
  if (it == bySql_.end() || it->second->taken) return SQL_NULL_HSTMT;
  it->second->taken = true;
  // Moves the entry to the front; its iterators in the maps stay valid.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->handle;
}

OdbcStatementCache::Added OdbcStatementCache::Add(const std::string& sql, SQLHSTMT handle) {
  Added added;
  // A capacity of 0 disables caching, and a duplicate SQL text is not added.
  if (capacity_ == 0 || bySql_.count(sql)) return added;
  if (entries_.size() >= capacity_) {
    auto idle = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!it->taken) idle = it;  // the least recent one that is not taken
    }
    // Every entry is taken, so the new handle stays uncached.
    if (idle == entries_.end()) return added;
    added.evicted = idle->handle;
    Remove(idle->handle);
  }
  // Taken, as its caller is using it.
  entries_.push_front({sql, handle, true});
  bySql_.emplace(entries_.front().sql, entries_.begin());
  byHandle_.emplace(handle, entries_.begin());
  added.cached = true;
  return added;
}

bool OdbcStatementCache::Give(SQLHSTMT handle) {
  auto it = byHandle_.find(handle);
  if (it == byHandle_.end()) return false;
  it->second->taken = false;
  return true;
}

void OdbcStatementCache::Remove(SQLHSTMT handle) {
  auto it = byHandle_.find(handle);
  if (it == byHandle_.end()) return;
  const auto entry = it->second;
  byHandle_.erase(it);
  bySql_.erase(entry->sql);
  entries_.erase(entry);
}

std::vector<SQLHSTMT> OdbcStatementCache::Clear() {
  std::vector<SQLHSTMT> handles;
  for (const Entry& e : entries_) handles.push_back(e.handle);
  bySql_.clear();
  byHandle_.clear();
  entries_.clear();
  return handles;
}

}  // namespace velkor::dac::odbc
