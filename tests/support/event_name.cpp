#include "support/event_name.h"

#include <atomic>

#include "platform/process.h"
#include "util/text.h"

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
  ::sem_unlink(("/" + Utf16ToUtf8(name_)).c_str());
#endif
}

}  // namespace korvex::test
