/*
 * Reads one text value at one root: a size query, a second query into a buffer one unit larger,
 * and a wipe of that buffer whether or not the read succeeded.
 */
#include "config/raw_text.h"

#include "config/store_key.h"

#include "base/text.h"
#include "platform/protect.h"

namespace korvex {

bool ReadRawText(platform::RegistryRoot root, const char16_t* path, const char16_t* name,
                 std::u16string& text) {
  StoreKey key;
  if (key.Open(root, path, false) != platform::kRegOk) return false;
  uint32_t type = 0;
  uint32_t size = 0;
  if (key.QueryValue(name, &type, nullptr, &size) != platform::kRegOk ||
      (type != platform::kRegSz && type != platform::kRegExpandSz)) {
    return false;
  }
  // The size is in bytes, and the extra zeroed unit gives a terminator even when the stored text
  // has none. Example: 10 bytes give 6 units.
  std::u16string buffer(size / sizeof(char16_t) + 1, u'\0');
  const bool read = key.QueryValue(name, &type, buffer.data(), &size) == platform::kRegOk;
  // WideLength stops at the first null, so any text after an embedded null is dropped.
  if (read) text.assign(buffer.c_str(), WideLength(buffer.c_str()));
  // The text may be a secret; the copy goes without a trace.
  platform::WipeBytes(buffer.data(), buffer.size() * sizeof(char16_t));
  return read;
}

}  // namespace korvex
