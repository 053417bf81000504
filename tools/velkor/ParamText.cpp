/*
 * Builds the Windows-1251 parameter text a factory is made from, with CR LF line ends, and reads
 * fields back out of such text. ParamText joins the -p pairs with the --params file, or falls back
 * to the embedded default. The helpers split the text into lines and match keys
 * case-insensitively, for Describe and Masked.
 */
#include "ParamText.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "Cp1251.h"

namespace velkor::shell {

namespace {

constexpr std::string_view kEol = "\r\n";

std::string ReadFile(const std::string& path) {
  // Binary mode keeps the file's bytes and CR LF endings as written; the file's text is appended
  // without conversion.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the parameter file " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string cwd(4096, '\0');
  if (!getcwd(cwd.data(), cwd.size())) return path;
  // getcwd writes a NUL-terminated path into the 4096-byte buffer, so cutting at the first NUL
  // leaves just the path; if getcwd fails, the path is kept relative.
  cwd.resize(cwd.find('\0'));
  return cwd + "/" + path;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // CR LF and LF endings both work; blank lines are dropped.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

// The line's key in lower case; empty when the line has no "=".
std::string KeyOf(std::string_view line) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  // Trailing spaces before "=" are trimmed, leading ones are not: "Driver Name =x" gives "driver
  // name".
  std::string key(line.substr(0, eq));
  while (!key.empty() && key.back() == ' ') key.pop_back();
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The first non-empty value of the key (given in lower case).
std::string ValueOf(const std::vector<std::string>& lines, std::string_view key) {
  for (const std::string& line : lines) {
    // Lines whose value is empty are skipped, so "Database=" followed by "Database=/a.fdb" yields
    // "/a.fdb". The value is not trimmed.
    if (KeyOf(line) == key && line.find('=') + 1 < line.size()) return line.substr(line.find('=') + 1);
  }
  return {};
}

}  // namespace

std::string EmbeddedParamText(const std::string& database) {
  const std::string file = Absolute(database.empty() ? "velkor.fdb" : database);
  std::string text = "Provider=Interbase";
  text.append(kEol).append("DataBase=").append(Cp1251::Get().FromUtf8(file));
  // The in-process engine checks no password; the name owns what is made.
  text.append(kEol).append("UserName=SYSDBA").append(kEol);
  return text;
}

std::string ParamText(const ParamSource& source) {
  // With no -p and no --params, the --db file (or velkor.fdb) decides the whole text.
  if (source.pairs.empty() && source.file.empty()) return EmbeddedParamText(source.database);
  std::string text;
  for (const std::string& pair : source.pairs) {
    if (pair.find('=') == std::string::npos) throw std::runtime_error("-p takes KEY=VALUE, not " + pair);
    // Each pair is converted to Windows-1251 and gets CR LF; a file's text follows the pairs
    // unchanged.
    text.append(Cp1251::Get().FromUtf8(pair)).append(kEol);
  }
  if (!source.file.empty()) text.append(ReadFile(source.file));
  return text;
}

std::string ConnectParamText(const std::vector<std::string>& words) {
  ParamSource source;
  // A single word with no "=" is read as a parameter file. No words leave both pairs and file
  // empty, which gives the embedded default for velkor.fdb.
  if (words.size() == 1 && words[0].find('=') == std::string::npos) {
    source.file = words[0];
  } else {
    source.pairs = words;
  }
  return ParamText(source);
}

std::string Describe(const std::string& paramText) {
  const std::vector<std::string> lines = Lines(paramText);
  std::string text = ValueOf(lines, "provider");
  // Falls back to "driver name" when there is no provider. For "Provider=Interbase" and
  // "DataBase=/x/v.fdb" the result is "Interbase /x/v.fdb".
  if (text.empty()) text = ValueOf(lines, "driver name");
  const std::string database = ValueOf(lines, "database");
  const std::string server = ValueOf(lines, "server");
  if (!database.empty()) text.append(" ").append(database);
  if (!server.empty()) text.append(" on ").append(server);
  return Cp1251::Get().ToUtf8(text);
}

std::string Masked(const std::string& paramText) {
  std::string out;
  for (std::string line : Lines(paramText)) {
    // Any key containing "password" is masked, with "KEY=" kept. The output uses LF line ends and
    // drops blank lines.
    if (KeyOf(line).find("password") != std::string::npos) line = line.substr(0, line.find('=') + 1) + "***";
    out.append(line).push_back('\n');
  }
  return out;
}

}  // namespace velkor::shell
