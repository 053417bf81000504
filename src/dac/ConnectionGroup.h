// ConnectionGroup: connections of one owner to one database that keep in
// step when one of them changes the schema.
//
// Some servers pin the tables that a connection's prepared statements and
// open transactions name: a schema change on another connection then waits
// for them, and a statement prepared before it keeps the old shape. A
// driver whose connection joins a group announces its schema changes to
// the group; every member (the announcer too) lets go of what it holds
// idle, and a member that finds the group's epoch moved drops what it
// prepared before it runs its next statement. The owner of the connections
// (a factory's pool, the factories of one database) makes the group and
// hands it to each connection; a connection without one makes its own.
//
// Threads: every member may call from its own thread; the group's mutex
// guards the member list and is held while members are told.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

namespace velkor::dac {

class ConnectionGroup {
 public:
  class Member {
   public:
    // The schema is about to change or just changed: let go of idle
    // prepared statements and idle transactions. Called from any thread
    // with the group's mutex held; must not call into the group.
    virtual void SchemaChanging() = 0;

   protected:
    ~Member() = default;
  };

  void Join(Member* member);
  void Leave(Member* member);
  // Schema changes announced so far.
  uint64_t Epoch() const { return epoch_.load(std::memory_order_acquire); }
  // Advances the epoch and tells every member, the caller's own included.
  void AnnounceSchemaChange();

 private:
  std::mutex mutex_;  // guards members_
  std::vector<Member*> members_;
  std::atomic<uint64_t> epoch_{0};
};

}  // namespace velkor::dac
