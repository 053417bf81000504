/*
 * Reads one log file lazily: the first Next or Refresh opens it, reading the header under the
 * shared lock until the decoder is satisfied. Records are then decoded from a buffer that Fill
 * tops up from the file. Every failure goes through Fail, which keeps the problem and drops the
 * file, so each later Next or Refresh answers false at once. Refresh rereads the header and, when
 * its end moved, lets Next go on and check the end again.
 */
#include "LogSource.h"

#include <algorithm>

#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::logtool {

namespace {

using Step = trs::TrsDecoder::Step;

// Bytes read at a time; a longer record is read whole.
constexpr size_t kBlockSize = 64 * 1024;

}  // namespace

LogSource::LogSource(std::string path) : path_(std::move(path)) {}

LogSource::~LogSource() = default;

bool LogSource::Fail(std::string problem) {
  problem_ = std::move(problem);
  file_.reset();
  return false;
}

bool LogSource::Damaged(const trs::TrsFault& fault) {
  return Fail("damaged at byte " + std::to_string(fault.Offset) + ": " + fault.Reason);
}

bool LogSource::Open() {
  try {
    file_ = std::make_unique<platform::LockedFile>(path_, platform::LockedFile::Lock::Shared);
    std::string head(trs::kHeaderSize, '\0');
    trs::TrsFault fault;
    // Each pass reads the head again from byte 0, as many bytes as the decoder last asked for;
    // ReadSomeAt may bring fewer.
    for (;;) {
      head.resize(file_->ReadSomeAt(head.data(), head.size(), 0));
      const Step step = decoder_.ReadHead(head, fault);
      if (step == Step::Fault) return Damaged(fault);
      if (step == Step::Done) break;
      // A short read proves a cut header only when it already covers the whole file; otherwise the
      // larger size is tried again.
      if (head.size() < decoder_.Needed() && head.size() == file_->Size()) {
        return Fail("damaged at byte " + std::to_string(head.size()) + ": the file ends inside its header");
      }
      head.resize(decoder_.Needed());
    }
    // Writers are held off only while the header is read.
    file_->Unlock();
  } catch (const Error& e) {
    return Fail(Win1251ToUtf8(e.message()));
  }
  bufferStart_ = decoder_.Position();
  buffer_.clear();
  return true;
}

bool LogSource::Fill(size_t needed) {
  const uint64_t at = decoder_.Position();
  // Bytes the decoder has passed are dropped, so the buffer starts at the record being read.
  buffer_.erase(0, static_cast<size_t>(at - bufferStart_));
  bufferStart_ = at;
  const uint64_t left = decoder_.Header().EndPos - at;
  // Reads at least a block but never past EndPos: needed 40 with 100 bytes left before EndPos
  // gives want 100.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(std::max(needed, kBlockSize), left));
  const size_t have = buffer_.size();
  try {
    // Never shorter than what is already held, so an undecoded tail longer than want is kept.
    buffer_.resize(std::max(want, have));
    buffer_.resize(have + file_->ReadSomeAt(buffer_.data() + have, buffer_.size() - have, at + have));
  } catch (const Error& e) {
    return Fail(Win1251ToUtf8(e.message()));
  }
  if (buffer_.size() >= needed) return true;
  return Fail("damaged at byte " + std::to_string(at) + ": the file ends at byte " +
              std::to_string(at + buffer_.size()) + ", inside this record; its header puts the end of the records at byte " +
              std::to_string(decoder_.Header().EndPos));
}

bool LogSource::Next(LogEntry& entry) {
  // The file opens on the first call; once a problem is kept, nothing is read again.
  if (!problem_.empty() || (!file_ && !Open())) return false;
  trs::TrsFault fault;
  for (;;) {
    if (decoder_.AtEnd()) {
      // CheckEnd runs once for each end reached; Refresh clears endChecked_ when the end moves.
      if (endChecked_) return false;
      endChecked_ = true;
      return decoder_.CheckEnd(fault) == Step::Done ? false : Damaged(fault);
    }
    const std::string_view bytes = std::string_view(buffer_).substr(static_cast<size_t>(decoder_.Position() - bufferStart_));
    trs::TrsRecord r;
    switch (decoder_.ReadRecord(bytes, r, fault)) {
      case Step::Done:
        // The entry points at path_, so it stays valid only while this source lives.
        entry = {&path_, r.Offset, r.Time, r.Thread, r.UserID, r.Flags, r.Elapsed, std::string(r.Query)};
        return true;
      case Step::NeedMore:
        if (!Fill(decoder_.Needed())) return false;
        break;
      case Step::Fault:
        return Damaged(fault);
    }
  }
}

bool LogSource::Refresh() {
  if (!problem_.empty()) return false;
  // A file not yet open opens here; true only when its header already names records.
  if (!file_) return Open() && !decoder_.AtEnd();
  uint8_t header[trs::kHeaderSize];
  try {
    file_->Relock();
    file_->ReadAt(header, sizeof header, 0);
    file_->Unlock();
  } catch (const Error& e) {
    return Fail(Win1251ToUtf8(e.message()));
  }
  const uint32_t before = decoder_.Header().EndPos;
  trs::TrsFault fault;
  if (decoder_.Refresh(header, fault) == Step::Fault) return Damaged(fault);
  // An unchanged EndPos means nothing was appended.
  if (decoder_.Header().EndPos == before) return false;
  endChecked_ = false;
  return true;
}

bool LogSource::Replaced() const {
  if (!file_) return false;
  platform::FileId id;
  // A path that no longer resolves, or resolves to another file, counts as replaced; before the
  // file opens there is nothing to compare.
  return !platform::FileIdOf(path_, id) || !(id == file_->Id());
}

}  // namespace velkor::logtool
