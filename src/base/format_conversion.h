// Reading one conversion of a wide-printf format. The formatter and the compile-time format check
// both use it, so that they can never disagree about what a format asks for.
#pragma once

namespace korvex {

enum class IntegerSize { Default, Short, LongLong };

struct FormatConversion {
  bool left = false;
  bool plus = false;
  bool blank = false;
  bool alternate = false;
  bool zero = false;
  bool widthFromArgument = false;  // "*": an int argument comes first
  int width = 0;
  bool precisionFromArgument = false;  // ".*": an int argument comes next
  int precision = -1;                  // -1: none
  IntegerSize size = IntegerSize::Default;
  bool narrow = false;    // "h" on a text or character conversion
  bool wide = false;      // "l" or "w" on a text or character conversion (Windows long: 32 bits)
  char16_t type = u'\0';  // the conversion letter; '\0' when the format ended inside the spec
  const char16_t* end = nullptr;  // just past the conversion
};

// Widths and precisions beyond any buffer of the library are held at this value.
inline constexpr int kMaxFieldWidth = 4096;

constexpr int AppendDigit(int value, char16_t digit) {
  const int next = value * 10 + (digit - u'0');
  return next > kMaxFieldWidth ? kMaxFieldWidth : next;
}

// Reads the conversion that starts just after a "%".
constexpr FormatConversion ReadConversion(const char16_t* p) {
  FormatConversion c;
  for (;; ++p) {
    if (*p == u'-') {
      c.left = true;
    } else if (*p == u'+') {
      c.plus = true;
    } else if (*p == u' ') {
      c.blank = true;
    } else if (*p == u'#') {
      c.alternate = true;
    } else if (*p == u'0') {
      c.zero = true;
    } else {
      break;
    }
  }
  if (*p == u'*') {
    c.widthFromArgument = true;
    ++p;
  } else {
    for (; *p >= u'0' && *p <= u'9'; ++p)
      c.width = AppendDigit(c.width, *p);
  }
  if (*p == u'.') {
    ++p;
    c.precision = 0;
    if (*p == u'*') {
      c.precisionFromArgument = true;
      ++p;
    } else {
      for (; *p >= u'0' && *p <= u'9'; ++p)
        c.precision = AppendDigit(c.precision, *p);
    }
  }
  if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
    c.size = IntegerSize::LongLong, p += 3;
  } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
    p += 3;
  } else if (p[0] == u'I') {
    c.size = sizeof(void*) == 8 ? IntegerSize::LongLong : IntegerSize::Default, ++p;
  } else if (p[0] == u'l' && p[1] == u'l') {
    c.size = IntegerSize::LongLong, p += 2;
  } else if (p[0] == u'l' || p[0] == u'w') {
    c.wide = true, ++p;
  } else if (p[0] == u'h') {
    c.size = IntegerSize::Short, c.narrow = true, ++p;
    if (*p == u'h') ++p;
  }
  c.type = *p;
  c.end = *p ? p + 1 : p;
  return c;
}

}  // namespace korvex
