// UTF-16 paths as the UTF-8 the POSIX calls take, converted on the stack for every path that fits
// the library's path capacity, so that writing a log line allocates nothing.
#pragma once

#include <string>
#include <string_view>

#include "base/text.h"

namespace korvex::platform {

class NativePath {
 public:
  explicit NativePath(const char16_t* path) {
    const std::u16string_view text(path ? path : u"");
    if (Utf8Capacity(text.size()) < sizeof small_) {
      small_[EncodeUtf8(text, small_, false)] = '\0';
    } else {
      large_ = Utf16ToUtf8(text);
      data_ = large_.c_str();
    }
  }
  NativePath(const NativePath&) = delete;
  NativePath& operator=(const NativePath&) = delete;

  const char* c_str() const { return data_; }

 private:
  char small_[4 * 300];
  std::string large_;
  const char* data_ = small_;
};

}  // namespace korvex::platform
