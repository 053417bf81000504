// IbTypes: Firebird message fields as field kinds and values, and
// parameters as an input message.
//
// Rows are kept as the server's output messages, copied whole; a blob's
// slot holds the index of its content in the row set's blob store instead
// of the blob id, since the driver reads blob contents while it fetches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <firebird/Interface.h>

#include "dac/Driver.h"

namespace velkor::dac::ib {

// Charset ids the driver needs to tell apart.
enum : unsigned { kCsNone = 0, kCsOctets = 1, kCsUnicodeFss = 3, kCsUtf8 = 4, kCsWin1251 = 52 };

// One field of a message as the server describes it.
struct IbField {
  unsigned type = 0;  // SQL_* without the nullable bit
  int subType = 0;
  int scale = 0;
  unsigned length = 0;  // bytes
  unsigned charset = 0;
  unsigned offset = 0;
  unsigned nullOffset = 0;
};

struct IbColumn {
  ColumnInfo info;
  IbField field;
};

// The fields of a message.
std::vector<IbField> DescribeFields(Firebird::IMessageMetadata* meta, Firebird::ThrowStatusWrapper& status);
// The columns of an output message; names converted from UTF-8 when utf8.
std::vector<IbColumn> DescribeColumns(Firebird::IMessageMetadata* meta, Firebird::ThrowStatusWrapper& status,
                                      bool utf8);

inline bool IsNullIn(const IbField& f, const unsigned char* message) {
  return *reinterpret_cast<const int16_t*>(message + f.nullOffset) != 0;
}

// One non-null value of a message. Text is converted from UTF-8 into
// scratch when utf8; blob slots index blobs.
Value DecodeValue(const IbField& f, const unsigned char* message, const std::vector<std::string>& blobs, bool utf8,
                  std::string& scratch);

// Date-times (day numbers from 30 December 1899) as the server's dates
// and times; a parameter outside the years 1 to 9999 raises Error.
ISC_TIMESTAMP ToIsc(const Param& p);
double FromIsc(ISC_DATE date, ISC_TIME time);

// Writes a blob's content and answers its id.
using BlobWriter = ISC_QUAD (*)(void* context, const IbField& target, std::string_view bytes);

// The input message of one execution: each parameter's type chosen from
// its kind (the server converts to what the statement expects), texts and
// bytes aimed at a blob written as blobs first.
class IbParams {
 public:
  // described: the statement's own input fields.
  IbParams(const std::vector<const Param*>& params, const std::vector<IbField>& described, bool utf8);
  // The types chosen, as bytes: equal keys make equal message layouts.
  const std::string& Key() const { return key_; }
  // Builds the message for metadata made from the chosen types (Apply).
  void Apply(Firebird::IMetadataBuilder* builder, Firebird::ThrowStatusWrapper& status) const;
  void Fill(Firebird::IMessageMetadata* meta, Firebird::ThrowStatusWrapper& status, BlobWriter writeBlob,
            void* context);
  unsigned char* Buffer() { return buffer_.data(); }

 private:
  struct Chosen {
    IbField field;
    const Param* param;
    std::string bytes;  // text or bytes in the client encoding
  };
  std::vector<Chosen> chosen_;
  std::string key_;
  std::vector<unsigned char> buffer_;
};

}  // namespace velkor::dac::ib
