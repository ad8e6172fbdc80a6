// licctl-reg: query, add and delete keys and values of the configuration store in the manner of
// Windows' reg.exe, since Linux has no registry editor. Works on the store directly, below the
// library's settings lookups: what it shows is what is stored.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/project_version.h"
#include "base/text.h"
#include "common.h"
#include "platform/registry.h"

namespace licctl {

namespace {

using korvex::EqualsNoCase;
using korvex::platform::RegistryKey;
using korvex::platform::RegistryRoot;
namespace reg = korvex::platform;

using Bytes = std::vector<uint8_t>;

// Capacity, in char16_t units, of each buffer a value or subkey name is enumerated into; the store
// reports the name's length back through the same variable.
constexpr uint32_t kNameCapacity = 16384;

// A key as parsed: root holds the store root and rootName its long spelling, which ParseKey sets
// even when HKCU or HKLM was typed, so every printed path uses the long form.
struct KeyName {
  RegistryRoot root;
  std::u16string rootName;
  std::u16string path;  // below the root; empty for the root itself

  // Joins with backslashes, e.g. HKEY_LOCAL_MACHINE with path Software\X gives
  // HKEY_LOCAL_MACHINE\Software\X; Child of the root itself gets just the child's name as its
  // path.
  std::u16string Full() const { return path.empty() ? rootName : rootName + u"\\" + path; }
  KeyName Child(const std::u16string& name) const {
    return {root, rootName, path.empty() ? name : path + u"\\" + name};
  }
};

// Switches as given; ParseOptions rejects only /v together with /ve, and Query, Add and Delete
// each send the switches they do not use to Usage.
struct Options {
  std::optional<std::u16string> value;  // /v name
  bool defaultValue = false;            // /ve
  bool allValues = false;               // /va
  std::optional<std::u16string> type;   // /t
  std::optional<std::u16string> data;   // /d
  // The default is the two characters backslash and zero, not a NUL, the same text FormatData puts
  // between REG_MULTI_SZ items.
  std::u16string separator = u"\\0";    // /s of add: between the items of REG_MULTI_SZ
  bool recurse = false;                 // /s of query
  bool force = false;                   // /f
};

// Returns 2, the same exit code as licctl's own usage screen.
int Usage() {
  Print(
      u"usage: licctl reg query  <ROOT\\key> [/v <name> | /ve] [/s]\n"
      u"       licctl reg add    <ROOT\\key> [/v <name> | /ve] [/t <type>] [/s <separator>]\n"
      u"                         [/d <data>] [/f]\n"
      u"       licctl reg delete <ROOT\\key> [/v <name> | /ve | /va] [/f]\n"
      u"       licctl-reg --version   prints the program's name and version\n"
      u"  ROOT: HKCU (HKEY_CURRENT_USER) or HKLM (HKEY_LOCAL_MACHINE)\n"
      u"  types: REG_SZ (default), REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD, REG_QWORD, REG_BINARY\n"
      u"  numbers in decimal or with 0x in hexadecimal; REG_BINARY data in hexadecimal digits;\n"
      u"  REG_MULTI_SZ items separated by \\0 or the /s separator\n");
  return 2;
}

// Maps store codes to reg.exe-style messages, unknown codes with their number; always returns exit
// code 1.
int Fail(int32_t code) {
  switch (code) {
    case reg::kRegFileNotFound:
      PrintError(u"ERROR: The system was unable to find the specified registry key or value.\n");
      break;
    case reg::kRegAccessDenied:
      PrintError(u"ERROR: Access is denied.\n");
      break;
    case reg::kRegBadPathName:
      PrintError(u"ERROR: Invalid key name.\n");
      break;
    case reg::kRegLockViolation:
      PrintError(u"ERROR: The store is locked by another process; try again.\n");
      break;
    case reg::kRegBadDatabase:
      PrintError(u"ERROR: The store is damaged.\n");
      break;
    default:
      PrintError(u"ERROR: The store answered " + StatusText(code) + u".\n");
      break;
  }
  return 1;
}

int Done() {
  Print(u"The operation completed successfully.\n");
  return 0;
}

// Only y or yes, in any case, confirms; any other line, or no line once input has ended, cancels
// with reg.exe's message.
bool Confirm(const std::u16string& question) {
  Print(question);
  const std::optional<std::u16string> answer = ReadLine();
  if (answer && (EqualsNoCase(*answer, u"y") || EqualsNoCase(*answer, u"yes"))) return true;
  Print(u"The operation was canceled by the user.\n");
  return false;
}

std::optional<KeyName> ParseKey(const std::u16string& text) {
  const std::size_t slash = text.find(u'\\');
  const std::u16string root = text.substr(0, slash);
  KeyName key;
  if (EqualsNoCase(root, u"HKCU") || EqualsNoCase(root, u"HKEY_CURRENT_USER")) {
    key = {RegistryRoot::CurrentUser, u"HKEY_CURRENT_USER", u""};
  } else if (EqualsNoCase(root, u"HKLM") || EqualsNoCase(root, u"HKEY_LOCAL_MACHINE")) {
    key = {RegistryRoot::LocalMachine, u"HKEY_LOCAL_MACHINE", u""};
  } else {
    return std::nullopt;
  }
  if (slash != std::u16string::npos) key.path = text.substr(slash + 1);
  while (!key.path.empty() && key.path.back() == u'\\')
    key.path.pop_back();
  return key;
}

// Each switch starts with / or -, is matched without case from the given index on, and may repeat,
// a later one overwriting an earlier one.
std::optional<Options> ParseOptions(const Args& args, std::size_t from, bool adding) {
  Options o;
  for (std::size_t i = from; i < args.size(); ++i) {
    const std::u16string& arg = args[i];
    if (arg.size() < 2 || (arg[0] != u'/' && arg[0] != u'-')) return std::nullopt;
    const std::u16string name = arg.substr(1);
    const bool hasNext = i + 1 < args.size();
    // A switch that needs a value but comes last fails through the final branch, e.g. a trailing
    // /v gives nothing.
    if (EqualsNoCase(name, u"v") && hasNext) {
      o.value = args[++i];
    } else if (EqualsNoCase(name, u"ve")) {
      o.defaultValue = true;
    } else if (EqualsNoCase(name, u"va")) {
      o.allValues = true;
    } else if (EqualsNoCase(name, u"t") && hasNext) {
      o.type = args[++i];
    } else if (EqualsNoCase(name, u"d") && hasNext) {
      o.data = args[++i];
    } else if (EqualsNoCase(name, u"s") && adding && hasNext) {
      o.separator = args[++i];
    } else if (EqualsNoCase(name, u"s") && !adding) {
      o.recurse = true;
    } else if (EqualsNoCase(name, u"f")) {
      o.force = true;
    } else {
      return std::nullopt;
    }
  }
  if (o.value && o.defaultValue) return std::nullopt;
  return o;
}

// ---- value types and data ----

struct TypeName {
  uint32_t type;
  const char16_t* name;
};
// Lookup table both ways; REG_NONE serves only to show stored values, because TypeOfName skips it
// and add therefore cannot write it.
constexpr TypeName kTypes[] = {
    {reg::kRegSz, u"REG_SZ"},
    {reg::kRegExpandSz, u"REG_EXPAND_SZ"},
    {reg::kRegMultiSz, u"REG_MULTI_SZ"},
    {reg::kRegDword, u"REG_DWORD"},
    {reg::kRegQword, u"REG_QWORD"},
    {reg::kRegBinary, u"REG_BINARY"},
    {reg::kRegNone, u"REG_NONE"},
};

std::u16string NameOfType(uint32_t type) {
  for (const TypeName& t : kTypes) {
    if (t.type == type) return t.name;
  }
  // A type outside the table is shown with its number, formatted by StatusText.
  return u"REG_UNKNOWN(" + StatusText(static_cast<int32_t>(type)) + u")";
}

std::optional<uint32_t> TypeOfName(const std::u16string& name) {
  for (const TypeName& t : kTypes) {
    if (t.type != reg::kRegNone && EqualsNoCase(name, t.name)) return t.type;
  }
  return std::nullopt;
}

// The do-while emits at least one digit, so 0 gives 0x0; digits are lowercase, e.g. 255 gives
// 0xff.
std::u16string Hex(uint64_t value, bool prefix) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), u"0123456789abcdef"[value & 15]);
    value >>= 4;
  } while (value != 0);
  return prefix ? u"0x" + digits : digits;
}

// The texts of UTF-16 data, split at each terminator; the final terminators end the list.
std::vector<std::u16string> Texts(const Bytes& bytes) {
  // An odd trailing byte is dropped by the halving.
  std::u16string all(bytes.size() / 2, u'\0');
  if (!all.empty()) std::memcpy(all.data(), bytes.data(), all.size() * 2);
  // e.g. a NUL NUL b NUL NUL gives a, an empty text and b; data with no text at all gives one
  // empty text rather than none.
  while (!all.empty() && all.back() == u'\0')
    all.pop_back();
  std::vector<std::u16string> texts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= all.size(); ++i) {
    if (i == all.size() || all[i] == u'\0') {
      texts.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  }
  return texts;
}

// Strings show their first text, and REG_MULTI_SZ shows its texts joined by a literal \0, the
// default add separator, so the output can be given back to add.
std::u16string FormatData(uint32_t type, const Bytes& bytes) {
  if (type == reg::kRegSz || type == reg::kRegExpandSz || type == reg::kRegMultiSz) {
    const std::vector<std::u16string> texts = Texts(bytes);
    if (type != reg::kRegMultiSz) return texts.empty() ? u"" : texts[0];
    std::u16string joined;
    for (std::size_t i = 0; i < texts.size(); ++i)
      joined += (i ? u"\\0" : u"") + texts[i];
    return joined;
  }
  // Only correctly sized numbers are read, little-endian from the last byte down, e.g. DWORD bytes
  // 2A 00 00 00 give 0x2a; other sizes fall through to hex bytes.
  if ((type == reg::kRegDword && bytes.size() == 4) ||
      (type == reg::kRegQword && bytes.size() == 8)) {
    uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
      value = (value << 8) | bytes[i];
    return Hex(value, true);
  }
  // Everything else, REG_BINARY included, is uppercase hex with two digits per byte, the form add
  // takes for REG_BINARY data.
  std::u16string hex;
  for (const uint8_t byte : bytes) {
    hex += u"0123456789ABCDEF"[byte >> 4];
    hex += u"0123456789ABCDEF"[byte & 15];
  }
  return hex;
}

// Decimal, or hexadecimal after 0x; an empty text or a bare 0x has no digits and gives nothing, as
// does any value above limit.
std::optional<uint64_t> ParseNumber(const std::u16string& text, uint64_t limit) {
  const bool hex = text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X');
  const std::size_t start = hex ? 2 : 0;
  if (text.size() == start) return std::nullopt;
  uint64_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    const char16_t c = text[i];
    int digit;
    if (c >= u'0' && c <= u'9') {
      digit = c - u'0';
    } else if (hex && c >= u'a' && c <= u'f') {
      digit = c - u'a' + 10;
    } else if (hex && c >= u'A' && c <= u'F') {
      digit = c - u'A' + 10;
    } else {
      return std::nullopt;
    }
    const uint64_t base = hex ? 16 : 10;
    // Checked before multiplying so nothing wraps: with limit 255, 25 then 5 passes since 25 <=
    // 250/10, but 25 then 6 fails since 25 > 249/10.
    if (value > (limit - static_cast<uint64_t>(digit)) / base) return std::nullopt;
    value = value * base + static_cast<uint64_t>(digit);
  }
  return value;
}

// Writes the text as UTF-16 little-endian, followed by a two-byte terminator.
void AppendText(Bytes& bytes, const std::u16string& text) {
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
}

std::optional<Bytes> EncodeData(uint32_t type, const std::u16string& data,
                                const std::u16string& separator) {
  Bytes bytes;
  if (type == reg::kRegSz || type == reg::kRegExpandSz) {
    AppendText(bytes, data);
  } else if (type == reg::kRegMultiSz) {
    std::size_t start = 0;
    // Splits at each occurrence of the separator and terminates each item, e.g. a\0b with the
    // default separator gives a and b; empty data or an empty separator writes the whole data as a
    // single item instead.
    while (!data.empty() && !separator.empty()) {
      const std::size_t at = data.find(separator, start);
      AppendText(bytes, data.substr(start, at - start));
      if (at == std::u16string::npos) break;
      start = at + separator.size();
    }
    if (data.empty() || separator.empty()) AppendText(bytes, data);
    // The extra terminator ends the list, so empty data yields four zero bytes.
    bytes.push_back(0);
    bytes.push_back(0);
  } else if (type == reg::kRegDword || type == reg::kRegQword) {
    const bool dword = type == reg::kRegDword;
    // Missing data counts as 0; the limit matches the width, and the bytes are written
    // little-endian.
    const std::optional<uint64_t> value =
        ParseNumber(data.empty() ? u"0" : data, dword ? 0xFFFFFFFFull : ~0ull);
    if (!value) return std::nullopt;
    for (std::size_t i = 0; i < (dword ? 4u : 8u); ++i)
      bytes.push_back(static_cast<uint8_t>(*value >> (8 * i)));
  } else {
    // REG_BINARY and any other type take pairs of hex digits; an odd count or a pair that is not
    // hex fails, and empty data gives no bytes.
    if (data.size() % 2 != 0) return std::nullopt;
    for (std::size_t i = 0; i < data.size(); i += 2) {
      const std::optional<uint64_t> byte = ParseNumber(u"0x" + data.substr(i, 2), 0xFF);
      if (!byte) return std::nullopt;
      bytes.push_back(static_cast<uint8_t>(*byte));
    }
  }
  return bytes;
}

// Asks for the size with no buffer first, then reads into a buffer of that size and trims it to
// the size the second call reports; both calls fill in type.
int32_t ReadValue(RegistryKey& key, const std::u16string& name, uint32_t& type, Bytes& bytes) {
  uint32_t size = 0;
  int32_t code = key.QueryValue(name.c_str(), &type, nullptr, &size);
  if (code != reg::kRegOk) return code;
  bytes.assign(size, 0);
  code = key.QueryValue(name.c_str(), &type, bytes.data(), &size);
  bytes.resize(size);
  return code;
}

// reg.exe's layout: name, type and data separated by four spaces, with the empty name shown as
// (Default).
void PrintValue(const std::u16string& name, uint32_t type, const Bytes& bytes) {
  Print(u"    " + (name.empty() ? std::u16string(u"(Default)") : name) + u"    " +
        NameOfType(type) + u"    " + FormatData(type, bytes) + u"\n");
}

// ---- query ----

int32_t ListKey(const KeyName& name, bool recurse) {
  // Prints the key's heading and values, then its subkeys: their full names, or with recurse each
  // subkey's own listing, depth first; the first failing step ends the listing with its code.
  RegistryKey key;
  // false opens without creating, so a missing key gives an error rather than appearing.
  int32_t code = key.Open(name.root, name.path.c_str(), false);
  if (code != reg::kRegOk) return code;
  // Appended rather than `u"\n" + name.Full()`: inserting at the front of that temporary makes
  // GCC 12 at -O3 report an overlapping copy that cannot happen (-Wrestrict).
  std::u16string heading(u"\n");
  heading += name.Full();
  heading += u'\n';
  Print(heading);
  for (uint32_t index = 0;; ++index) {
    std::vector<char16_t> buffer(kNameCapacity);
    uint32_t length = kNameCapacity;
    uint32_t type = 0;
    code = key.EnumValue(index, buffer.data(), &length, &type);
    if (code == reg::kRegNoMoreItems) break;
    if (code != reg::kRegOk) return code;
    const std::u16string value(buffer.data(), length);
    Bytes bytes;
    // Each value is read again by name to get its data, since enumeration gives only its name and
    // type.
    code = ReadValue(key, value, type, bytes);
    if (code != reg::kRegOk) return code;
    PrintValue(value, type, bytes);
  }
  std::vector<std::u16string> children;
  for (uint32_t index = 0;; ++index) {
    std::vector<char16_t> buffer(kNameCapacity);
    uint32_t length = kNameCapacity;
    code = key.EnumSubkey(index, buffer.data(), &length);
    if (code == reg::kRegNoMoreItems) break;
    if (code != reg::kRegOk) return code;
    children.emplace_back(buffer.data(), length);
  }
  // All subkey names are collected and this key is closed before any child is listed.
  key.Close();
  // Without recursion a blank line separates the values from the subkey names.
  if (!recurse && !children.empty()) Print(u"\n");
  for (const std::u16string& child : children) {
    if (!recurse) {
      Print(name.Child(child).Full() + u"\n");
    } else if ((code = ListKey(name.Child(child), true)) != reg::kRegOk) {
      return code;
    }
  }
  return reg::kRegOk;
}

// Without /v or /ve the key is listed; otherwise only that one value is shown, the default value
// being the empty name.
int Query(const KeyName& name, const Options& o) {
  if (o.allValues || o.type || o.data || o.force) return Usage();
  if (!o.value && !o.defaultValue) {
    const int32_t code = ListKey(name, o.recurse);
    return code == reg::kRegOk ? 0 : Fail(code);
  }
  RegistryKey key;
  int32_t code = key.Open(name.root, name.path.c_str(), false);
  if (code != reg::kRegOk) return Fail(code);
  const std::u16string value = o.value.value_or(u"");
  uint32_t type = 0;
  Bytes bytes;
  code = ReadValue(key, value, type, bytes);
  if (code != reg::kRegOk) return Fail(code);
  Print(u"\n" + name.Full() + u"\n");
  PrintValue(value, type, bytes);
  Print(u"\n");
  return 0;
}

// ---- add ----

int Add(const KeyName& name, const Options& o) {
  // Creates the key when it is missing and, when a value is named, writes it, asking before an
  // overwrite unless /f is given.
  if (o.allValues || o.recurse) return Usage();
  const bool naming = o.value || o.defaultValue;
  // /t and /d need a value name; with neither /v nor /ve only the key is created.
  if (!naming && (o.type || o.data)) return Usage();
  // ~0u marks a type name outside the table; with no type given, REG_SZ is used.
  const uint32_t type = o.type ? TypeOfName(*o.type).value_or(~0u) : reg::kRegSz;
  if (type == ~0u) {
    PrintError(u"ERROR: Invalid type: " + *o.type + u"\n");
    return 1;
  }
  std::optional<Bytes> bytes;
  // Data is encoded before the key is opened, so invalid data leaves the store unchanged.
  if (naming && !(bytes = EncodeData(type, o.data.value_or(u""), o.separator))) {
    PrintError(u"ERROR: Invalid data for " + NameOfType(type) + u": " + o.data.value_or(u"") +
               u"\n");
    return 1;
  }
  RegistryKey key;
  int32_t code = key.Open(name.root, name.path.c_str(), true);
  if (code != reg::kRegOk) return Fail(code);
  // From here on naming is true, so bytes holds encoded data.
  if (!naming) return Done();

  const std::u16string value = o.value.value_or(u"");
  uint32_t existing = 0;
  uint32_t size = 0;
  // Existence is probed with a null buffer; a failing probe counts as no value, and the value is
  // written without asking.
  if (!o.force && key.QueryValue(value.c_str(), &existing, nullptr, &size) == reg::kRegOk &&
      !Confirm(u"Value " + (value.empty() ? std::u16string(u"(Default)") : value) +
               u" exists, overwrite(Yes/No)? ")) {
    return 1;
  }
  code = key.SetValue(value.c_str(), type, bytes->data(), static_cast<uint32_t>(bytes->size()));
  return code == reg::kRegOk ? Done() : Fail(code);
}

// ---- delete ----

int32_t DeleteTree(const KeyName& name) {
  // Deletes the key's subkeys depth first, then the key itself through its parent opened for
  // writing, e.g. A\B\C is deleted as leaf C of A\B, and A as leaf A of the root; the first error
  // stops the walk. The inner scope closes the key before its children are removed.
  std::vector<std::u16string> children;
  {
    RegistryKey key;
    int32_t code = key.Open(name.root, name.path.c_str(), false);
    if (code != reg::kRegOk) return code;
    for (uint32_t index = 0;; ++index) {
      std::vector<char16_t> buffer(kNameCapacity);
      uint32_t length = kNameCapacity;
      code = key.EnumSubkey(index, buffer.data(), &length);
      if (code == reg::kRegNoMoreItems) break;
      if (code != reg::kRegOk) return code;
      children.emplace_back(buffer.data(), length);
    }
  }
  for (const std::u16string& child : children) {
    if (const int32_t code = DeleteTree(name.Child(child))) return code;
  }
  const std::size_t slash = name.path.find_last_of(u'\\');
  const std::u16string parentPath =
      slash == std::u16string::npos ? u"" : name.path.substr(0, slash);
  const std::u16string leaf =
      slash == std::u16string::npos ? name.path : name.path.substr(slash + 1);
  RegistryKey parent;
  const int32_t code = parent.Open(name.root, parentPath.c_str(), true);
  return code != reg::kRegOk ? code : parent.DeleteSubkey(leaf.c_str());
}

// Deletes one value, all values or the whole key tree, each after a confirmation unless /f is
// given.
int Delete(const KeyName& name, const Options& o) {
  if (o.type || o.data || o.recurse) return Usage();
  {
    // Opening for writing would create a missing key; a delete must not.
    RegistryKey probe;
    const int32_t code = probe.Open(name.root, name.path.c_str(), false);
    if (code != reg::kRegOk) return Fail(code);
  }
  if (o.value || o.defaultValue) {
    const std::u16string value = o.value.value_or(u"");
    if (!o.force &&
        !Confirm(u"Delete the registry value " +
                 (value.empty() ? std::u16string(u"(Default)") : value) + u" (Yes/No)? ")) {
      return 1;
    }
    RegistryKey key;
    int32_t code = key.Open(name.root, name.path.c_str(), true);
    if (code == reg::kRegOk) code = key.DeleteValue(value.c_str());
    return code == reg::kRegOk ? Done() : Fail(code);
  }
  if (o.allValues) {
    if (!o.force &&
        !Confirm(u"Delete all values under the registry key " + name.Full() + u" (Yes/No)? ")) {
      return 1;
    }
    RegistryKey key;
    int32_t code = key.Open(name.root, name.path.c_str(), true);
    if (code != reg::kRegOk) return Fail(code);
    std::vector<std::u16string> values;
    // Names are collected first and deleted afterwards, so no value is removed while the key is
    // being enumerated.
    for (uint32_t index = 0;; ++index) {
      std::vector<char16_t> buffer(kNameCapacity);
      uint32_t length = kNameCapacity;
      uint32_t type = 0;
      code = key.EnumValue(index, buffer.data(), &length, &type);
      if (code == reg::kRegNoMoreItems) break;
      if (code != reg::kRegOk) return Fail(code);
      values.emplace_back(buffer.data(), length);
    }
    for (const std::u16string& value : values) {
      if ((code = key.DeleteValue(value.c_str())) != reg::kRegOk) return Fail(code);
    }
    return Done();
  }
  // A key given as a bare root, e.g. HKCU, has an empty path.
  if (name.path.empty()) {
    PrintError(u"ERROR: A root cannot be deleted.\n");
    return 1;
  }
  if (!o.force &&
      !Confirm(u"Permanently delete the registry key " + name.Full() + u" (Yes/No)? ")) {
    return 1;
  }
  const int32_t code = DeleteTree(name);
  return code == reg::kRegOk ? Done() : Fail(code);
}

}  // namespace

// Expects the operation, then the key, then switches; --version counts only when it is the sole
// argument.
int RegTool(const Args& args) {
  if (args.size() == 1 && args[0] == u"--version") {
    std::u16string line = u"licctl-reg ";
    line += korvex::kProjectVersionU16;
    line += u"\n";
    Print(line);
    return 0;
  }
  if (args.size() < 2) return Usage();
  // The key is parsed before the operation is checked, so an unknown operation with a bad root
  // reports the root.
  const std::optional<KeyName> name = ParseKey(args[1]);
  if (!name) {
    PrintError(u"ERROR: Invalid key name: the root must be HKCU or HKLM.\n");
    return 1;
  }
  const std::u16string& operation = args[0];
  // Operations match without case; adding decides how /s is read.
  const bool adding = EqualsNoCase(operation, u"add");
  const std::optional<Options> options = ParseOptions(args, 2, adding);
  if (!options) return Usage();
  if (EqualsNoCase(operation, u"query")) return Query(*name, *options);
  if (adding) return Add(*name, *options);
  if (EqualsNoCase(operation, u"delete")) return Delete(*name, *options);
  return Usage();
}

}  // namespace licctl
