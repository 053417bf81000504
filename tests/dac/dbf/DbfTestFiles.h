// Helpers of the DBF tests: whole files as bytes, and python3-dbfread as
// an independent reader.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace velkor::dac::dbf::test {

inline std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What python3 prints for script, run with path as its one argument.
inline std::string RunPython(const std::string& script, const std::string& path) {
  const std::string command = "/usr/bin/python3 -c '" + script + "' '" + path + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return "cannot run python3";
  std::string out;
  std::array<char, 4096> buf;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

// Every record of the table as dbfread sees it, one line each: the values
// separated by "|", dates in ISO form, bytes in hex, null as "None", and
// a leading "*" for deleted records.
inline std::string DbfreadDump(const std::string& path) {
  static const char* script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], load=True)\n"
      "def show(v):\n"
      "    if isinstance(v, bytes): return v.hex()\n"
      "    return str(v)\n"
      "for recs, mark in ((t.records, \"\"), (t.deleted, \"*\")):\n"
      "    for r in recs: print(mark + \"|\".join(show(v) for v in r.values()))\n";
  return RunPython(script, path);
}

}  // namespace velkor::dac::dbf::test
