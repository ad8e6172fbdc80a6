// The usage record: one product run of one product by one user on one host over one period, and
// its one-line form in the usage log.
//
// A record is a plain fixed-size value: text fields are char16_t arrays whose capacity includes
// the terminator; every text goes in through CopyCut, so a longer value is cut to capacity - 1.
//
// The line form (written as the fourth generation, read as the second, third and fourth):
//   B4b<ProductId>|<Version>|<ActKey>|<ServerName>|<HostName>|<HostSID>|<UserName>|<UserSID>|
//      <StartTime>|<EndTime>|<ProcessID>|<FeatureString>|<ClientAttributes>B4b
// Values are not escaped. FeatureString is written with its "|" as ";" and read back with every
// ";" as "|". A record whose other values hold a "|", or any value a carriage return or a line
// feed, fails validation and is never written, since its line could not be read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include <tarnell/status.h>

#include "protocol/record_fields.h"

namespace korvex {

class LineDefaults;

// The field capacities are the protocol's (protocol/record_fields.h).

// The buffer the usage log composes a line in, in characters.
inline constexpr std::size_t kLogLineCapacity = 2048;
// Result of ToLogLine and InitFromLogLine on failure.
inline constexpr int32_t kLogLineFailure = LC_E_FAILURE;

// The texts a line carries, as bits, for checks of some of them.
enum RecordText : uint32_t {
  kVersionText = 1u << 0,
  kActKeyText = 1u << 1,
  kServerNameText = 1u << 2,
  kHostNameText = 1u << 3,
  kHostSidText = 1u << 4,
  kUserNameText = 1u << 5,
  kUserSidText = 1u << 6,
  kFeatureStringText = 1u << 7,
  kClientAttributesText = 1u << 8,
  kAllRecordTexts = (1u << 9) - 1
};

enum RunType : int32_t {
  kRunTypeNone = 0,
  kRunTypeDesktop = 1,
  kRunTypeClient = 2,
  kRunTypeServer = 3
};

// The values of one record as views (each within its field's capacity - 1), for a reader that
// needs them without a fixed-size record.
struct RecordValues {
  int32_t productID = 0;
  uint32_t processID = 0;
  int64_t startTime = 0;
  int64_t endTime = 0;
  std::u16string_view Version;
  std::u16string_view ActKey;
  std::u16string_view FeatureString;
  std::u16string_view ServerName;
  std::u16string_view userName;
  std::u16string_view userSID;
  std::u16string_view hostname;
  std::u16string_view hostSID;
  std::u16string_view ClientAttributes;
};

// UsageRecord::Validate's rules and messages over the values (duration plays no part in them).
bool CheckRecordValues(const RecordValues& values);

struct UsageRecord {
  bool IsValid;
  int32_t productID;
  char16_t Version[kVersionCapacity];
  char16_t ActKey[kActKeyCapacity];
  char16_t FeatureString[kFeatureStringCapacity];
  char16_t ServerName[kServerNameCapacity];
  char16_t userName[kUserNameCapacity];
  char16_t userSID[kUserSidCapacity];
  char16_t hostname[kHostNameCapacity];
  char16_t hostSID[kHostSidCapacity];
  char16_t ClientAttributes[kClientAttributesFieldCapacity];
  uint32_t processID;
  int32_t runType;
  int64_t startTime;
  int64_t endTime;
  uint32_t duration;

  // All texts empty; numbers 0; IsValid false; processID the current process's id.
  void Clear();
  // Clear, then startTime = now.
  void ClearAndStamp(int64_t now);
  void ClearAndStamp();
  // Clear, then the four identity texts; a null text leaves its field empty.
  void SetIdentity(const char16_t* hostName, const char16_t* hostSid, const char16_t* user,
                   const char16_t* userSid);
  // Every field of the other record, FeatureString upper-cased again.
  void CopyFrom(const UsageRecord& other);
  // Copies the text upper-cased into FeatureString; null changes nothing.
  void SetFeatureString(const char16_t* text);

  // Checks every rule, logging each failure at Debug; stores and returns IsValid.
  bool Validate();
  // Validate, and the four identity fields must not be empty.
  bool ValidateWithIdentity();
  // Validate's rule for the texts named by `texts` (RecordText bits) alone: none may break the
  // line. Logs each failure at Debug; leaves IsValid alone.
  bool TextsFitLine(uint32_t texts) const;
  // Whether none of the four identity fields is empty.
  bool HasIdentity() const;
  // Fills the empty identity fields from HostInfo and an empty ClientAttributes with this
  // machine's default attributes string. Returns the fields that were empty (RecordText bits):
  // the ones whose values are new.
  uint32_t FillIdentity();

  // Whether now is later than endTime.
  bool IsExpired(int64_t now) const;
  bool IsExpired() const;
  bool Matches(const UsageRecord& other, bool ignoreDuration, bool ignoreProcess) const;
  // Extends this record by a later one of the same run that starts at most `toleranceMinutes`
  // after this one ends. Returns whether it merged.
  bool Merge(const UsageRecord& later, int32_t toleranceMinutes);

  // Writes the line (no line break) into a buffer of `capacity` characters, with the configured
  // defaults as they are now: 0, or 0x8000 with an Error line when it does not fit or a value
  // would break the line. Never writes past capacity. The record need not have been validated:
  // each value is checked as it is written. (The usage-log files write validated records with
  // FormatLogLine of log_line.h.)
  int32_t ToLogLine(char16_t* buffer, std::size_t capacity) const;
  // Clear, then reads a line (a trailing LF or CR LF is allowed; the line ends at a NUL): 0, or
  // 0x8000 for a line that is not one record. Validates a parsed record.
  int32_t InitFromLogLine(std::u16string_view line);
  int32_t InitFromLogLine(const char16_t* line);
  // The same, with the configured values a "0" stands for taken from `defaults` (read once for
  // many lines).
  int32_t InitFromLogLine(std::u16string_view line, LineDefaults& defaults);

  // Every field to the diagnostic log at Debug.
  void Dump() const;
};

static_assert(std::is_trivially_copyable_v<UsageRecord>);
static_assert(std::is_standard_layout_v<UsageRecord>);

}  // namespace korvex
