// A named-event name of one test's own, so that parallel test processes never meet; on Linux the
// semaphore it names is removed afterwards, as it would otherwise outlive the test.
#pragma once

#include <string>

namespace korvex::test {

class UniqueEventName {
 public:
  UniqueEventName();
  ~UniqueEventName();
  UniqueEventName(const UniqueEventName&) = delete;
  UniqueEventName& operator=(const UniqueEventName&) = delete;

  const char16_t* get() const { return name_.c_str(); }
  const std::u16string& text() const { return name_; }

 private:
  std::u16string name_;
};

}  // namespace korvex::test
