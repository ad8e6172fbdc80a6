#include "metering/valid_record.h"

namespace korvex {

std::optional<ValidRecord> ValidRecord::Check(const UsageRecord& record) {
  ValidRecord checked(record);
  if (!checked.record_.Validate()) return std::nullopt;
  return checked;
}

void ValidRecord::StartPeriodAt(int64_t start) {
  record_.startTime = start;
  record_.endTime = start + record_.duration;
}

std::optional<RunRecord> RunRecord::Check(const UsageRecord& record) {
  RunRecord checked(record);
  if (!checked.record_.Validate()) return std::nullopt;
  return checked;
}

std::optional<ValidRecord> RunRecord::CompleteIdentity() {
  const uint32_t filled = record_.FillIdentity();
  // Every failing filled value is logged before the identity is found incomplete.
  const bool fits = record_.TextsFitLine(filled);
  if (!fits || !record_.HasIdentity()) {
    record_.IsValid = false;
    return std::nullopt;
  }
  return ValidRecord(record_);
}

}  // namespace korvex
