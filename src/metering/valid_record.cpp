#include "metering/valid_record.h"

#include <utility>

namespace korvex {

// Each check validates the record in the optional it returns: a record is copied once.

std::optional<ValidRecord> ValidRecord::Check(const UsageRecord& record) {
  std::optional<ValidRecord> checked(std::in_place, Key(), record);
  if (!checked->record_.Validate()) checked.reset();
  return checked;
}

void ValidRecord::StartPeriodAt(int64_t start) {
  record_.startTime = start;
  record_.endTime = start + record_.duration;
}

std::optional<RunRecord> RunRecord::Check(const UsageRecord& record) {
  std::optional<RunRecord> checked(std::in_place, Key(), record);
  if (!checked->record_.Validate()) checked.reset();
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
  return std::optional<ValidRecord>(std::in_place, ValidRecord::Key(), record_);
}

}  // namespace korvex
