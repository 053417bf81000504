// PgStatementCache: the prepared statements of one PostgreSQL connection,
// keyed by SQL text and parameter types, least recently used first out.
//
// A statement is prepared when it is seen the second time, so that one-off
// statements (literals in the SQL) cost no extra round trip. Owned by its
// connection driver and used under the connection's lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velkor::dac::pg {

class PgStatementCache {
 public:
  explicit PgStatementCache(size_t capacity = 64) : capacity_(capacity) {}

  struct Use {
    std::string name;      // statement name; empty: run unnamed
    bool prepare = false;  // the name is new: prepare it, then call Added
  };
  Use Lookup(const std::string& key);
  // The statement Lookup named is prepared now; answers the name of a
  // statement pushed out to make room (to deallocate), or empty.
  std::string Added(const std::string& key, const std::string& name);
  void Remove(const std::string& key);
  void Clear();
  void SetCapacity(size_t capacity);
  size_t Count() const { return prepared_.size(); }
  bool Enabled() const { return capacity_ > 0; }

 private:
  using Entry = std::pair<std::string, std::string>;  // key, statement name
  using Lru = std::list<Entry>;                        // most recent first
  void Touch(Lru& lru, Lru::iterator it) { lru.splice(lru.begin(), lru, it); }

  size_t capacity_;
  uint64_t counter_ = 0;
  Lru prepared_;
  std::unordered_map<std::string_view, Lru::iterator> preparedIndex_;
  Lru seen_;  // keys seen once (name empty), bounded by 4 x capacity
  std::unordered_map<std::string_view, Lru::iterator> seenIndex_;
};

}  // namespace velkor::dac::pg
