// The checked forms of a usage record on its way from a start to the usage-log files. Each is made
// only by its check, so that every value of a record that reaches the files has been checked, and
// checked once:
//   RunRecord   - a start's record, validated without identity where the start builds it; the
//                 start worker and the run's thread carry it, and filling its identity checks only
//                 the values filled in.
//   ValidRecord - a record with every value checked: what the heartbeat keeps, and what the
//                 usage-log files and the line formatter take.
#pragma once

#include <cstdint>
#include <optional>

#include "metering/usage_record.h"

namespace korvex {

class ValidRecord {
 public:
  // The record when it passes validation (Validate; each failed rule is logged at Debug): the
  // entry for a record that does not come from a start.
  static std::optional<ValidRecord> Check(const UsageRecord& record);

  const UsageRecord& get() const { return record_; }

  // Moves the record to the period of its duration that starts at `start`: the next period of a
  // heartbeat record, or the period of the running record a new one joins. The texts, which the
  // line depends on, stay as they were checked.
  void StartPeriodAt(int64_t start);

 private:
  friend class RunRecord;
  // Only the checks can name it; it lets them make the record in place inside an optional.
  struct Key {
    explicit Key() = default;
  };

 public:
  ValidRecord(Key, const UsageRecord& record) : record_(record) {}

 private:
  UsageRecord record_;
};

class RunRecord {
 public:
  // The record when it passes validation without identity (Validate; each failed rule is logged
  // at Debug).
  static std::optional<RunRecord> Check(const UsageRecord& record);

  const UsageRecord& get() const { return record_; }

  // Fills the missing identity (FillIdentity) and checks the values filled in, the only ones that
  // are new since the start's check: the complete record, or nothing when an identity field stays
  // empty or a filled value would break the line (logged at Debug).
  std::optional<ValidRecord> CompleteIdentity();

 private:
  // Only the check can name it; it lets the check make the record in place inside an optional.
  struct Key {
    explicit Key() = default;
  };

 public:
  RunRecord(Key, const UsageRecord& record) : record_(record) {}

 private:
  UsageRecord record_;
};

}  // namespace korvex
