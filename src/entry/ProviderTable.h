// The providers the database set can make factories for, and the older
// "DRIVER NAME" values it still accepts, as data. Each row pairs a dialect's
// factory maker with the classes its factories make in higher layers (its
// session class, the pooled-query classes), which is why the table lives in
// the entry layer. A row whose maker is null names a dialect that this build
// cannot make.
#pragma once

#include <span>
#include <string_view>

#include "factory/TFactoryClasses.h"
#include "util/TText.h"
#include "util/TTextList.h"

namespace velkor {

struct TProviderRow {
  std::string_view Name;
  TFactoryMaker Maker;
  TFactoryClasses Classes;
};

struct TLegacyDriverRow {
  std::string_view DriverName;
  std::string_view Provider;
};

// In the order of the checks.
extern const std::span<const TProviderRow> ProviderTable;
extern const std::span<const TLegacyDriverRow> LegacyDriverTable;

// The provider name a parameter list asks for, in Name: its "Provider" value,
// else its "DRIVER NAME" value with legacy names replaced. Name is empty when
// the list has neither.
void ResolveProviderName(const TTextList& Params, TText& Name);

// The first row of Table whose name equals Name without regard to case
// (Windows-1251); null when none does.
const TProviderRow* FindProvider(std::span<const TProviderRow> Table, std::string_view Name);

}  // namespace velkor
