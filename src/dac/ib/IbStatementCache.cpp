/*
 * Implements the LRU cache of prepared statements. entries_ holds them most recent first, and
 * index_ maps each SQL text to its list node, keyed by a view into the entry's own string.
 * orphans_ owns statements that left the cache while users still held them, and Release is where
 * those orphans are finally freed.
 */
#include "dac/ib/IbStatementCache.h"

#include <algorithm>
#include <utility>

namespace velkor::dac::ib {

void IbPrepared::Free(bool drop) {
  Firebird::IMaster* master = Firebird::fb_get_master_interface();
  Firebird::CheckStatusWrapper status(master->getStatus());
  // The metadata objects are released whether or not the statement itself is dropped on the
  // server.
  for (Firebird::IMessageMetadata** meta : {&paramMeta, &output, &inputMeta}) {
    if (*meta) std::exchange(*meta, nullptr)->release();
  }
  if (statement) {
    if (drop) statement->free(&status);
    // The statement object is released by hand when it is not freed on the server or when free
    // reports errors.
    if (!drop || (status.getState() & Firebird::IStatus::STATE_ERRORS)) statement->release();
    statement = nullptr;
  }
  status.dispose();
}

IbPrepared* IbStatementCache::Find(const std::string& sql) {
  auto it = index_.find(sql);
  if (it == index_.end()) return nullptr;
  // splice moves the node to the front without invalidating iterators, so every index_ entry stays
  // valid.
  entries_.splice(entries_.begin(), entries_, it->second);
  return it->second->prepared.get();
}

void IbStatementCache::Add(const std::string& sql, std::unique_ptr<IbPrepared> prepared) {
  prepared->cached = true;
  entries_.push_front({sql, std::move(prepared)});
  index_.emplace(entries_.front().sql, entries_.begin());
  if (entries_.size() <= capacity_) return;
  // The oldest idle statement goes; those in use stay until given back.
  for (auto it = std::prev(entries_.end());; --it) {
    if (it->prepared->users == 0) {
      Evict(it);
      return;
    }
    if (it == entries_.begin()) return;
  }
}

void IbStatementCache::Evict(Lru::iterator it) {
  // The index key is a view of it->sql, so the key is erased before the entry that owns the
  // string.
  index_.erase(it->sql);
  if (it->prepared->users == 0) {
    it->prepared->Free(true);
  } else {
    it->prepared->cached = false;
    orphans_.push_back(std::move(it->prepared));
  }
  entries_.erase(it);
}

void IbStatementCache::Flush() {
  while (!entries_.empty()) Evict(entries_.begin());
}

void IbStatementCache::Release(IbPrepared* prepared) {
  // A cached statement stays after its last use; only statements outside the cache are freed here.
  if (--prepared->users > 0 || prepared->cached) return;
  auto it = std::find_if(orphans_.begin(), orphans_.end(), [&](const auto& p) { return p.get() == prepared; });
  if (it == orphans_.end()) return;
  (*it)->Free(true);
  orphans_.erase(it);
}

void IbStatementCache::Keep(std::unique_ptr<IbPrepared> prepared) {
  prepared->cached = false;
  orphans_.push_back(std::move(prepared));
}

void IbStatementCache::Clear(bool drop) {
  for (Entry& e : entries_) e.prepared->Free(drop);
  for (auto& p : orphans_) p->Free(drop);
  entries_.clear();
  index_.clear();
  orphans_.clear();
}

}  // namespace velkor::dac::ib
