#include "dac/odbc/OdbcProvider.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dac/odbc/OdbcConnection.h"
#include "util/Error.h"
#include "util/Win1251.h"

namespace velkor::dac::odbc {

namespace {

// An attribute value as a connection string takes it: braced (a closing
// brace doubled) when it holds a character the syntax gives a meaning, so
// that a password with ";" cannot add attributes of its own.
std::string AttributeValue(std::string_view value) {
  const bool plain = value.find_first_of(";{}=") == std::string_view::npos && value.front() != ' ' &&
                     value.back() != ' ';
  if (plain) return std::string(value);
  std::string braced = "{";
  for (char c : value) {
    braced += c;
    if (c == '}') braced += '}';
  }
  return braced + '}';
}

void Append(std::string& text, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  text.append(key).append("=").append(AttributeValue(value)).append(";");
}

// The attributes of a connection string, braces taken off.
std::vector<std::pair<std::string, std::string>> Attributes(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> found;
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    if (equals == std::string_view::npos) break;
    std::string key(text.substr(at, equals - at));
    std::string value;
    size_t k = equals + 1;
    if (k < text.size() && text[k] == '{') {
      for (++k; k < text.size(); ++k) {
        if (text[k] == '}' && (k + 1 >= text.size() || text[k + 1] != '}')) break;
        if (text[k] == '}') ++k;
        value += text[k];
      }
      ++k;
    }
    const size_t end = std::min(text.find(';', k), text.size());
    value += text.substr(k, end - k);
    found.emplace_back(std::move(key), std::move(value));
    at = end + 1;
  }
  return found;
}

// Server: a data source name, or a whole connection string when it holds
// "=". A user name, password or database given besides are added.
std::string OdbcConnectionString(const ConnectSettings& s, bool) {
  std::string text;
  if (s.server.find('=') != std::string::npos) {
    text = s.server;
    if (text.back() != ';') text += ';';
  } else {
    Append(text, "DSN", s.server);
  }
  Append(text, "DATABASE", s.database);
  Append(text, "UID", s.username);
  Append(text, "PWD", s.password);
  return text;
}

std::string DescribeOdbc(const ConnectSettings& s) {
  if (s.server.find('=') == std::string::npos) return "ODBC data source '" + s.server + "'";
  for (const auto& [key, value] : Attributes(s.server)) {
    if (SameTextWin1251(key, "DSN")) return "ODBC data source '" + value + "'";
    if (SameTextWin1251(key, "DRIVER")) return "ODBC driver '" + value + "'";
  }
  return "ODBC connection";
}

// SQL Server through FreeTDS. The server is "host", "host\instance" or
// "host,port". "Authentication": auServer (the default) logs in with the
// user name and password, auWindows with the caller's own credentials
// (FreeTDS's Trusted_Connection: Kerberos, or NTLM for a DOMAIN\user name).
// "Provider" picks a client library where there are several; FreeTDS is the
// only one here, so every value but prCompact (SQL Server Compact files,
// which FreeTDS cannot open) leads to it. Texts travel in Windows-1251 or
// UTF-8 (FreeTDS's ClientCharset).
std::string MsConnectionString(const ConnectSettings& s, bool utf8) {
  std::string host = s.server;
  std::string port = s.port > 0 ? std::to_string(s.port) : std::string();
  if (const size_t comma = host.find(','); comma != std::string::npos) {
    port = host.substr(comma + 1);
    host.resize(comma);
  }
  const std::string authentication = s.Option("Authentication");
  const bool windows = SameTextWin1251(authentication, "auWindows");
  if (!windows && !authentication.empty() && !SameTextWin1251(authentication, "auServer")) {
    throw Error("SQL Server authentication '" + authentication + "' is not available through FreeTDS: " +
                s.Describe());
  }
  if (SameTextWin1251(s.Option("Provider"), "prCompact")) {
    throw Error("SQL Server Compact files cannot be opened through FreeTDS: " + s.Describe());
  }
  std::string text = "DRIVER={FreeTDS};";
  Append(text, "SERVER", host.empty() ? "localhost" : host);
  Append(text, "PORT", port);
  Append(text, "DATABASE", s.database);
  if (windows) {
    text += "Trusted_Connection=Yes;";
  } else {
    Append(text, "UID", s.username);
    Append(text, "PWD", s.password);
  }
  Append(text, "ClientCharset", utf8 ? "UTF-8" : "CP1251");
  return text;
}

std::string DescribeMs(const ConnectSettings& s) { return s.Describe(); }

// Brackets quote names in SQL Server's SQL and in the SQL that ODBC data
// sources commonly take; SQL Server's block comments nest.
constexpr SqlLexicon kOdbcLexicon{.bracketIdentifiers = true};
constexpr SqlLexicon kMsLexicon{.nestedComments = true, .bracketIdentifiers = true};

const OdbcFlavour kOdbcFlavour{&OdbcConnectionString, &DescribeOdbc, kOdbcLexicon};
const OdbcFlavour kMsFlavour{&MsConnectionString, &DescribeMs, kMsLexicon};

std::unique_ptr<ConnectionDriver> MakeOdbc() { return std::make_unique<OdbcConnection>(kOdbcFlavour); }
std::unique_ptr<ConnectionDriver> MakeMs() { return std::make_unique<OdbcConnection>(kMsFlavour); }

}  // namespace

const Provider kOdbcProvider{"ODBC", &MakeOdbc};
const Provider kMsProvider{"SQL Server", &MakeMs};

}  // namespace velkor::dac::odbc
