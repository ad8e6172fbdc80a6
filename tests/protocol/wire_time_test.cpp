// The times of a usage request, written and read: both forms, the calendar's edges, and the
// texts a reader must refuse.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocol/wire_time.h"

namespace korvex::protocol {
namespace {

TEST(WireTimeTest, WritesBothFormsAndReadsThemBackToTheMinute) {
  struct Case {
    int64_t time;
    const char* full;
    const char* shortForm;
  } const cases[] = {
      {0, "1970-01-01T00:00:00-00:00", "1970-01-01T00:00"},
      {1262304000, "2010-01-01T00:00:00-00:00", "2010-01-01T00:00"},
      {1262304059, "2010-01-01T00:00:00-00:00", "2010-01-01T00:00"},  // seconds are dropped
      {951782400, "2000-02-29T00:00:00-00:00", "2000-02-29T00:00"},   // a leap day
      {kLastCalendarTime, "3000-12-31T23:59:00-00:00", "3000-12-31T23:59"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(c.full, FormatWireTime(c.time, true).View());
    EXPECT_EQ(c.shortForm, FormatWireTime(c.time, false).View());
    const int64_t minute = c.time - c.time % 60;
    EXPECT_EQ(minute, ParseWireTime(c.full));
    EXPECT_EQ(minute, ParseWireTime(c.shortForm));
  }
}

TEST(WireTimeTest, ATimeOutsideTheCalendarIsWrittenAsTheInvalidTimeInEitherForm) {
  for (const int64_t time : {int64_t{-1}, kLastCalendarTime + 1, INT64_MIN, INT64_MAX}) {
    SCOPED_TRACE(time);
    EXPECT_EQ(kInvalidTimeText, FormatWireTime(time, true).View());
    EXPECT_EQ(kInvalidTimeText, FormatWireTime(time, false).View());
  }
  EXPECT_EQ(std::nullopt, ParseWireTime(kInvalidTimeText));
}

TEST(WireTimeTest, RefusesEveryOtherText) {
  for (const char* text : {
           "",
           "2010-01-01",
           "2010-01-01T00:00:00",        // seconds without the zone
           "2010-01-01T00:00:30-00:00",  // seconds other than 00
           "2010-01-01T00:00:00+01:00",  // another zone
           "2010-01-01T00:00Z",
           "2010-01-01 00:00",
           "2010-13-01T00:00",
           "2010-00-01T00:00",
           "2010-01-00T00:00",
           "2010-02-29T00:00",  // not a leap year
           "1900-02-29T00:00",
           "2010-04-31T00:00",
           "2010-01-01T24:00",
           "2010-01-01T23:60",
           "2010-1-01T00:00:0",
           "+010-01-01T00:00",
           "2010-01-01T00:00-00:00:00",
       }) {
    EXPECT_EQ(std::nullopt, ParseWireTime(text)) << text;
  }
}

}  // namespace
}  // namespace korvex::protocol
