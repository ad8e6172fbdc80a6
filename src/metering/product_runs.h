// Product runs: the record a start entry point builds from its arguments, and the start worker
// that records the product's version, completes the record (on a thread of its own where it
// needs this machine's identity) and writes the run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <tarnell/status.h>

#include "identity/client_attributes.h"
#include "metering/usage_record.h"
#include "metering/valid_record.h"

namespace korvex {

// Results of the start entry points.
inline constexpr int32_t kRunAccepted = LC_RUN_ACCEPTED;
inline constexpr int32_t kRunRefused = LC_RUN_REFUSED;

// The arguments of a start entry point's full form; texts may be null.
struct RunRequest {
  RunType type = kRunTypeNone;
  int32_t productId = 0;
  const char16_t* version = nullptr;
  uint32_t minutes = 0;
  const char16_t* featureString = nullptr;
  const ClientAttributesStruct* attributes = nullptr;
  // The plain forms: the machine's default attributes, in place of a set of the host's.
  bool defaultAttributes = false;
  // Client runs: all four; Server runs: the user's two.
  const char16_t* hostName = nullptr;
  const char16_t* hostSid = nullptr;
  const char16_t* userName = nullptr;
  const char16_t* userSid = nullptr;
  // Client and Server runs: null takes the product's configured site key.
  const char16_t* siteKey = nullptr;
};

// A start entry point: checks the version text, builds and validates the record and hands it to
// the start worker. 101 for an accepted run, -1 otherwise.
int32_t StartRun(const RunRequest& request);

// The start worker: copies the record, records the product's version (with the store's change
// token taken before the start read the store) and completes the run in the calling thread (a
// Client or Server run with its identity) or on a new thread.
void StartProductRun(const RunRecord& started, uint64_t storeToken);

// Completes a run: fills the missing identity and checks what was filled, and writes the run
// (through the heartbeat for Desktop runs, once per period for Client runs); starts log delivery
// when it has been requested. Returns 0.
int32_t startLicense(std::unique_ptr<RunRecord> run);

// The "Version" the start worker recorded for the product, read from the per-feature subkey for
// the feature string when the store keeps one. 0, or -50003 when none is recorded (missing or
// empty).
int32_t ReadRecordedVersion(int32_t product, const char16_t* featureString,
                            std::u16string& version);

}  // namespace korvex
