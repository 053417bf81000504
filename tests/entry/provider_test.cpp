#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "entry/ProviderTable.h"
#include "util/TTextList.h"

namespace velkor {
namespace {

// The provider row a parameter text selects ("" when none).
std::string ProviderFor(std::string_view Params) {
  TText text;
  text.Add(Params);
  ITextList list = TTextList::CreateInterfaced();
  list->SetText(text);
  ResolveProviderName(*list, text);
  const TProviderRow* row = FindProvider(ProviderTable, text.View());
  return row ? std::string(row->Name) : std::string();
}

TEST(ProviderResolution, ParameterTexts) {
  struct Case {
    const char* params;
    const char* provider;
  };
  const Case cases[] = {
      {"Provider=PostgreSQL", "PostgreSQL"},
      {"provider=postgresql\r\nServer=db1", "PostgreSQL"},
      {"Server=db1\r\nPROVIDER=pOsTgReSqL\r\n", "PostgreSQL"},
      {"Provider=Oracle", ""},
      {"Provider=interbase\n", "Interbase"},
      {"Provider=sql server", "SQL Server"},
      {"Provider=odbc\rServer=x", "ODBC"},
      {"Server=x\n\rProvider=dbf", "DBF"},  // LF CR: an empty line between
      // Legacy driver names, in any case; other values pass on unchanged.
      {"DRIVER NAME=ibdac", "Interbase"},
      {"DRIVER NAME=INTRBASE", "Interbase"},
      {"DRIVER NAME=IBGDS", "Interbase"},
      {"driver name=pgdac2", "PostgreSQL"},
      {"DRIVER NAME=MSSQL", "SQL Server"},
      {"DRIVER NAME=msdac", "SQL Server"},
      {"DRIVER NAME=postgresql", "PostgreSQL"},
      {"DRIVER NAME=Odbc", "ODBC"},
      {"DRIVER NAME=dbf", "DBF"},
      {"DRIVER NAME=Interbase", "Interbase"},
      {"DRIVER NAME=SQL Server", "SQL Server"},
      {"DRIVER NAME=Oracle", ""},
      // "Provider" wins; an empty value counts as missing.
      {"DRIVER NAME=IBDAC\r\nProvider=DBF", "DBF"},
      {"Provider=\r\nDRIVER NAME=PGDAC", "PostgreSQL"},
      {"Provider=\r\nDRIVER NAME=", ""},
      // The first of duplicate lines wins.
      {"Provider=ODBC\r\nProvider=DBF", "ODBC"},
      {"Provider=\r\nProvider=DBF", ""},
      // Names and values are taken exactly: blanks are not trimmed.
      {" Provider=DBF", ""},
      {"Provider =DBF", ""},
      {"Provider= DBF", ""},
      {"Provider=DBF ", ""},
      {"DRIVER NAME=IBDAC ", ""},
      // Neither name, or nothing at all.
      {"Server=db1\r\nDataBase=x", ""},
      {"", ""},
      {"\r\n\r\n", ""},
      // Non-ASCII bytes: a Cyrillic capital Ie (0xC5) is not a Latin E.
      {"Provider=Interbas\xC5", ""},
      {"DataBase=\xC1\xC4.fdb\r\nProvider=Interbase", "Interbase"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ProviderFor(c.params), c.provider) << "params: " << c.params;
  }
}

}  // namespace
}  // namespace velkor
