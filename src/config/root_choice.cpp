// Which root new keys use, decided once per process: the current user's if it already holds the
// library's data or the process is virtualised, else the machine's if it can be written.
#include <atomic>
#include <chrono>

#include "base/checked_format.h"
#include "base/text.h"
#include "config/reg_key.h"
#include "config/registry_testing.h"
#include "config/store_key.h"
#include "logging/log.h"

namespace korvex {

namespace {

// Undecided is the starting state; the other two record the answer that Decide gave.
enum class Choice : int { Undecided, LocalMachine, CurrentUser };
// Shared by UseLocalMachine and ResetRootChoice. It is atomic so that concurrent first callers can
// race without a lock.
std::atomic<Choice> g_choice{Choice::Undecided};

// Writable only if the whole round trip works: open the machine's base key for writing, store the
// current time in seconds as text under "NoteTime", read it back and compare it.
bool CanWriteLocalMachine() {
  StoreKey key;
  const int32_t code = key.Open(platform::RegistryRoot::LocalMachine, kBaseKey, true);
  bool writable = false;
  if (code != platform::kRegOk) {
    log::Debug(u"Unable to create key '%s' returned %d (GLE %d)", kBaseKey, code,
               platform::LastSystemError());
    log::Trace(u"Cannot write to HKLM - can't create HKLM key");
  } else {
    const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    char16_t written[64];
    FormatTo(written, std::size(written), u"%I64d", now);
    // The byte count includes the terminator, e.g. the text "123" gives 2 * (3 + 1) = 8 bytes.
    const uint32_t bytes = static_cast<uint32_t>(2 * (WideLength(written) + 1));
    char16_t read[128] = {};
    // One character is held back so that read stays terminated even when the stored value fills
    // the rest: 256 - 2 = 254 bytes.
    uint32_t size = sizeof read - sizeof(char16_t);
    uint32_t type = 0;
    writable = key.SetValue(u"NoteTime", platform::kRegSz, written, bytes) == platform::kRegOk &&
               key.QueryValue(u"NoteTime", &type, read, &size) == platform::kRegOk &&
               std::u16string_view(read) == written;
  }
  log::Trace(u"can write to HKLM?  %s", writable ? u"Yes" : u"No");
  return writable;
}

// Existing user data wins first, then virtualisation; the machine's root is used only when it
// passed the write test, and the current user's otherwise.
Choice Decide() {
  StoreKey user;
  if (user.Open(platform::RegistryRoot::CurrentUser, kBaseKey, false) == platform::kRegOk) {
    log::Trace(u"Have HKCU data");
    log::Trace(u"Have HKCU data - using HKCU");
    return Choice::CurrentUser;
  }
  if (RegKey::IsVirtualizedVista()) {
    log::Trace(u"On Vista Virtualized - using HKCU");
    return Choice::CurrentUser;
  }
  const bool machine = CanWriteLocalMachine();
  log::Trace(u"can write to HKLM?  %s", machine ? u"Yes" : u"No");
  return machine ? Choice::LocalMachine : Choice::CurrentUser;
}

}  // namespace

bool RegKey::UseLocalMachine() {
  Choice choice = g_choice.load(std::memory_order_acquire);
  if (choice == Choice::Undecided) {
    // Concurrent first calls reach the same answer; the first one stored is kept.
    Choice expected = Choice::Undecided;
    const Choice decided = Decide();
    // If another thread stored its answer first, expected now holds that answer and it is
    // returned, so every caller sees one choice.
    choice = g_choice.compare_exchange_strong(expected, decided) ? decided : expected;
  }
  return choice == Choice::LocalMachine;
}

bool RegKey::IsVirtualizedVista() {
  int major = 0;
  // The call also reports the major version. Below 6 the virtualisation answer is ignored.
  const bool virtualized = platform::IsRegistryVirtualized(&major);
  log::Trace(u"Running Vista? %d", major >= 6 ? 1 : 0);
  if (major < 6) return false;
  log::Trace(u"Vista Is Virtualized? %d", virtualized ? 1 : 0);
  return virtualized;
}

namespace testing {
void ResetRootChoice() {
  // The next UseLocalMachine call runs Decide again.
  g_choice.store(Choice::Undecided, std::memory_order_release);
}
}  // namespace testing

}  // namespace korvex
