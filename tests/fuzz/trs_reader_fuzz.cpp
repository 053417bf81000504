// Feeds the statement log reader arbitrary files and well-formed files with
// one damage each: the decoder must report a fault or decode records that
// lie inside the content, whatever the bytes; reading in small blocks must
// give what reading at once gives; a file the writer's layout made must
// read back exactly; and the reader's output of any record (text, CSV,
// JSON, statement shape) must not fail.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "RecordPrinter.h"
#include "StatementShapes.h"
#include "util/TrsLayout.h"

namespace {

using namespace velkor;
using Step = trs::TrsDecoder::Step;

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Decoded {
  std::vector<trs::TrsRecord> records;
  bool fault = false;
  bool cut = false;  // the image ends before the content does
};

// Reads the image, handing the decoder at most Block bytes at a time
// unless it asks for more.
Decoded Decode(std::string_view image, size_t block) {
  Decoded out;
  trs::TrsDecoder d;
  trs::TrsFault fault;
  size_t want = block;
  Step s;
  while ((s = d.ReadHead(image.substr(0, want), fault)) == Step::NeedMore) {
    if (d.Needed() > image.size()) {
      out.cut = true;
      return out;
    }
    want = d.Needed();
  }
  const TDataStreamHeader& h = d.Header();
  while (s == Step::Done && !d.AtEnd()) {
    const uint64_t at = d.Position();
    Check(at >= h.StartPos && at < h.EndPos);
    if (at >= image.size()) {
      out.cut = true;
      return out;
    }
    const std::string_view rest = image.substr(static_cast<size_t>(at));
    trs::TrsRecord r;
    want = block;
    while ((s = d.ReadRecord(rest.substr(0, want), r, fault)) == Step::NeedMore) {
      if (d.Needed() > rest.size()) {
        out.cut = true;
        return out;
      }
      want = d.Needed();
    }
    if (s != Step::Done) break;
    Check(r.Offset == at && d.Position() > at && d.Position() <= h.EndPos);
    Check(r.Query.empty() || (r.Query.data() >= rest.data() && r.Query.data() + r.Query.size() <= image.data() + image.size()));
    out.records.push_back(r);
  }
  if (s == Step::Done) s = d.CheckEnd(fault);
  out.fault = s == Step::Fault;
  if (out.fault) Check(fault.Offset <= std::max<uint64_t>(h.EndPos, image.size()) && !fault.Reason.empty());
  return out;
}

bool Same(const trs::TrsRecord& a, const trs::TrsRecord& b) {
  return a.Offset == b.Offset && std::bit_cast<uint64_t>(a.Time) == std::bit_cast<uint64_t>(b.Time) &&
         a.Thread == b.Thread && a.UserID == b.UserID && a.Flags == b.Flags && a.Elapsed == b.Elapsed &&
         a.Query == b.Query;
}

void Print(const std::vector<trs::TrsRecord>& records) {
  static FILE* sink = std::fopen("/dev/null", "w");
  static const std::string file = "fuzz.trs";
  logtool::ShapeRanking ranking;
  for (logtool::OutputFormat format : {logtool::OutputFormat::Text, logtool::OutputFormat::Csv, logtool::OutputFormat::Json}) {
    logtool::RecordPrinter printer(sink, {format, format == logtool::OutputFormat::Text, 60, 8});
    printer.RecordHeader();
    for (const trs::TrsRecord& r : records) {
      printer.Print({&file, r.Offset, r.Time, r.Thread, r.UserID, r.Flags, r.Elapsed, std::string(r.Query)});
      if (format == logtool::OutputFormat::Text) ranking.Add(r.Query, r.Elapsed);
    }
    printer.PrintTop(ranking.Top(3));
  }
}

// A file as the log writer makes it, its records drawn from the input.
std::string WellFormed(std::string_view input, std::vector<trs::TrsRecord>& records) {
  const auto& head = trs::NewLogFileHead();
  std::string image(head.begin(), head.end());
  std::vector<size_t> textAt;
  while (input.size() >= 9) {
    trs::TrsRecord r;
    uint64_t bits = 0;
    std::memcpy(&bits, input.data(), 8);
    r.Time = std::bit_cast<double>(bits);
    r.Thread = static_cast<int64_t>(bits >> 16);
    r.UserID = static_cast<int32_t>(bits);
    r.Flags = static_cast<int8_t>(bits >> 8);
    r.Elapsed = static_cast<int32_t>(bits >> 24);
    const size_t length = std::min<size_t>(static_cast<uint8_t>(input[8]), input.size() - 9);
    r.Offset = image.size();
    uint8_t prefix[trs::kRecordPrefixSize];
    trs::EncodeRecordPrefix(r, static_cast<int32_t>(length), prefix);
    image.append(reinterpret_cast<const char*>(prefix), sizeof prefix);
    textAt.push_back(image.size());
    image.append(input.substr(9, length));
    records.push_back(r);
    input.remove_prefix(9 + length);
  }
  uint8_t header[trs::kHeaderSize];
  trs::EncodeHeader({static_cast<int32_t>(records.size()), trs::kLogFieldCount, trs::kLogStartPos,
                     static_cast<uint32_t>(image.size()), 0},
                    header);
  image.replace(0, sizeof header, reinterpret_cast<const char*>(header), sizeof header);
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t end = i + 1 < records.size() ? static_cast<size_t>(records[i + 1].Offset) : image.size();
    records[i].Query = std::string_view(image).substr(textAt[i], end - textAt[i]);
  }
  return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t mode = data[0];
  const size_t block = 1 + data[1] % 64;
  const uint16_t damageAt = static_cast<uint16_t>(data[2] | data[3] << 8);
  const std::string_view input(reinterpret_cast<const char*>(data) + 4, size - 4);

  if (mode % 2 == 0) {
    // Any bytes at all.
    const Decoded whole = Decode(input, input.size() + 1);
    const Decoded blocks = Decode(input, block);
    Check(whole.records.size() == blocks.records.size() && whole.fault == blocks.fault && whole.cut == blocks.cut);
    for (size_t i = 0; i < whole.records.size(); ++i) Check(Same(whole.records[i], blocks.records[i]));
    Print(whole.records);
    return 0;
  }

  std::vector<trs::TrsRecord> written;
  std::string image = WellFormed(input, written);
  // Backing store of the texts: reading a copy checks offsets, not pointers.
  const std::string copy = image;
  const Decoded read = Decode(copy, block);
  Check(!read.fault && !read.cut && read.records.size() == written.size());
  for (size_t i = 0; i < written.size(); ++i) {
    trs::TrsRecord w = written[i];
    Check(read.records[i].Query == w.Query);
    w.Query = read.records[i].Query;
    Check(Same(read.records[i], w));
  }

  // One damage: the file cut at a byte, or a byte changed.
  const size_t at = damageAt % (image.size() + 1);
  if (mode & 2) {
    image.resize(at);
  } else if (at < image.size()) {
    image[at] = static_cast<char>(image[at] ^ (mode | 1));
  }
  const Decoded damaged = Decode(image, block);
  Print(damaged.records);
  return 0;
}
