// Lets child processes start one step at the same moment, so that they really race: each child
// says it is ready and waits; the parent lets them all go once every one of them is ready. Each
// child has an event pair of its own, so that no signal can be lost or taken by another child.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/named_event.h"
#include "support/child_process.h"
#include "support/event_name.h"

namespace korvex::test {

class ProcessGate {
 public:
  explicit ProcessGate(int children);
  ~ProcessGate();
  ProcessGate(const ProcessGate&) = delete;
  ProcessGate& operator=(const ProcessGate&) = delete;

  // Starts child `index` with its events named in its environment; false when the events or
  // the child cannot be had.
  bool Start(int index, ChildProcess& child, const std::u16string& program,
             const std::vector<std::u16string>& arguments);
  // Waits until every child is ready (within the hang limit), then lets them all go; false when
  // one never got ready.
  bool OpenWhenAllReady();

 private:
  struct Pair;
  std::vector<std::unique_ptr<Pair>> pairs_;
};

// In a child started through a gate: says it is ready and waits to be let go. False when the
// child was not started through a gate or was never let go.
bool PassProcessGate();

}  // namespace korvex::test
