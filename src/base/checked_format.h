// Compile-time checking of format strings against their arguments. A format that does not match
// its arguments does not compile, so a mismatched argument never reaches a varargs call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "base/format_conversion.h"
#include "base/wide_format.h"

namespace korvex {

// These are the classes the format check matches conversions against. Invalid is the kind that no
// conversion accepts.
enum class ArgKind : uint8_t { Int32, Int64, WideText, NarrowText, Unit, Double, Pointer, Invalid };

template <class T>
consteval ArgKind KindOf() {
  using U = std::remove_cvref_t<T>;
  using D = std::decay_t<U>;
  // The order of these tests matters. String classes and pointers are tested first, and bool and
  // char16_t come before the integral test, so bool is rejected and char16_t becomes Unit rather
  // than Int32.
  if constexpr (std::is_same_v<U, std::u16string>) {
    return ArgKind::WideText;
  } else if constexpr (std::is_same_v<U, std::string>) {
    return ArgKind::NarrowText;
  } else if constexpr (std::is_pointer_v<D>) {
    using P = std::remove_cv_t<std::remove_pointer_t<D>>;
    // Only char16_t and char pointees count as text, and any other pointee gives Pointer.
    if constexpr (std::is_same_v<P, char16_t>) return ArgKind::WideText;
    if constexpr (std::is_same_v<P, char>) return ArgKind::NarrowText;
    return ArgKind::Pointer;
  } else if constexpr (std::is_same_v<U, bool>) {
    return ArgKind::Invalid;
  } else if constexpr (std::is_same_v<U, char16_t>) {
    return ArgKind::Unit;
  } else if constexpr (std::is_enum_v<U>) {
    // An enum is judged by its underlying type.
    return KindOf<std::underlying_type_t<U>>();
  } else if constexpr (std::is_integral_v<U>) {
    // Types up to 4 bytes are Int32, so a short, char or unsigned is Int32, while uint64_t and
    // long long are Int64.
    return sizeof(U) <= 4 ? ArgKind::Int32 : ArgKind::Int64;
  } else if constexpr (std::is_floating_point_v<U>) {
    return ArgKind::Double;
  } else {
    return ArgKind::Invalid;
  }
}

// Walks the format and checks each conversion (and each * width or precision) against the next
// argument kind. Returns false on a mismatch, an unknown conversion or a wrong argument count.
consteval bool FormatMatches(const char16_t* f, const ArgKind* kinds, std::size_t count) {
  std::size_t next = 0;
  // take fails when the arguments have run out, and otherwise consumes one kind whether or not it
  // is accepted.
  auto take = [&](bool (*accepts)(ArgKind)) { return next < count && accepts(kinds[next++]); };
  constexpr auto int32 = [](ArgKind k) { return k == ArgKind::Int32; };
  while (*f) {
    // Literal characters are skipped, and "%%" consumes no argument.
    if (*f++ != u'%') continue;
    if (*f == u'%') {
      ++f;
      continue;
    }
    const FormatConversion c = ReadConversion(f);
    f = c.end;
    // A * width, then a .* precision, each take an int before the value itself, as printf reads
    // them.
    if (c.widthFromArgument && !take(int32)) return false;
    if (c.precisionFromArgument && !take(int32)) return false;
    const bool is64 = c.size == IntegerSize::LongLong;
    const bool narrow = c.narrow;
    const bool wide = c.wide;
    switch (c.type) {
      case u'd':
      case u'i':
      case u'u':
      case u'o':
      case u'x':
      case u'X':
        if (is64 ? !take([](ArgKind k) { return k == ArgKind::Int64; }) : !take(int32)) {
          return false;
        }
        break;
      case u'c':
      case u'C':
        // These accept a char16_t or any 32-bit integer.
        if (!take([](ArgKind k) { return k == ArgKind::Unit || k == ArgKind::Int32; })) {
          return false;
        }
        break;
      case u's':
        // %s reads wide text unless h is given, and %S reads narrow text unless l or w is given.
        if (narrow ? !take([](ArgKind k) { return k == ArgKind::NarrowText; })
                   : !take([](ArgKind k) { return k == ArgKind::WideText; })) {
          return false;
        }
        break;
      case u'S':
        if (wide ? !take([](ArgKind k) { return k == ArgKind::WideText; })
                 : !take([](ArgKind k) { return k == ArgKind::NarrowText; })) {
          return false;
        }
        break;
      case u'p':
        // Pointers and both text kinds pass, while numbers and Invalid are refused.
        if (!take([](ArgKind k) {
              return k != ArgKind::Invalid && k != ArgKind::Double && k != ArgKind::Int32 &&
                     k != ArgKind::Int64 && k != ArgKind::Unit;
            })) {
          return false;
        }
        break;
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
        if (!take([](ArgKind k) { return k == ArgKind::Double; })) return false;
        break;
      default:
        // This also rejects a format that ended inside a conversion (type '\0') and any letter not
        // listed, such as n.
        return false;
    }
  }
  // Extra arguments make the check fail as well.
  return next == count;
}

// Called only when a check fails; being not constexpr, it turns the failure into a compile error.
void FormatDoesNotMatchItsArguments();

template <class... Args>
class CheckedFormat {
 public:
  template <std::size_t N>
  consteval CheckedFormat(const char16_t (&text)[N]) : text_(text) {  // NOLINT: implicit on purpose
    // The trailing Invalid keeps the array non-empty when Args is empty. It is never read, since
    // the count passed is sizeof...(Args).
    constexpr ArgKind kinds[] = {KindOf<Args>()..., ArgKind::Invalid};
    // Inside a consteval constructor, a call to a non-constexpr function cannot be evaluated, so a
    // mismatch stops compilation at the format literal.
    if (!FormatMatches(text, kinds, sizeof...(Args))) FormatDoesNotMatchItsArguments();
  }
  constexpr const char16_t* text() const { return text_; }

 private:
  const char16_t* text_;
};

// type_identity_t puts Args in a non-deduced context. FormatTo therefore deduces Args from the
// arguments alone, and the literal then converts through the implicit constructor.
template <class... Args>
using FormatFor = CheckedFormat<std::type_identity_t<Args>...>;

// The exact type each argument is passed as through varargs.
template <class T>
auto VarArg(const T& value) {
  using U = std::remove_cvref_t<T>;
  constexpr ArgKind kind = KindOf<T>();
  // A string class is passed as its c_str pointer, which points into the caller's object for the
  // duration of the call.
  if constexpr (std::is_same_v<U, std::u16string> || std::is_same_v<U, std::string>) {
    return value.c_str();
  } else if constexpr (kind == ArgKind::WideText) {
    return static_cast<const char16_t*>(value);
  } else if constexpr (kind == ArgKind::NarrowText) {
    return static_cast<const char*>(value);
  } else if constexpr (kind == ArgKind::Pointer) {
    return static_cast<const void*>(value);
  } else if constexpr (kind == ArgKind::Unit) {
    // A char16_t is widened to int, as varargs promotion requires.
    return static_cast<int>(value);
  } else if constexpr (kind == ArgKind::Double) {
    return static_cast<double>(value);
  } else if constexpr (kind == ArgKind::Int64) {
    return static_cast<int64_t>(value);
  } else {
    // A bool or a class type reaches this branch, and the static_assert stops compilation.
    static_assert(kind == ArgKind::Int32, "type cannot be formatted");
    if constexpr (std::is_enum_v<U>) {
      return static_cast<int32_t>(value);
    } else if constexpr (std::is_signed_v<U>) {
      return static_cast<int32_t>(value);
    } else {
      // Unsigned 32-bit types stay unsigned, and enums become int32_t whatever their underlying
      // signedness.
      return static_cast<uint32_t>(value);
    }
  }
}

// Type-checked formatting into a caller's buffer; same results as FormatWideV.
template <class... Args>
int FormatTo(char16_t* buffer, std::size_t capacity, FormatFor<Args...> format,
             const Args&... args) {
  // Each argument reaches the varargs call as the type VarArg chose for its kind, the kind
  // FormatMatches accepted for that conversion.
  return FormatWideUnchecked(buffer, capacity, format.text(), VarArg(args)...);
}

}  // namespace korvex
