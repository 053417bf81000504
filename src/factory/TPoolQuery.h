// TPoolQuery: the data-access query every statement of the module runs on.
// It knows the factory that made it and the host user it runs for, holds one
// borrowing of the calling thread's pooled connection and gives it back when
// destroyed, after its result set is released. Counted in LiveQueries from
// before anything else is built until after everything else is gone.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "dac/Query.h"
#include "factory/TFactoryClasses.h"
#include "factory/TSqlDatabaseFactory.h"
#include "util/Error.h"
#include "util/TText.h"

namespace velkor {

// Raises the live-query counter for the lifetime of a pooled query; a base
// of TPoolQuery so that it is the first thing built and the last destroyed.
class TLiveQueryCount {
 protected:
  TLiveQueryCount();
  ~TLiveQueryCount();
};

class TPoolQuery : private TLiveQueryCount, public dac::Query {
 public:
  // CreateWithFactory.
  TPoolQuery(TSqlDatabaseFactory* AFactory, int32_t UserID);
  ~TPoolQuery() override;
  // A pooled-query maker for factories whose statements are never logged:
  // every class is a plain TPoolQuery.
  static std::unique_ptr<TPoolQuery> CreatePlain(TPoolQueryClass Class, TSqlDatabaseFactory* AFactory,
                                                 int32_t UserID);

  TSqlDatabaseFactory* Factory() const { return FFactory; }
  int32_t UserID() const { return FUserID; }
  // Binds the query to a connection borrowed from its factory's pool; the
  // destructor gives that borrowing back.
  void BindPoolConnection(dac::Connection* Connection);

 protected:
  // For the statement-logging classes: builds the record text and hands it
  // to the factory's log writer. The text is Msg (Windows-1251), then, when
  // WithSQL, CR LF and the SQL; the SQL alone when Msg is empty. Answers
  // what WriteSQLLog answers (Target too), or 0 without building anything
  // when no record would be written.
  int32_t LogSQL(int32_t Flags, bool WithSQL, int32_t Elapsed, std::string_view Msg, uint32_t* Target = nullptr);
  // Runs Step; an error of the module's class leaves it as a record -1 (the
  // message, then CR LF and the SQL when WithSQL) and goes on unchanged.
  template <class Step>
  void LogFailure(bool WithSQL, Step&& Run) {
    try {
      Run();
    } catch (const Error& e) {
      LogSQL(-1, WithSQL, 0, e.message());
      throw;
    }
  }
  // Appends the SQL, its lines joined by CR LF, with each placeholder
  // (found by the driver's lexical rules, as the statement ran) replaced by
  // the text of the parameter it took, in list order; "<error>" where the
  // list has run out.
  void AddSQLText(TText& Text) const;

  TSqlDatabaseFactory* FFactory;
  int32_t FUserID;

 private:
  // Core of the borrowed connection: identifies the borrowing to the pool
  // even after Close has freed the connection itself. Null when unbound.
  std::shared_ptr<dac::ConnectionCore> FBorrowed;
};

}  // namespace velkor
