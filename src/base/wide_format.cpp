/*
 * Formats wide printf-style text into a fixed caller buffer. FormatWideV walks the format, copies
 * literal units, has ReadConversion parse each conversion into flags, width, precision, size and
 * type, then pulls the matching va_arg and hands it to the writer for integers, wide or narrow
 * text, or doubles. Every writer goes through one Output, which keeps a unit free for the
 * terminator and remembers a cut. Finish terminates the text and turns a cut into -1. Arguments
 * are read in format order, so a conversion must consume its argument even when it writes nothing.
 */
#include "base/wide_format.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "base/format_conversion.h"

namespace korvex {

namespace {

class Output {
 public:
  Output(char16_t* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

  // Writes only while one unit stays free for the terminator; once the buffer is full, pos_ stops
  // and each later Put only sets cut_.
  void Put(char16_t unit) {
    if (pos_ + 1 < capacity_) {
      buffer_[pos_++] = unit;
    } else {
      cut_ = true;
    }
  }
  void Repeat(char16_t unit, int count) {
    for (int i = 0; i < count && !cut_; ++i)
      Put(unit);
  }
  int Finish() {
    // Capacity 0 leaves the buffer untouched, since there is no room even for the terminator.
    if (capacity_ == 0) return -1;
    buffer_[pos_] = u'\0';
    return cut_ ? -1 : static_cast<int>(pos_);
  }

 private:
  char16_t* buffer_;
  std::size_t capacity_;
  std::size_t pos_ = 0;
  bool cut_ = false;
};

struct Spec {
  bool left = false;
  bool plus = false;
  bool blank = false;
  bool alternate = false;
  bool zero = false;
  int width = 0;
  int precision = -1;
};

// Decodes one character of narrow UTF-8 text for %S; malformed bytes pass through one by one as
// Latin-1, the way a code-page conversion would keep them visible.
const char* NextNarrow(const char* p, char32_t& cp) {
  const auto lead = static_cast<unsigned char>(*p);
  // Leads 0xC2–0xDF take one continuation byte, 0xE0–0xEF two and 0xF0–0xF4 three; ASCII, stray
  // continuations, 0xC0, 0xC1 and 0xF5 and above take none.
  int extra = lead >= 0xF0 && lead <= 0xF4 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
  if (lead < 0x80 || lead > 0xF4) extra = 0;
  char32_t value = extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
  for (int k = 1; k <= extra; ++k) {
    const auto c = static_cast<unsigned char>(p[k]);
    // A terminating NUL also fails this test, so a form cut off by the end of the string never
    // reads past it. C3 41 gives U+00C3 and then 'A'.
    if ((c & 0xC0) != 0x80) {
      cp = lead;
      return p + 1;
    }
    value = (value << 6) | (c & 0x3F);
  }
  cp = extra == 0 ? lead : value;
  return p + 1 + extra;
}

void PutCodePoint(Output& out, char32_t cp) {
  if (cp >= 0x10000) {
    out.Put(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
    out.Put(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
  } else {
    out.Put(static_cast<char16_t>(cp));
  }
}

std::size_t WideUnits(const char16_t* s, int precision) {
  std::size_t n = 0;
  while (s[n] && (precision < 0 || n < static_cast<std::size_t>(precision)))
    ++n;
  return n;
}

std::size_t NarrowUnits(const char* s, int precision) {
  std::size_t n = 0;
  char32_t cp = 0;
  for (const char* p = s; *p && (precision < 0 || n < static_cast<std::size_t>(precision));) {
    p = NextNarrow(p, cp);
    // Counts units as PutCodePoint writes them, so the width padding matches the text that is
    // written.
    n += cp >= 0x10000 ? 2 : 1;
  }
  return n;
}

void PutWideText(Output& out, const Spec& spec, const char16_t* s) {
  if (!s) s = u"(null)";
  const std::size_t n = WideUnits(s, spec.precision);
  const int pad = spec.width > static_cast<int>(n) ? spec.width - static_cast<int>(n) : 0;
  // Padding is measured against the length cut by precision, and the 0 flag pads text with zeros
  // too.
  if (!spec.left) out.Repeat(spec.zero ? u'0' : u' ', pad);
  for (std::size_t i = 0; i < n; ++i)
    out.Put(s[i]);
  if (spec.left) out.Repeat(u' ', pad);
}

void PutNarrowText(Output& out, const Spec& spec, const char* s) {
  if (!s) s = "(null)";
  const std::size_t n = NarrowUnits(s, spec.precision);
  const int pad = spec.width > static_cast<int>(n) ? spec.width - static_cast<int>(n) : 0;
  if (!spec.left) out.Repeat(spec.zero ? u'0' : u' ', pad);
  std::size_t written = 0;
  char32_t cp = 0;
  for (const char* p = s; *p && written < n;) {
    p = NextNarrow(p, cp);
    PutCodePoint(out, cp);
    written += cp >= 0x10000 ? 2 : 1;
  }
  if (spec.left) out.Repeat(u' ', pad);
}

void PutInteger(Output& out, Spec spec, uint64_t magnitude, bool negative, unsigned base,
                bool upper, bool isSigned) {
  // Digits are made least significant first and written back reversed; 64 bits need at most 22
  // octal digits, so 24 places are enough.
  char16_t digits[24];
  int n = 0;
  const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  while (magnitude != 0) {
    digits[n++] = static_cast<char16_t>(alphabet[magnitude % base]);
    magnitude /= base;
  }
  // A value of 0 with precision 0 writes no digit, as printf does.
  if (n == 0 && spec.precision != 0) digits[n++] = u'0';
  const int zeros = spec.precision > n ? spec.precision - n : 0;
  char16_t prefix[2];
  int prefixLength = 0;
  if (isSigned && negative) {
    prefix[prefixLength++] = u'-';
  } else if (isSigned && spec.plus) {
    prefix[prefixLength++] = u'+';
  } else if (isSigned && spec.blank) {
    prefix[prefixLength++] = u' ';
  } else if (spec.alternate && base == 16 && n > 0 && !(n == 1 && digits[0] == u'0')) {
    prefix[prefixLength++] = u'0';
    prefix[prefixLength++] = upper ? u'X' : u'x';
  } else if (spec.alternate && base == 8 && zeros == 0 && !(n == 1 && digits[0] == u'0')) {
    prefix[prefixLength++] = u'0';
  }
  const int length = prefixLength + zeros + n;
  const int pad = spec.width > length ? spec.width - length : 0;
  // Precision or '-' turns the 0 flag off. Zeros go between the sign or prefix and the digits:
  // %08d of -42 gives length 3 and pad 5, so "-0000042".
  const bool zeroPad = spec.zero && !spec.left && spec.precision < 0;
  if (!spec.left && !zeroPad) out.Repeat(u' ', pad);
  for (int i = 0; i < prefixLength; ++i)
    out.Put(prefix[i]);
  if (zeroPad) out.Repeat(u'0', pad);
  out.Repeat(u'0', zeros);
  while (n > 0)
    out.Put(digits[--n]);
  if (spec.left) out.Repeat(u' ', pad);
}

void PutDouble(Output& out, const Spec& spec, char conversion, double value) {
  // MinGW's runtime writes a NaN without its sign and glibc with it ("-nan"): drop the sign so
  // that both targets write the same text.
  if (std::isnan(value)) value = std::copysign(value, 1.0);
  // Built from plain digits so that the host's C locale cannot change the decimal point.
  char format[32];
  int f = 0;
  format[f++] = '%';
  if (spec.left) format[f++] = '-';
  if (spec.plus) format[f++] = '+';
  if (spec.blank) format[f++] = ' ';
  if (spec.alternate) format[f++] = '#';
  if (spec.zero) format[f++] = '0';
  format[f++] = '*';
  format[f++] = '.';
  format[f++] = '*';
  format[f++] = conversion;
  format[f] = '\0';
  char text[512];
  const int n =
      std::snprintf(text, sizeof text, format, spec.width > 400 ? 400 : spec.width,
                    spec.precision < 0 ? 6 : (spec.precision > 100 ? 100 : spec.precision), value);
  // snprintf returns the untruncated length, so the copy is also bounded by the buffer. A ',' can
  // only be a locale's decimal point here, so it is written as '.'.
  for (int i = 0; i < n && i < static_cast<int>(sizeof text) - 1; ++i) {
    const char c = text[i];
    out.Put(c == ',' ? u'.' : static_cast<char16_t>(static_cast<unsigned char>(c)));
  }
}

}  // namespace

int FormatWideV(char16_t* buffer, std::size_t capacity, const char16_t* format, va_list args) {
  Output out(buffer, capacity);
  // A null buffer returns -1 without writing; a null format gives an empty, terminated result.
  if (!buffer) return -1;
  if (!format) return out.Finish();
  for (const char16_t* p = format; *p;) {
    if (*p != u'%') {
      out.Put(*p++);
      continue;
    }
    const char16_t* start = p++;
    // %% takes no argument and is written as a single %.
    if (*p == u'%') {
      out.Put(*p++);
      continue;
    }
    const FormatConversion c = ReadConversion(p);
    Spec spec{c.left, c.plus, c.blank, c.alternate, c.zero, c.width, c.precision};
    if (c.widthFromArgument) {
      const int width = va_arg(args, int);
      if (width < 0) spec.left = true;
      // Negating through unsigned keeps INT_MIN from overflowing; a negative * width means '-'
      // with its magnitude, as in printf.
      const unsigned magnitude = width < 0 ? 0u - static_cast<unsigned>(width) : width;
      spec.width = magnitude > kMaxFieldWidth ? kMaxFieldWidth : static_cast<int>(magnitude);
    }
    if (c.precisionFromArgument) {
      const int precision = va_arg(args, int);
      spec.precision = precision < 0 ? -1 : precision > kMaxFieldWidth ? kMaxFieldWidth : precision;
    }
    const IntegerSize size = c.size;
    const bool narrow = c.narrow;
    const bool wide = c.wide;
    const char16_t conversion = c.type;
    p = c.end;
    // The format ended inside a conversion, so its text is copied as written and formatting stops.
    if (conversion == u'\0') {
      for (const char16_t* q = start; q < p; ++q)
        out.Put(*q);
      break;
    }
    switch (conversion) {
      case u'd':
      case u'i': {
        int64_t v = size == IntegerSize::LongLong ? va_arg(args, int64_t) : va_arg(args, int32_t);
        // h arguments arrive promoted to int, so the 32-bit value read is cut to 16 bits: %hd of
        // 65535 writes -1.
        if (size == IntegerSize::Short) v = static_cast<int16_t>(v);
        const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
        PutInteger(out, spec, magnitude, v < 0, 10, false, true);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        uint64_t v =
            size == IntegerSize::LongLong ? va_arg(args, uint64_t) : va_arg(args, uint32_t);
        if (size == IntegerSize::Short) v = static_cast<uint16_t>(v);
        const unsigned base = conversion == u'u' ? 10 : conversion == u'o' ? 8 : 16;
        PutInteger(out, spec, v, false, base, conversion == u'X', false);
        break;
      }
      case u'p': {
        Spec pointer = spec;
        // Precision fills a pointer to 2 * sizeof(void*) upper-case hex digits with no prefix,
        // which is 16 on a 64-bit target.
        pointer.precision = static_cast<int>(sizeof(void*) * 2);
        PutInteger(out, pointer, reinterpret_cast<uintptr_t>(va_arg(args, void*)), false, 16, true,
                   false);
        break;
      }
      case u'c':
      case u'C': {
        const int v = va_arg(args, int);
        // The argument arrives as int; %C and %hc keep only its low byte as a Latin-1 unit unless
        // the wide flag is set.
        const char16_t text[2] = {(conversion == u'C' || narrow) && !wide
                                      ? static_cast<char16_t>(static_cast<unsigned char>(v))
                                      : static_cast<char16_t>(v),
                                  u'\0'};
        Spec single = spec;
        // Precision is forced to 1 so that a given precision cannot hide the unit; a unit of 0
        // writes nothing, since WideUnits stops at it.
        single.precision = 1;
        PutWideText(out, single, text);
        break;
      }
      case u's':
        if (narrow) {
          PutNarrowText(out, spec, va_arg(args, const char*));
        } else {
          PutWideText(out, spec, va_arg(args, const char16_t*));
        }
        break;
      case u'S':
        if (wide) {
          PutWideText(out, spec, va_arg(args, const char16_t*));
        } else {
          PutNarrowText(out, spec, va_arg(args, const char*));
        }
        break;
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
        PutDouble(out, spec, static_cast<char>(conversion), va_arg(args, double));
        break;
      case u'n':
        (void)va_arg(args, void*);  // never written through: a format must not store
        break;
      default:
        // An unknown conversion is copied as written, and no argument is taken for it.
        for (const char16_t* q = start; q < p; ++q)
          out.Put(*q);
        break;
    }
  }
  return out.Finish();
}

int FormatWideUnchecked(char16_t* buffer, std::size_t capacity, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  // Nothing checks the arguments here, so each must have the type its conversion reads.
  const int n = FormatWideV(buffer, capacity, format, args);
  va_end(args);
  return n;
}

}  // namespace korvex
