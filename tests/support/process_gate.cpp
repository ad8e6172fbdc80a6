/*
 * Gives each child its own pair of events with unique names, made in the parent before any child
 * starts. Start puts the two names in the environment only while the child is being started. In
 * the child, PassProcessGate opens both events by name, signals ready and waits for go.
 * OpenWhenAllReady waits for every ready before it signals any go.
 */
#include "support/process_gate.h"

#include <optional>

#include "base/text.h"
#include "support/hang_limit.h"
#include "support/scoped_environment.h"

namespace korvex::test {

namespace {

constexpr const char* kReadyVariable = "KORVEX_TEST_GATE_READY";
constexpr const char* kGoVariable = "KORVEX_TEST_GATE_GO";

std::unique_ptr<platform::NamedEvent> OpenEvent(const std::u16string& name) {
  uint32_t error = 0;
  return platform::NamedEvent::CreateOrOpen(name.c_str(), &error);
}

}  // namespace

struct ProcessGate::Pair {
  UniqueEventName readyName;
  UniqueEventName goName;
  // Made before the child starts, so that neither side's signal comes before the other side
  // holds the event.
  std::unique_ptr<platform::NamedEvent> ready = OpenEvent(readyName.text());
  std::unique_ptr<platform::NamedEvent> go = OpenEvent(goName.text());
};

ProcessGate::ProcessGate(int children) {
  for (int i = 0; i < children; ++i)
    pairs_.push_back(std::make_unique<Pair>());
}

ProcessGate::~ProcessGate() = default;

bool ProcessGate::Start(int index, ChildProcess& child, const std::u16string& program,
                        const std::vector<std::u16string>& arguments) {
  const Pair& pair = *pairs_.at(static_cast<std::size_t>(index));
  // A pair whose events could not be made refuses to start its child; the error code from
  // CreateOrOpen is ignored.
  if (!pair.ready || !pair.go) return false;
  const ScopedEnvironment ready(kReadyVariable, Utf16ToUtf8(pair.readyName.text()));
  const ScopedEnvironment go(kGoVariable, Utf16ToUtf8(pair.goName.text()));
  return child.Start(program, arguments);
}

bool ProcessGate::OpenWhenAllReady() {
  for (const std::unique_ptr<Pair>& pair : pairs_) {
    // Returns at the first child that is not ready within the hang limit, before any go is
    // signalled, so no child is released.
    if (!pair->ready || !pair->ready->Wait(kHangLimitMs)) return false;
  }
  for (const std::unique_ptr<Pair>& pair : pairs_)
    pair->go->Signal();
  return true;
}

bool PassProcessGate() {
  const std::optional<std::string> readyName = GetEnvironment(kReadyVariable);
  const std::optional<std::string> goName = GetEnvironment(kGoVariable);
  // Without both variables, the process was not started through a gate.
  if (!readyName || !goName) return false;
  const std::unique_ptr<platform::NamedEvent> ready = OpenEvent(Utf8ToUtf16(*readyName));
  const std::unique_ptr<platform::NamedEvent> go = OpenEvent(Utf8ToUtf16(*goName));
  if (!ready || !go) return false;
  ready->Signal();
  return go->Wait(kHangLimitMs);
}

}  // namespace korvex::test
