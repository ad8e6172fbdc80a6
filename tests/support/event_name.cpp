#include "support/event_name.h"

#include <atomic>

#include "base/text.h"
#include "platform/process.h"

#if !defined(_WIN32)
#include <semaphore.h>
#endif

namespace korvex::test {

UniqueEventName::UniqueEventName() {
  static std::atomic<int> counter{0};
  name_ = Utf8ToUtf16("tarnell.test." + std::to_string(platform::CurrentProcessId()) + "." +
                      std::to_string(counter++));
}

UniqueEventName::~UniqueEventName() {
#if !defined(_WIN32)
  // Appended rather than `"/" + ...`, which GCC 12 at -O3 flags as an overlapping copy.
  std::string semaphore("/");
  semaphore += Utf16ToUtf8(name_);
  ::sem_unlink(semaphore.c_str());
#endif
}

}  // namespace korvex::test
