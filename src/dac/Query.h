// dac::Query: one statement on one connection, its parameters and its
// buffered result.
//
// Placeholders: with parameters present, every ":name" and "?" outside
// string literals, quoted identifiers, comments and "::" casts (by the
// lexical rules of the connection's driver, dac/SqlPlaceholders.h) is a
// placeholder and takes the parameters strictly in list order; with no
// parameters the SQL goes as written. With ParamCheck on,
// SetSQL creates the parameter list from the ":name" markers, one parameter
// per distinct name (case-insensitive), and a name used again takes the
// parameter of its first use. Setting the SQL closes the query.
//
// A bidirectional query keeps every row of its result and knows the record
// count of the whole result. A forward-only query holds at most FetchRows
// rows at a time, whatever the size of the result.
//
// The open step (runs the statement and builds the result set) and the
// close step (releases it) are virtual, and so is Execute, so that subclasses
// can hook them; the open step runs once per open, also when Execute finds
// that its statement returns rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dac/Connection.h"
#include "dac/Field.h"
#include "dac/Param.h"
#include "dac/SqlPlaceholders.h"

namespace velkor::dac {

struct Statement;         // a statement as the driver runs it
class ConnectionDriver;   // the driver of the query's connection

class Query {
 public:
  Query();
  virtual ~Query();
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // A query may outlive its connection: the next use then raises Error.
  void SetConnection(Connection* connection);
  bool HasConnection() const;

  // SQL text (8-bit Windows-1251), kept and sent exactly as given: line
  // breaks inside a string literal are data.
  void SetSQL(std::string_view text);
  const std::string& SQLText() const { return sql_; }
  // The lexical rules that place the SQL's placeholders: the connection
  // driver's, the standard ones while unbound or not yet connected.
  const SqlLexicon& Lexicon() const;

  int32_t FetchRows = 25;
  bool ParamCheck = true;
  bool UniDirectional() const { return uniDirectional_; }
  // Raises Error while the query is open.
  void SetUniDirectional(bool value);

  Params& GetParams() { return params_; }
  const Params& GetParams() const { return params_; }

  // Runs the statement and opens its result (the open step); raises Error
  // when the statement returns no rows.
  void Open();
  // Runs the statement; when it returns rows the query is opened with them.
  virtual void Execute();
  void Close();
  bool Active() const;
  // Rows changed by the last statement that changed rows.
  int64_t RowsAffected() const { return rowsAffected_; }

  int32_t FieldCount() const { return static_cast<int32_t>(fields_.size()); }
  // Raises Error for a position outside 0 to FieldCount - 1.
  Field& GetField(int32_t index) const;
  // Case-insensitive (Windows-1251 case table); null when absent.
  Field* FindField(std::string_view name) const;

  // Navigation over the result; raise Error while the query is closed.
  void First();
  void Last();
  void Next();
  void Prior();
  bool Bof() const;
  bool Eof() const;
  bool IsEmpty() const;
  // 1-based number of the current row; 0 when there is none.
  int32_t RecNo() const;
  // Moves to the 1-based row (forward-only: only forward).
  void SetRecNo(int32_t value);
  // Bidirectional: rows of the whole result. Forward-only: rows seen so far.
  int32_t RecordCount() const;
  // Rows held in memory right now.
  size_t BufferedRows() const;

 protected:
  // Runs the statement (or takes the rows Execute already has) and builds
  // the result set.
  virtual void OpenStep();
  // Releases the result set.
  virtual void CloseStep();

 private:
  friend class Field;
  void CreateParamsFromSQL();
  // The SQL with native placeholders and the parameters they take; scans
  // and rewrites the SQL only when it, the parameter list's length,
  // ParamCheck or the driver changed since the last run.
  const Statement& StatementFor(const ConnectionDriver& driver);
  void BuildStatement(const ConnectionDriver& driver);
  // Makes the result's fields, or takes the last result's again when they
  // describe the same columns.
  void MakeFields();
  // Runs the statement; keeps its rows (if any) for the open step.
  void RunStatement();
  // Frees fields, edits and rows without calling the close step.
  void ReleaseResult();
  size_t BlockSize() const;
  void RequireActive() const;
  // Moves to the 0-based result row; false (standing on the last row) when
  // the result ends before it.
  bool Seek(int64_t target);

  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string sql_;
  Params params_;
  std::vector<std::unique_ptr<Field>> fields_;
  bool uniDirectional_ = false;
  int64_t rowsAffected_ = 0;
};

}  // namespace velkor::dac
