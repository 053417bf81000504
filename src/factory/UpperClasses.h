// Classes a factory makes that live in higher layers: pooled queries
// (session and sqllog layers) and dialect sessions (session layer). The
// factory only declares the makers; they are defined beside those classes,
// so that no header of this layer includes a layer above it.
#pragma once

#include <cstdint>
#include <memory>

#include "dac/Connection.h"
#include "dac/Query.h"
#include "velkor/ISqlDatabase.h"

namespace velkor {

class TSqlDatabaseFactory;
class TPgDatabaseFactory;
class TPoolQuery;

// The class of every pooled query a factory makes, chosen from "SQLLOG".
enum class TPoolQueryClass { TPoolQuery, TUpdateLogQuery, TMonUpdateLogQuery, TFullLogQuery, TMonFullLogQuery };

// A new pooled query of the class, not yet bound to a connection.
std::unique_ptr<TPoolQuery> CreatePoolQuery(TPoolQueryClass Class, TSqlDatabaseFactory* Factory, int32_t UserID);

// TPoolQuery is complete only in the session layer. These let the factory
// layer bind, use and free the pooled queries it makes (defined beside
// TPoolQuery, like the std::default_delete specialisation below).
void BindPoolConnection(TPoolQuery& Query, dac::Connection* Connection);
dac::Query& UniQuery(TPoolQuery& Query);

// New sessions of the dialects, as ISqlDatabase with one reference taken.
ISqlDatabase* CreateBaseSession(TSqlDatabaseFactory* Factory, int32_t UserID);
ISqlDatabase* CreatePgSession(TPgDatabaseFactory* Factory, int32_t UserID);

}  // namespace velkor

// Frees a pooled query through its virtual destructor wherever
// std::unique_ptr<TPoolQuery> is destroyed, also where the class is incomplete.
template <>
struct std::default_delete<velkor::TPoolQuery> {
  default_delete() noexcept = default;
  // Lets std::unique_ptr of a logging class convert to std::unique_ptr<TPoolQuery>.
  template <class Derived>
  default_delete(const std::default_delete<Derived>&) noexcept {}
  void operator()(velkor::TPoolQuery* Query) const noexcept;
};
