/*
 * Checks FindPlaceholders case by case. Each case pairs a SqlLexicon with SQL and the marker names
 * expected in order, so literals, quoted identifiers, comments, casts, slices and dialect quoting
 * must hide any colon or question mark inside them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dac/SqlPlaceholders.h"

namespace velkor::dac {
namespace {

// Marker texts found in SQL, in order ("?" for positional ones).
std::vector<std::string> Markers(std::string_view sql, const SqlLexicon& lexicon) {
  std::vector<std::string> out;
  for (const Placeholder& p : FindPlaceholders(sql, lexicon)) {
    // A positional marker has an empty name and is shown as ?, so named and positional markers
    // compare in one list.
    out.emplace_back(p.name.empty() ? "?" : std::string(p.name));
  }
  return out;
}

// kStandard keeps the lexicon's defaults, and each other lexicon switches on only the rules its
// cases test. That way each rule is seen both on and off: "$$ :a $$" yields a under kStandard and
// nothing under kDollar.
const SqlLexicon kStandard{};
const SqlLexicon kDollar{.dollarQuotes = true, .escapeStrings = true, .nestedComments = true};
const SqlLexicon kBrackets{.bracketIdentifiers = true};
const SqlLexicon kBackticks{.bracketIdentifiers = true, .backtickIdentifiers = true};
const SqlLexicon kAlternative{.alternativeQuotes = true};

TEST(Placeholders, OnlyWhereTheDriversRulesAllowAValue) {
  struct Case {
    // A reference is enough here, because the lexicons are namespace constants that outlive the
    // cases.
    const SqlLexicon& lexicon;
    const char* sql;
    std::vector<std::string> markers;
  } cases[] = {
      // Rules every dialect shares.
      {kStandard, "select :a, ? from t where b = :b2", {"a", "?", "b2"}},
      {kStandard, "select ':a ?', 'it''s :x' , :y", {"y"}},
      {kStandard, "select \"col:x?\" from t where a = :a", {"a"}},
      {kStandard, "select 1 -- :a ?\n + :b", {"b"}},
      {kStandard, "select :v::int, x::text, arr[1:n]", {"v", "n"}},
      {kStandard, "select :\"my name\", :\xB8\xE6\xE8\xEA", {"my name", "\xB8\xE6\xE8\xEA"}},
      {kStandard, "select 'unterminated :a", {}},
      {kStandard, "select a := 1, :", {}},
      {kStandard, "select rdb$relation_name from rdb$relations where x = :x", {"x"}},
      {kStandard, "{call proc(?, :b)} {d '2020-01-01'} {fn ucase(?)}", {"?", "b", "?"}},
      // Comments nest only where the driver says so.
      {kStandard, "select /* :a /* ? */ :b */ :c", {"b", "c"}},
      {kDollar, "select /* :a /* nested ? */ :b */ :c", {"c"}},
      // Dollar quotes and E'' strings.
      {kDollar, "select $$ :a ? $$, $tag$ :b $x$ ? $tag$, :c", {"c"}},
      {kDollar, "select a$b, :p", {"p"}},
      {kDollar, "select E'\\' :no', :yes", {"yes"}},
      {kStandard, "select $$ :a $$", {"a"}},
      {kStandard, "select E'\\', :yes", {"yes"}},  // no escapes: the literal ends at the second quote
      // Brackets and backticks.
      {kBrackets, "select [a:b?], :c from [t]", {"c"}},
      {kStandard, "select arr[:i]", {"i"}},
      {kBackticks, "select `x:y`, [z?], :w", {"w"}},
      // Alternative quoting with a chosen delimiter.
      {kAlternative, "select q'{it's :a}', Q'!?!', :b", {"b"}},
      {kStandard, "select q'{x}' , :b", {"b"}},
  };
  // SCOPED_TRACE puts the SQL text on any failing comparison, since one test runs every case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(Markers(c.sql, c.lexicon), c.markers);
  }
}

}  // namespace
}  // namespace velkor::dac
