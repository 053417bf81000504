// The text buffer's date-time texts, which follow the platform's short date
// and long time formats; defined here because util sits below platform.
#include "platform/Platform.h"
#include "util/DayNumber.h"
#include "util/TText.h"

namespace velkor {

void TText::AddDateTime(double T, const char16_t*) {
  DayAndTime t{};
  if (!SplitDateTime(T, t)) return;
  Add(platform::ShortDateText(T));
  if (t.msOfDay == 0) return;
  AddByte(' ');
  Add(platform::LongTimeText(T));
}

void TText::AddTime(double T) { AddDateTime(T); }

}  // namespace velkor
