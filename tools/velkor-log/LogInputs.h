// The files the reader was asked for: files, folders (their ".trs" files)
// and glob patterns; and the day files of one log, named
// ALIAS-YYYY-MM-DD.trs, which a follower moves along at the day change.
#pragma once

#include <string>
#include <vector>

namespace velkor::logtool {

struct Inputs {
  std::vector<std::string> files;    // in the order asked, each folder's in name order
  std::vector<std::string> folders;  // asked for as folders
};

// Raises ToolError for an argument that is neither a file, a folder nor a
// pattern some file matches.
Inputs ExpandInputs(const std::vector<std::string>& args);
std::vector<std::string> TrsFilesIn(const std::string& folder);

// Which log a day file belongs to: its folder and alias; empty for a name
// that is not ALIAS-YYYY-MM-DD.trs.
std::string LogKeyOf(const std::string& path);
// The day file of the same log for the first day after Path's that has
// one; empty when there is none (yet).
std::string NextDayFile(const std::string& path);

}  // namespace velkor::logtool
