// The parameter text a factory is made from: one KEY=VALUE line per -p
// option, then the lines of a --params file; with neither, the embedded
// default: a local Firebird database file through the in-process engine,
// no server and nothing to configure.
#pragma once

#include <string>
#include <vector>

namespace velkor::shell {

struct ParamSource {
  std::vector<std::string> pairs;  // -p KEY=VALUE, as typed (UTF-8)
  std::string file;                // --params: a parameter text as hosts write it (Windows-1251)
  std::string database;            // --db: the embedded default's file; velkor.fdb when empty
};

// Lines end in CR LF. Throws std::runtime_error for a pair without "=" and
// for a file that cannot be read.
std::string ParamText(const ParamSource& source);

// The embedded default for a database file (made absolute against the
// working directory).
std::string EmbeddedParamText(const std::string& database);

// A parameter text from the words of a \connect line: KEY=VALUE words, or
// one word naming a parameter file; no words gives the embedded default.
std::string ConnectParamText(const std::vector<std::string>& words);

// "PostgreSQL velkor on db1:5432", "Interbase /home/me/velkor.fdb": the
// provider, database and server of a parameter text, as UTF-8.
std::string Describe(const std::string& paramText);

// The text with the value of every Password line replaced by asterisks,
// for showing the user.
std::string Masked(const std::string& paramText);

}  // namespace velkor::shell
