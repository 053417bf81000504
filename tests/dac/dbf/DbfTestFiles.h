// Helpers of the DBF tests: whole files as bytes, python3-dbfread as an
// independent reader, and a later-FoxPro table made by hand.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "dac/dbf/codec/DbfFormat.h"
#include "dac/dbf/codec/DbfMemoFile.h"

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

// A later-FoxPro table made by hand: I, B, T, Y, a null-flags system field
// and a memo with a 4-byte block number, the 263-byte back link after the
// terminator.
inline std::string VisualFixture() {
  struct Desc {
    const char* name;
    char type;
    uint8_t length;
    uint8_t flags;
  };
  const Desc fields[] = {{"ID", 'I', 4, 0}, {"AMOUNT", 'B', 8, 0}, {"STAMP", 'T', 8, 0},
                         {"PRICE", 'Y', 8, 0}, {"NOTE", 'M', 4, 0}, {"_NullFlags", '0', 1, 1}};
  const size_t n = std::size(fields);
  const uint16_t headerLength = static_cast<uint16_t>(32 + 32 * n + 1 + 263);
  const uint16_t recordLength = 1 + 4 + 8 + 8 + 8 + 4 + 1;
  std::string h(headerLength, '\0');
  h[0] = 0x30;
  h[1] = 124, h[2] = 5, h[3] = 17;
  WriteLE32(h.data() + 4, 1);
  WriteLE16(h.data() + 8, headerLength);
  WriteLE16(h.data() + 10, recordLength);
  h[29] = static_cast<char>(kCodePageWin1251);
  uint32_t offset = 1;
  for (size_t k = 0; k < n; ++k) {
    char* d = h.data() + 32 + 32 * k;
    std::memcpy(d, fields[k].name, std::strlen(fields[k].name));
    d[11] = fields[k].type;
    WriteLE32(d + 12, offset);
    d[16] = static_cast<char>(fields[k].length);
    d[18] = static_cast<char>(fields[k].flags);
    offset += fields[k].length;
  }
  h[32 + 32 * n] = kTerminator;
  std::string rec(recordLength, '\0');
  rec[0] = ' ';
  WriteLE32(rec.data() + 1, static_cast<uint32_t>(-7));
  const double amount = 2.75;
  std::memcpy(rec.data() + 5, &amount, 8);
  WriteLE32(rec.data() + 13, 2460000);  // Julian day 2460000 = 2023-02-24
  WriteLE32(rec.data() + 17, 3723004);  // 01:02:03.004
  const int64_t price = 123456;          // 12.3456
  std::memcpy(rec.data() + 21, &price, 8);
  WriteLE32(rec.data() + 29, 8);  // memo block 8
  return h + rec + kEndMarker;
}

inline std::string MemoFixture(uint32_t type, const std::string& text) {
  std::string m(512, '\0');
  WriteBE32(m.data(), 9);
  WriteBE16(m.data() + 6, 64);
  std::string block(64, '\0');
  WriteBE32(block.data(), type);
  WriteBE32(block.data() + 4, static_cast<uint32_t>(text.size()));
  block.replace(8, text.size(), text);
  return m + block;
}

}  // namespace velkor::dac::dbf::test
