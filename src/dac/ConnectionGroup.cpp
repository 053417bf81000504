/*
 * Keeps the member list under the mutex; an announcement advances the epoch, then tells each
 * member.
 */
#include "dac/ConnectionGroup.h"

namespace velkor::dac {

void ConnectionGroup::Join(Member* member) {
  std::lock_guard lock(mutex_);
  members_.push_back(member);
}

void ConnectionGroup::Leave(Member* member) {
  std::lock_guard lock(mutex_);
  std::erase(members_, member);
}

void ConnectionGroup::AnnounceSchemaChange() {
  // The epoch advances before the lock is taken, so a member that reads it in SchemaChanging
  // already sees the new value.
  epoch_.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard lock(mutex_);
  for (Member* member : members_) member->SchemaChanging();
}

}  // namespace velkor::dac
