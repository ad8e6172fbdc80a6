// COM for the calling thread while an object of this class lives: Windows initialises it
// (CoInitializeEx, apartment-threaded) and balances a successful initialisation, also one that
// found COM already initialised; a thread already in the other apartment model keeps it. Nothing
// elsewhere.
#pragma once

namespace korvex::platform {

class ComScope {
 public:
  ComScope();
  ~ComScope();
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool balance_ = false;
};

}  // namespace korvex::platform
