/*
 * Keeps prepared statements in a list ordered most recently used first, indexed by SQL text and by
 * statement handle. Borrow and Add mark an entry lent and Return unmarks it after resetting; Evict
 * then drops unlent entries from the oldest end until the count fits capacity_.
 */
#include "dac/sqlite/SqliteStatementCache.h"

namespace velkor::dac::sqlite {

sqlite3_stmt* SqliteStatementCache::Borrow(const std::string& sql) {
  auto it = bySql_.find(sql);
  // A lent entry is never shared, so a second user of the same SQL gets null and prepares its own.
  if (it == bySql_.end() || it->second->lent) return nullptr;
  // splice moves the node without invalidating the iterators held in both maps.
  entries_.splice(entries_.begin(), entries_, it->second);
  it->second->lent = true;
  return it->second->statement;
}

bool SqliteStatementCache::Add(const std::string& sql, sqlite3_stmt* statement) {
  if (capacity_ == 0 || bySql_.count(sql)) return false;
  entries_.push_front({sql, statement, true});
  // The key views the sql inside the list node, which stays put until erased.
  bySql_.emplace(entries_.front().sql, entries_.begin());
  byStatement_.emplace(statement, entries_.begin());
  Evict();
  return true;
}

void SqliteStatementCache::Return(sqlite3_stmt* statement) {
  auto it = byStatement_.find(statement);
  if (it == byStatement_.end()) {
    // A statement the cache does not keep is finalized, not reset.
    sqlite3_finalize(statement);
    return;
  }
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  it->second->lent = false;
  Evict();
}

void SqliteStatementCache::Evict() {
  // Walks back from the oldest end, skipping lent entries: with capacity 2 and three entries whose
  // oldest is lent, the middle one goes.
  for (auto it = entries_.end(); entries_.size() > capacity_ && it != entries_.begin();) {
    --it;
    if (it->lent) continue;
    bySql_.erase(it->sql);
    byStatement_.erase(it->statement);
    sqlite3_finalize(it->statement);
    it = entries_.erase(it);
  }
}

void SqliteStatementCache::Clear() {
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (it->lent) {  // finalized by Return: forget it now
      ++it;
      continue;
    }
    bySql_.erase(it->sql);
    byStatement_.erase(it->statement);
    sqlite3_finalize(it->statement);
    it = entries_.erase(it);
  }
  for (auto& e : entries_) bySql_.erase(e.sql);
  for (auto& e : entries_) byStatement_.erase(e.statement);
  entries_.clear();
}

void SqliteStatementCache::SetCapacity(size_t capacity) {
  capacity_ = capacity;
  Evict();
}

}  // namespace velkor::dac::sqlite
