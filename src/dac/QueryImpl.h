// The private state of dac::Query, shared with dac::Field.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dac/ConnectionCore.h"
#include "dac/Driver.h"
#include "dac/Query.h"

namespace velkor::dac {

// A value written into a row's buffer; owns its bytes.
struct EditedValue {
  Value::Kind kind = Value::Null;
  int64_t i = 0;
  double f = 0;
  std::string s;

  Value View() const { return Value{kind, i, f, s}; }
};

struct Query::Impl {
  std::shared_ptr<ConnectionCore> core;  // null while unbound
  std::unique_ptr<RowSet> rows;          // the open result; null while closed
  std::unique_ptr<RowSet> pending;       // rows Execute got, for the open step
  int64_t blockStart = 0;                // result row number of the block's first row (0-based)
  int64_t current = -1;                  // result row number of the current row; -1: none
  int64_t seen = 0;                      // rows of the result fetched so far
  bool bof = true;
  bool eof = true;
  // Values written into rows, keyed by (result row, column). Consulted only
  // when not empty, so that reading stays a straight driver call.
  std::map<std::pair<int64_t, int32_t>, EditedValue> edits;
  mutable std::string scratch;  // for readings that need no caller's scratch
  std::vector<int8_t> required;  // per column: -1 not asked yet, else 0 or 1
  // The fields of the last result, taken again by the next result of the
  // same columns.
  std::vector<std::unique_ptr<Field>> spareFields;

  // The statement as the driver runs it, kept from run to run while the
  // SQL, the parameter count, ParamCheck and the driver stay the same.
  dac::Statement statement;
  std::vector<int32_t> statementParams;              // per entry of statement.params: the parameter's position
  const ConnectionDriver* statementDriver = nullptr;  // the driver it was built for; null: build it again
  int32_t statementParamCount = 0;
  bool statementParamCheck = false;

  // Builds the statement again at its next run (the SQL or the connection changed).
  void ForgetStatement() {
    statementDriver = nullptr;
    statement.state.reset();
  }

  // The driver's answer, asked once per column; fallback when the
  // connection cannot answer.
  bool ColumnRequired(int32_t column, bool fallback);

  bool HasRow() const { return rows && current >= 0; }

  Value Read(int32_t column, std::string& out) const {
    if (!HasRow()) return {};
    if (!edits.empty()) {
      auto it = edits.find({current, column});
      if (it != edits.end()) return it->second.View();
    }
    return rows->Get(static_cast<size_t>(current - blockStart), column, out);
  }

  bool IsNull(int32_t column) const {
    if (!HasRow()) return true;
    if (!edits.empty()) {
      auto it = edits.find({current, column});
      if (it != edits.end()) return it->second.kind == Value::Null;
    }
    return rows->IsNull(static_cast<size_t>(current - blockStart), column);
  }
};

}  // namespace velkor::dac
