// SqliteStatementCache: the prepared statements of one SQLite connection,
// keyed by SQL text, least recently used first out.
//
// SQLite prepares locally, so a statement is kept from its first use. A
// statement lent out (a result still reading from it) is not lent twice:
// the same SQL then gets a statement of its own, finalized when returned.
// Owned by its connection driver and used under the connection's lock.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include <sqlite3.h>

namespace velkor::dac::sqlite {

class SqliteStatementCache {
 public:
  explicit SqliteStatementCache(size_t capacity = 64) : capacity_(capacity) {}
  ~SqliteStatementCache() { Clear(); }
  SqliteStatementCache(const SqliteStatementCache&) = delete;
  SqliteStatementCache& operator=(const SqliteStatementCache&) = delete;

  // A kept statement for sql that is not lent out, marked lent; null when
  // there is none (the caller prepares and may Add it).
  sqlite3_stmt* Borrow(const std::string& sql);
  // Keeps a statement the caller prepared for sql, marked lent; false when
  // the cache keeps none for it (the caller finalizes it itself).
  bool Add(const std::string& sql, sqlite3_stmt* statement);
  // Takes a lent statement back (reset, bindings cleared); a statement the
  // cache does not keep is finalized.
  void Return(sqlite3_stmt* statement);
  // Finalizes every kept statement that is not lent out; lent ones are
  // finalized when they come back.
  void Clear();
  void SetCapacity(size_t capacity);
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* statement;
    bool lent;
  };
  using Lru = std::list<Entry>;  // most recent first
  void Evict();

  size_t capacity_;
  Lru entries_;
  std::unordered_map<std::string_view, Lru::iterator> bySql_;
  std::unordered_map<sqlite3_stmt*, Lru::iterator> byStatement_;
};

}  // namespace velkor::dac::sqlite
