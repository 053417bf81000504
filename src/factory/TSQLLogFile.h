// TSQLLogFile: the statement log's day file on disk, as a factory's log
// writer uses it. The file is made with the header and descriptors of an
// empty log, appended to one record at a time and patched in place for a
// record's elapsed time (util/TrsLayout.h lays the bytes out).
//
// Every operation opens the file, holds its exclusive lock while it works
// and closes it, so that two factories or two processes writing one file
// never interleave their bytes; an opener that finds the file locked waits
// for the other writer (platform::kFileLockWait) instead of giving up.
// A record's bytes are written before the header that counts them, so a
// writer that fails halfway leaves nothing a reader would see.
//
// No state: the factory keeps the file's name under its FLogCR.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "util/TrsLayout.h"

namespace velkor {

class TSQLLogFile {
 public:
  // Makes the file Path (UTF-8) holding an empty log, unless a file of that
  // name exists; answers whether it made it. Raises Error when it cannot.
  static bool Create(const std::string& Path);
  // Appends one record (Record.Query is its text) and makes the header
  // count it; answers the record's offset. Raises Error, naming the file,
  // when the file cannot be opened or locked in time, when its header is
  // not that of a log, when the record would take the file past 4 GB, and
  // on any failed read or write.
  static uint32_t Append(const std::string& Path, const trs::TrsRecord& Record);
  // Writes the elapsed time of the record at Pos; raises Error as Append.
  static void WriteElapsed(const std::string& Path, uint32_t Pos, int32_t Elapsed);
};

}  // namespace velkor
