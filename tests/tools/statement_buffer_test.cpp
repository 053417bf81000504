/*
 * Checks how StatementBuffer turns typed lines into statements. Add takes one line and returns
 * true once a statement is complete; Take then returns the lines gathered so far, joined by
 * newlines and without the closing semicolon or anything after it, and empties the buffer. A
 * statement ends only at a semicolon that is the last thing on a line outside quotes, quoted
 * names, dollar-quoted bodies and comments. Empty reports whether anything beyond comments has
 * begun, and Open reports whether a quote is still open.
 */
#include "StatementBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velkor::shell {
namespace {

struct Case {
  const char* what;
  std::vector<std::string> lines;
  std::vector<std::string> statements;  // completed, in order
  std::string rest;                     // what Take gives at the end
};

// Feeds the lines and collects what completes.
std::vector<std::string> Feed(StatementBuffer& buffer, const std::vector<std::string>& lines) {
  std::vector<std::string> done;
  for (const std::string& line : lines) {
    // Take is called as soon as Add reports a complete statement, so each statement is collected
    // before the next line joins the buffer.
    if (buffer.Add(line)) done.push_back(buffer.Take());
  }
  return done;
}

TEST(StatementBufferTest, EndsAtASemicolonThatEndsALineOutsideQuotesAndComments) {
  const Case cases[] = {
      {"one line", {"select 1;"}, {"select 1"}, ""},
      {"two lines", {"select 1,", "  2;"}, {"select 1,\n  2"}, ""},
      {"blanks and a comment after the semicolon", {"select 1;   -- note"}, {"select 1"}, ""},
      {"a semicolon inside the line does not end it", {"select 1; select 2", "from t;"},
       {"select 1; select 2\nfrom t"}, ""},
      {"quoted text spans lines", {"insert into t values ('a;", "b;');"}, {"insert into t values ('a;\nb;')"}, ""},
      {"doubled quotes stay inside the text", {"select 'it''s;'", ";"}, {"select 'it''s;'"}, ""},
      {"quoted names", {"select 1 as \"x;", "\";"}, {"select 1 as \"x;\n\""}, ""},
      {"a dollar-quoted body", {"create function f() returns int as $body$", "begin return 1; end;", "$body$ language plpgsql;"},
       {"create function f() returns int as $body$\nbegin return 1; end;\n$body$ language plpgsql"}, ""},
      {"a dollar inside a name is no quote", {"select rdb$relation_name from rdb$relations;"},
       {"select rdb$relation_name from rdb$relations"}, ""},
      {"$1 is a parameter", {"select $1;"}, {"select $1"}, ""},
      {"a block comment spans lines", {"select /* a;", "b; */ 1;"}, {"select /* a;\nb; */ 1"}, ""},
      {"a line comment hides a semicolon", {"select 1 -- not the end;", "+ 1;"}, {"select 1 -- not the end;\n+ 1"}, ""},
      {"an unfinished statement stays", {"select 1", "from t"}, {}, "select 1\nfrom t"},
  };
  for (const Case& c : cases) {
    StatementBuffer buffer;
    EXPECT_EQ(Feed(buffer, c.lines), c.statements) << c.what;
    // After all the lines are fed, Take returns whatever did not complete, or an empty string when
    // the last line closed a statement.
    EXPECT_EQ(buffer.Take(), c.rest) << c.what;
  }
}

TEST(StatementBufferTest, TellsWhetherAStatementHasBegunAndWhetherAQuoteIsOpen) {
  StatementBuffer buffer;
  // A line holding only a comment leaves the buffer counted as empty, yet Take still returns it as
  // the first line of the statement built below.
  EXPECT_FALSE(buffer.Add("-- only a comment"));
  EXPECT_TRUE(buffer.Empty());
  EXPECT_FALSE(buffer.Add("select 'open"));
  EXPECT_FALSE(buffer.Empty());
  EXPECT_TRUE(buffer.Open());
  // This semicolon lies inside the quote opened on the line before, so the statement goes on.
  EXPECT_FALSE(buffer.Add("still;"));
  EXPECT_TRUE(buffer.Add("closed';"));
  EXPECT_EQ(buffer.Take(), "-- only a comment\nselect 'open\nstill;\nclosed'");
  EXPECT_TRUE(buffer.Empty());
  EXPECT_FALSE(buffer.Open());
}

}  // namespace
}  // namespace velkor::shell
