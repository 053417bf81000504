// IbStatementCache: the prepared statements of one Firebird connection,
// keyed by SQL text, least recently used first out.
//
// Every Firebird statement is prepared before it runs, so each statement
// is kept from its first use: the same text again runs without a prepare.
// A prepared statement holds the server's existence locks on the tables it
// names until it is freed, and keeps the table's old format after an
// ALTER; the connection's group (dac/ConnectionGroup.h) has it flushed
// around schema changes.
//
// Threads: a cache is used by its connection's thread under the layer's
// connection lock, and by a group member announcing a schema change; both
// hold the cache's mutex while they touch it. A statement in use (running,
// or read by an open cursor) is freed only when its user gives it back.
#pragma once

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <firebird/Interface.h>

#include "dac/ib/IbTypes.h"

namespace velkor::dac::ib {

// One prepared statement and what the driver derived from it.
struct IbPrepared {
  Firebird::IStatement* statement = nullptr;
  unsigned type = 0;     // isc_info_sql_stmt_*
  bool cursor = false;   // returns rows through a cursor
  Firebird::IMessageMetadata* inputMeta = nullptr;  // as described; null when it takes no parameters
  std::vector<IbField> input;
  Firebird::IMessageMetadata* output = nullptr;  // null when it returns no values
  unsigned outputLength = 0;
  std::vector<IbColumn> columns;
  // The input metadata of the last parameter types, and their key.
  std::string paramKey;
  Firebird::IMessageMetadata* paramMeta = nullptr;
  int users = 0;        // executions and cursors using it now
  bool cached = false;  // held by the cache; otherwise freed by its last user

  IbPrepared() = default;
  IbPrepared(const IbPrepared&) = delete;
  IbPrepared& operator=(const IbPrepared&) = delete;
  // Frees the server's statement (drop: false when the connection is gone
  // and only the client's objects remain to be released).
  void Free(bool drop);
};

class IbStatementCache {
 public:
  explicit IbStatementCache(size_t capacity = 64) : capacity_(capacity) {}
  ~IbStatementCache() { Clear(false); }

  std::mutex& Mutex() { return mutex_; }
  // Requires Mutex held. Null when the text is not cached.
  IbPrepared* Find(const std::string& sql);
  // Requires Mutex held. Takes a statement; frees the least recently used
  // idle statement beyond the capacity.
  void Add(const std::string& sql, std::unique_ptr<IbPrepared> prepared);
  // Requires Mutex held. Frees every idle statement; statements in use
  // leave the cache and are freed by their last user.
  void Flush();
  // Requires Mutex held. Gives a statement back after use.
  void Release(IbPrepared* prepared);
  // Requires Mutex held. Keeps a statement outside the cache until its
  // last user gives it back.
  void Keep(std::unique_ptr<IbPrepared> prepared);
  // Requires Mutex held. Drops everything (drop: as IbPrepared::Free).
  void Clear(bool drop);
  void SetCapacity(size_t capacity) { capacity_ = capacity; }
  bool Enabled() const { return capacity_ > 0; }
  size_t Count() const { return entries_.size(); }

 private:
  struct Entry {
    std::string sql;
    std::unique_ptr<IbPrepared> prepared;
  };
  using Lru = std::list<Entry>;  // most recent first
  void Evict(Lru::iterator it);

  std::mutex mutex_;
  size_t capacity_;
  Lru entries_;
  std::unordered_map<std::string_view, Lru::iterator> index_;
  std::vector<std::unique_ptr<IbPrepared>> orphans_;  // left the cache while in use
};

}  // namespace velkor::dac::ib
