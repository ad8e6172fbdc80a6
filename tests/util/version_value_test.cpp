/*
 * Checks how VersionValue reads dotted text, writes it back and compares it, through case tables
 * that each read four parts, a formatted string or an equality answer. A CaptureLogger set up
 * inside one test collects the debug messages that formatting an invalid version writes. The cases
 * show that validity is decided by the parts alone: a version whose four parts are all zero is
 * invalid, whether it came from zeros, from text with no digits, from a null pointer or from
 * construction with no arguments.
 */
#include "util/version_value.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/capture_logger.h"

namespace korvex {
namespace {

// Severity of the "invalid version" message, matched against what the CaptureLogger holds.
constexpr int32_t kSeverityDebug = -4;

// Packs all four parts into one array, so each case needs a single comparison and a mismatch
// prints every part at once.
std::array<int32_t, 4> PartsOf(const VersionValue& v) {
  return {v.Part(0), v.Part(1), v.Part(2), v.Part(3)};
}

struct ParseCase {
  const char16_t* text;
  bool valid;
  std::array<int32_t, 4> parts;
};

// Fields are split on '.', only the first four count, and a field whose value reaches either
// 32-bit limit is dropped without taking a slot. For example, "2147483648.1" reads as overflow,
// skips it, and puts 1 in slot 0, giving {1, 0, 0, 0}. A lone overflowing field leaves all zeros
// and so an invalid version.
TEST(VersionValueTest, Parse) {
  const ParseCase cases[] = {
      {u"8.11.7.42", true, {8, 11, 7, 42}},
      {u"1.2", true, {1, 2, 0, 0}},
      {u"1..3", true, {1, 0, 3, 0}},  // an empty field is a field
      {u"5", true, {5, 0, 0, 0}},
      {u"0.0.0.1", true, {0, 0, 0, 1}},
      {u"1.2.3.4.5", true, {1, 2, 3, 4}},
      {u"a.b.c.d", false, {0, 0, 0, 0}},
      {u"0.0.0.0", false, {0, 0, 0, 0}},
      {u"", false, {0, 0, 0, 0}},
      {u".", false, {0, 0, 0, 0}},
      {nullptr, false, {0, 0, 0, 0}},
      // Fields read like strtol: leading white space and a sign, digits up to the first other.
      {u" 7.\t+8.-9.10x", true, {7, 8, -9, 10}},
      {u"3 .2beta.1-rc", true, {3, 2, 1, 0}},
      {u"- 5.6", true, {0, 6, 0, 0}},
      // A field at either end of the 32-bit range reads as an overflow and takes no slot.
      {u"2147483648.1", true, {1, 0, 0, 0}},
      {u"2147483647.1", true, {1, 0, 0, 0}},
      {u"99999999999999999999999.3", true, {3, 0, 0, 0}},
      {u"-2147483648.5", true, {5, 0, 0, 0}},
      {u"-2147483649.5", true, {5, 0, 0, 0}},
      {u"2147483646.-2147483647", true, {2147483646, -2147483647, 0, 0}},
      {u"1.2.3.4294967296.4", true, {1, 2, 3, 4}},
      {u"2147483648", false, {0, 0, 0, 0}},
  };
  for (const ParseCase& c : cases) {
    // Each UTF-16 unit is narrowed to a char, which is readable only because every case text is
    // ASCII; a null text is printed as "(null)".
    SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
                        : std::string("(null)"));
    const VersionValue v = VersionValue::Parse(c.text);
    EXPECT_EQ(v.IsValid(), c.valid);
    EXPECT_EQ(PartsOf(v), c.parts);
  }
}

struct FormatCase {
  VersionValue version;
  bool zeroPad;
  int parts;
  std::u16string_view expected;
};

TEST(VersionValueTest, Format) {
  const VersionValue v(8, 11, 7, 42);
  // Zero padding makes each number at least two digits, so 123 stays as it is and -1 already fills
  // the width. The part count is clamped to the range 0 to 4.
  const FormatCase cases[] = {
      {v, true, 4, u"08.11.07.42"},
      {v, false, 4, u"8.11.7.42"},
      {v, false, 2, u"8.11"},
      {v, true, 1, u"08"},
      {v, false, 9, u"8.11.7.42"},  // never more than four numbers
      {v, false, 0, u""},
      {VersionValue(123, 0, 5, 0), true, 4, u"123.00.05.00"},
      {VersionValue(-1, 2, 0, 0), true, 2, u"-1.02"},
      {VersionValue(2147483647, 0, 0, 0), false, 1, u"2147483647"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(c.version.Format(c.zeroPad, c.parts), c.expected);
  }
}

// An invalid version is still formatted, but each such call logs one debug message; two invalid
// calls give two identical messages, and the valid call before them gives none.
TEST(VersionValueTest, FormattingAnInvalidVersionLogsAndGoesOn) {
  korvex::test::CaptureLogger logger;
  EXPECT_EQ(VersionValue(1, 2, 3, 4).Format(false, 4), u"1.2.3.4");
  EXPECT_TRUE(logger.Texts(kSeverityDebug).empty());

  EXPECT_EQ(VersionValue::Parse(u"0.0.0.0").Format(true, 2), u"00.00");
  EXPECT_EQ(VersionValue().Format(false, 4), u"0.0.0.0");
  const std::u16string message = u"Attempting to format invalid version";
  EXPECT_EQ(logger.Texts(kSeverityDebug), (std::vector<std::u16string>{message, message}));
}

struct EqualsCase {
  VersionValue a;
  VersionValue b;
  int parts;
  bool equal;
};

// Any invalid side makes the answer false, even when no parts are compared. With both sides valid,
// zero parts compare as equal. Every case is checked in both directions, and Equals is checked
// only from four parts up, where it compares all four.
TEST(VersionValueTest, EqualityNeedsTwoValidValues) {
  const VersionValue v(8, 11, 7, 42);
  const VersionValue zero;
  const EqualsCase cases[] = {
      {v, VersionValue::Parse(u"8.11.7.42"), 4, true},
      {v, VersionValue(8, 11, 7, 43), 4, false},
      {v, VersionValue(8, 11, 7, 43), 3, true},
      {v, VersionValue(8, 11, 9, 43), 3, false},
      {v, VersionValue(8, 12, 0, 0), 1, true},
      {v, VersionValue(9, 11, 7, 42), 1, false},
      {v, VersionValue(8, 11, 7, 43), 9, false},  // more than four parts compare four
      {v, VersionValue(1, 0, 0, 0), 0, true},     // no parts to compare
      {zero, zero, 4, false},
      {zero, VersionValue::Parse(u"a.b"), 4, false},
      {zero, v, 0, false},
      {v, zero, 0, false},
  };
  for (const EqualsCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "parts " << c.parts);
    EXPECT_EQ(c.a.EqualsFirstParts(c.b, c.parts), c.equal);
    EXPECT_EQ(c.b.EqualsFirstParts(c.a, c.parts), c.equal);
    if (c.parts >= 4) {
      EXPECT_EQ(c.a.Equals(c.b), c.equal);
      EXPECT_EQ(c.b.Equals(c.a), c.equal);
    }
  }
}

}  // namespace
}  // namespace korvex
