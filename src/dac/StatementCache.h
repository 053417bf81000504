// StatementCache: the prepared statements of one connection, keyed by SQL
// text and parameter types, least recently used first out. Handle is what
// the driver keeps per statement (a server-side name, a statement handle);
// it is destroyed when the entry goes, or handed back on eviction so the
// driver can free it on the server.
//
// Policy: with prepareOnSecondUse a statement is kept the second time it is
// seen, so one-off statements (literals in the SQL) cost no extra round trip
// where running unprepared is possible; otherwise on first use. Lookups of
// kept statements copy nothing. Owned by its connection driver and used
// under the connection's lock.
//
// Statements lent to results: where a result reads from the statement
// itself (a client-side statement handle), Handle is a std::shared_ptr to
// an owner that frees the statement, held by the cache and by each result
// reading from it; Lend hands out a kept statement only while no result
// holds it, so a statement in use is never lent twice.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace velkor::dac {

template <class Handle>
class StatementCache {
 public:
  explicit StatementCache(size_t capacity = 64, bool prepareOnSecondUse = true)
      : capacity_(capacity), secondUse_(prepareOnSecondUse) {}
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The handle of a kept statement, made most recent; null when none.
  Handle* Find(std::string_view sql, std::string_view types) {
    const auto it = kept_.index.find(Key{sql, types});
    if (it == kept_.index.end()) return nullptr;
    kept_.Touch(it->second);
    return &it->second->handle;
  }

  // Whether a statement that Find did not answer should be prepared and
  // kept now (Add follows). Remembers it when it is seen the first time.
  bool ShouldKeep(std::string_view sql, std::string_view types) {
    if (capacity_ == 0) return false;
    if (!secondUse_) return true;
    const auto it = seen_.index.find(Key{sql, types});
    if (it != seen_.index.end()) {
      seen_.Erase(it);
      return true;
    }
    seen_.Push(sql, types, Handle{});
    if (seen_.entries.size() > capacity_ * 4) seen_.PopOldest();
    return false;
  }

  // Keeps a prepared statement; answers the handle pushed out to make room.
  std::optional<Handle> Add(std::string_view sql, std::string_view types, Handle handle) {
    kept_.Push(sql, types, std::move(handle));
    if (kept_.entries.size() <= capacity_) return std::nullopt;
    return kept_.PopOldest();
  }

  // For shared handles: the kept statement when no result holds it, else a
  // new one from prepare(), kept when the policy says so and the SQL has no
  // kept statement yet. One made because the kept one is in use, or pushed
  // out while in use, is freed with its last holder.
  template <class Prepare>
  Handle Lend(std::string_view sql, std::string_view types, Prepare&& prepare) {
    Handle* kept = Find(sql, types);
    if (kept && kept->use_count() == 1) return *kept;
    Handle fresh = prepare();
    if (!kept && ShouldKeep(sql, types)) Add(sql, types, fresh);
    return fresh;
  }

  void Remove(std::string_view sql, std::string_view types) {
    const auto it = kept_.index.find(Key{sql, types});
    if (it != kept_.index.end()) kept_.Erase(it);
  }

  // Forgets everything (the server session that held the statements ended).
  void Clear() {
    kept_.Clear();
    seen_.Clear();
  }
  void SetCapacity(size_t capacity) {
    Clear();
    capacity_ = capacity;
  }
  size_t Count() const { return kept_.entries.size(); }
  bool Enabled() const { return capacity_ > 0; }

 private:
  struct Key {
    std::string_view sql;
    std::string_view types;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      const size_t h = std::hash<std::string_view>{}(k.sql);
      return h ^ (std::hash<std::string_view>{}(k.types) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
    }
  };
  struct Entry {
    std::string sql;
    std::string types;
    Handle handle;
  };
  // Entries most recent first, indexed by views into their own strings.
  struct Lru {
    using Iterator = typename std::list<Entry>::iterator;
    std::list<Entry> entries;
    std::unordered_map<Key, Iterator, KeyHash> index;

    void Touch(Iterator it) { entries.splice(entries.begin(), entries, it); }
    void Push(std::string_view sql, std::string_view types, Handle handle) {
      entries.push_front(Entry{std::string(sql), std::string(types), std::move(handle)});
      index.emplace(Key{entries.front().sql, entries.front().types}, entries.begin());
    }
    void Erase(typename std::unordered_map<Key, Iterator, KeyHash>::iterator it) {
      const Iterator entry = it->second;
      index.erase(it);
      entries.erase(entry);
    }
    Handle PopOldest() {
      Handle handle = std::move(entries.back().handle);
      index.erase(Key{entries.back().sql, entries.back().types});
      entries.pop_back();
      return handle;
    }
    void Clear() {
      index.clear();
      entries.clear();
    }
  };

  size_t capacity_;
  bool secondUse_;
  Lru kept_;
  Lru seen_;  // statements seen once (second-use policy), bounded by 4 x capacity
};

}  // namespace velkor::dac
