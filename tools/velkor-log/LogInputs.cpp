/*
 * Turns the reader's command-line arguments into a list of files and recognises day-file names.
 * ExpandInputs sorts each argument into a folder, a plain file or a glob pattern; folders expand
 * through TrsFilesIn and patterns through Glob. SplitDayName parses ALIAS-YYYY-MM-DD.trs names.
 * LogKeyOf uses it to group day files into logs, and NextDayFile uses it to find the next day of
 * the same log.
 */
#include "LogInputs.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <glob.h>

#include "ToolError.h"

namespace velkor::logtool {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kExtension = ".trs";
// "-YYYY-MM-DD.trs"
constexpr size_t kDaySuffix = 1 + 10 + 4;

bool IsDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The alias and the date of a day file's name; false for other names.
bool SplitDayName(const std::string& name, std::string& alias, std::string& date) {
  // Requiring the name to be longer than the suffix keeps the alias at least one character long.
  // Only the shape of the date is checked, so a month of 13 passes.
  if (name.size() <= kDaySuffix || !name.ends_with(kExtension)) return false;
  const std::string_view d = std::string_view(name).substr(name.size() - kDaySuffix + 1, 10);
  if (name[name.size() - kDaySuffix] != '-' || d[4] != '-' || d[7] != '-' || !IsDigits(d.substr(0, 4)) ||
      !IsDigits(d.substr(5, 2)) || !IsDigits(d.substr(8, 2))) {
    return false;
  }
  alias = name.substr(0, name.size() - kDaySuffix);
  date = d;
  return true;
}

bool IsPattern(const std::string& arg) { return arg.find_first_of("*?[") != std::string::npos; }

// Any nonzero glob result, including no match, gives an empty list. Matches that are not regular
// files, such as folders, are dropped.
std::vector<std::string> Glob(const std::string& pattern) {
  glob_t g{};
  std::vector<std::string> out;
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (size_t i = 0; i < g.gl_pathc; ++i) {
      std::error_code ec;
      if (fs::is_regular_file(g.gl_pathv[i], ec)) out.emplace_back(g.gl_pathv[i]);
    }
  }
  ::globfree(&g);
  return out;
}

}  // namespace

// A folder that cannot be read gives an empty list, because the error_code overload ends the loop
// instead of throwing. Sorting the paths puts each alias's day files in date order, since
// fixed-width dates compare like strings.
std::vector<std::string> TrsFilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder, ec)) {
    std::error_code fileEc;
    if (e.path().extension() == kExtension && e.is_regular_file(fileEc)) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// An argument that exists, or has no pattern characters, is kept as a file even if missing. Only a
// pattern that names no existing path is globbed, and a pattern with no match raises ToolError.
Inputs ExpandInputs(const std::vector<std::string>& args) {
  Inputs in;
  for (const std::string& arg : args) {
    std::error_code ec;
    if (fs::is_directory(arg, ec)) {
      in.folders.push_back(arg);
      for (std::string& f : TrsFilesIn(arg)) in.files.push_back(std::move(f));
    } else if (fs::exists(arg, ec) || !IsPattern(arg)) {
      in.files.push_back(arg);  // a missing file is reported when it is read
    } else {
      std::vector<std::string> matches = Glob(arg);
      if (matches.empty()) throw ToolError("no file matches " + arg);
      for (std::string& f : matches) in.files.push_back(std::move(f));
    }
  }
  return in;
}

std::string LogKeyOf(const std::string& path) {
  std::string alias, date;
  const fs::path p(path);
  if (!SplitDayName(p.filename().string(), alias, date)) return {};
  // Keeps the parent path as given, so relative and absolute spellings of one folder give
  // different keys.
  return (p.parent_path() / alias).string();
}

// Of the same alias's files with a later date, picks the earliest. The result is rebuilt on Path's
// own parent, so it is spelled like the input. An empty parent means the current folder is
// searched.
std::string NextDayFile(const std::string& path) {
  std::string alias, date;
  const fs::path p(path);
  if (!SplitDayName(p.filename().string(), alias, date)) return {};
  const fs::path folder = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  std::string best, bestDate;
  for (const std::string& f : TrsFilesIn(folder.string())) {
    std::string a, d;
    if (!SplitDayName(fs::path(f).filename().string(), a, d) || a != alias || d <= date) continue;
    if (best.empty() || d < bestDate) {
      best = (p.parent_path() / fs::path(f).filename()).string();
      bestDate = d;
    }
  }
  return best;
}

}  // namespace velkor::logtool
