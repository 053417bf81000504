// OdbcStatementCache: the prepared statement handles of one ODBC
// connection, keyed by SQL text, least recently used first out.
//
// A statement is prepared when first run and kept; running it again binds
// new parameters and executes. A handle a row set still reads from is
// taken: it is neither lent again nor pushed out until given back. Owned
// by its connection driver and used under the connection's lock; the cache
// holds handles, the connection allocates and frees them.
#pragma once

#include <sql.h>

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velkor::dac::odbc {

class OdbcStatementCache {
 public:
  explicit OdbcStatementCache(size_t capacity = 64) : capacity_(capacity) {}

  // The prepared handle of sql, taken; null when there is none or it is
  // taken already.
  SQLHSTMT Take(const std::string& sql);
  struct Added {
    bool cached = false;                 // the handle is kept (and taken)
    SQLHSTMT evicted = SQL_NULL_HSTMT;   // pushed out to make room: to free
  };
  // Keeps a handle just prepared for sql, taken.
  Added Add(const std::string& sql, SQLHSTMT handle);
  // Gives a taken handle back; false when the cache does not keep it.
  bool Give(SQLHSTMT handle);
  // Forgets a handle (its statement went stale); the caller frees it.
  void Remove(SQLHSTMT handle);
  // Forgets every handle and answers them, to be freed.
  std::vector<SQLHSTMT> Clear();
  void SetCapacity(size_t capacity) { capacity_ = capacity; }
  size_t Count() const { return entries_.size(); }
  bool Enabled() const { return capacity_ > 0; }

 private:
  struct Entry {
    std::string sql;
    SQLHSTMT handle;
    bool taken;
  };
  using Lru = std::list<Entry>;  // most recent first

  size_t capacity_;
  Lru entries_;
  std::unordered_map<std::string_view, Lru::iterator> bySql_;
  std::unordered_map<SQLHSTMT, Lru::iterator> byHandle_;
};

}  // namespace velkor::dac::odbc
