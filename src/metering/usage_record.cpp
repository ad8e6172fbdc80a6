/*
 * Checks, copies, fills, compares, merges and logs usage records. Validate and TextsFitLine first
 * turn the fixed-size record into a RecordValues view with ValuesOf, so CheckRecordValues applies
 * the same rules and Debug messages to a record and to a reader's views. BreaksLine is the
 * line-safety test behind ValuesFitLine. FillIdentity queries HostInfo only for empty fields and
 * reports them as RecordText bits, so a caller can check just those with TextsFitLine. Matches
 * compares product and texts, and Merge uses it to extend one record's end by a later one's.
 */
#include "metering/usage_record.h"

#include <tarnell/host_info.h>

#include <cstring>
#include <string_view>

#include "base/text.h"
#include "base/wide.h"
#include "identity/client_attributes.h"
#include "logging/log.h"
#include "metering/time_text.h"
#include "platform/process.h"

namespace korvex {

namespace {

using Tarnell::PlexonServer::Client::HostInfo;

// Any start or end time above this fails validation before IsCalendarTime is consulted.
constexpr int64_t kLargestTime = 5000000000;

// A value the line cannot carry: a line break anywhere, a "|" outside FeatureString. One pass over
// the terminated text, as every record on its way to the usage log and every line read back goes
// through here: without an early exit and with a flag as wide as a unit, so that the compiler can
// test several units at a time.
bool BreaksLine(std::u16string_view text, bool barAllowed) {
  const char16_t bar = barAllowed ? u'\r' : u'|';  // with a bar allowed, "\r" stands in for it
  char16_t found = 0;
  for (const char16_t unit : text)
    found |= static_cast<char16_t>((unit == u'\r') | (unit == u'\n') | (unit == bar));
  return found != 0;
}

}  // namespace

void UsageRecord::Clear() {
  // Zeroing the whole object, padding included, relies on the record being trivially copyable,
  // which the header asserts.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  IsValid = false;
  // Stamped after the memset, so a cleared record never has the processID 0 that CheckRecordValues
  // rejects.
  processID = platform::CurrentProcessId();
}

void UsageRecord::ClearAndStamp(int64_t now) {
  Clear();
  // endTime stays 0, so the stamped record fails validation until an end is set.
  startTime = now;
}

void UsageRecord::ClearAndStamp() {
  ClearAndStamp(CurrentUnixTime());
}

void UsageRecord::SetIdentity(const char16_t* hostName, const char16_t* hostSid,
                              const char16_t* user, const char16_t* userSid) {
  // Clearing first resets every other field too, FeatureString and times included.
  Clear();
  if (hostName != nullptr) CopyCut(hostname, hostName);
  if (hostSid != nullptr) CopyCut(hostSID, hostSid);
  if (user != nullptr) CopyCut(userName, user);
  if (userSid != nullptr) CopyCut(userSID, userSid);
}

void UsageRecord::CopyFrom(const UsageRecord& other) {
  // FeatureString is upper-cased even for a copy onto itself.
  if (&other != this) *this = other;
  ToUpperInPlace(FeatureString);
}

void UsageRecord::SetFeatureString(const char16_t* text) {
  if (text == nullptr) return;
  CopyCut(FeatureString, text);
  ToUpperInPlace(FeatureString);
}

namespace {

// Validate's and TextsFitLine's rule for the texts named by `texts`, with their messages.
bool ValuesFitLine(const RecordValues& v, uint32_t texts) {
  // The line form has no escapes: a value that would break it makes the record unusable.
  const struct {
    RecordText field;
    const char16_t* name;
    std::u16string_view text;
    bool barAllowed;
  } all[] = {
      {kVersionText, u"Version", v.Version, false},
      {kActKeyText, u"ActKey", v.ActKey, false},
      {kServerNameText, u"ServerName", v.ServerName, false},
      {kHostNameText, u"HostName", v.hostname, false},
      {kHostSidText, u"HostSID", v.hostSID, false},
      {kUserNameText, u"UserName", v.userName, false},
      {kUserSidText, u"UserSID", v.userSID, false},
      {kFeatureStringText, u"FeatureString", v.FeatureString, true},
      {kClientAttributesText, u"ClientAttributes", v.ClientAttributes, false},
  };
  bool fit = true;
  for (const auto& t : all) {
    // There is no early exit, so every offending text gets its own message before the result is
    // returned.
    if ((texts & t.field) != 0 && BreaksLine(t.text, t.barAllowed)) {
      log::Debug(u"License: Invalid due to a vertical bar or line break in %s", t.name);
      fit = false;
    }
  }
  return fit;
}

// Each view runs to its array's first NUL and points into r, so the result is only usable while r
// lives; Validate and TextsFitLine use it within the call.
RecordValues ValuesOf(const UsageRecord& r) {
  RecordValues v;
  v.productID = r.productID;
  v.processID = r.processID;
  v.startTime = r.startTime;
  v.endTime = r.endTime;
  v.Version = r.Version;
  v.ActKey = r.ActKey;
  v.FeatureString = r.FeatureString;
  v.ServerName = r.ServerName;
  v.userName = r.userName;
  v.userSID = r.userSID;
  v.hostname = r.hostname;
  v.hostSID = r.hostSID;
  v.ClientAttributes = r.ClientAttributes;
  return v;
}

}  // namespace

bool CheckRecordValues(const RecordValues& v) {
  bool valid = true;
  if (v.Version.empty()) {
    log::Debug(u"License: Invalid due to Version");
    valid = false;
  }
  if (v.endTime == 0 || v.startTime == 0) {
    log::Debug(u"License: Invalid due to Start or End time");
    valid = false;
  }
  // The calendar check runs only when no earlier rule failed. With an empty Version, for example,
  // IsCalendarTime is never called.
  if (v.endTime > kLargestTime || v.startTime > kLargestTime) {
    log::Debug(u"License: Invalid due to oversize Start or End time");
    valid = false;
  } else if (valid) {
    if (!IsCalendarTime(v.endTime)) {
      log::Debug(u"License: End Time (%I64d) is invalid", v.endTime);
      valid = false;
    } else if (!IsCalendarTime(v.startTime)) {
      log::Debug(u"License: Start Time (%I64d) is invalid", v.startTime);
      valid = false;
    }
  }
  // This rule and those after it run whatever failed above, so each failure is logged.
  if (v.endTime < v.startTime) {
    log::Debug(u"License: Invalid due to End before Start");
    valid = false;
  }
  if (v.processID == 0) {
    log::Debug(u"License: Invalid due to Process ID");
    valid = false;
  }
  if (v.productID == 0) {
    log::Debug(u"License: Invalid due to Product ID");
    valid = false;
  }
  if (!ValuesFitLine(v, kAllRecordTexts)) valid = false;
  return valid;
}

bool UsageRecord::Validate() {
  // IsValid is overwritten on every call, including a failure.
  IsValid = CheckRecordValues(ValuesOf(*this));
  return IsValid;
}

bool UsageRecord::TextsFitLine(uint32_t texts) const {
  return ValuesFitLine(ValuesOf(*this), texts);
}

bool UsageRecord::HasIdentity() const {
  return hostname[0] != u'\0' && hostSID[0] != u'\0' && userName[0] != u'\0' && userSID[0] != u'\0';
}

bool UsageRecord::ValidateWithIdentity() {
  Validate();
  // A missing identity field makes the record invalid without a message of its own, after
  // Validate's messages.
  if (!HasIdentity()) IsValid = false;
  return IsValid;
}

uint32_t UsageRecord::FillIdentity() {
  uint32_t filled = 0;
  // A failed query leaves its field empty.
  auto fill = [&filled](RecordText field, char16_t* text, std::size_t capacity, LC_WCHAR* result) {
    filled |= field;
    // A null result means the query failed, and the field is emptied rather than left holding
    // partial text.
    if (result == nullptr) text[0] = u'\0';
    // The last unit is forced to a terminator, so the field stays terminated whatever the query
    // wrote.
    text[capacity - 1] = u'\0';
  };
  if (hostname[0] == u'\0') {
    fill(kHostNameText, hostname, kHostNameCapacity,
         HostInfo::GetHostName(ToPublic(hostname), static_cast<uint32_t>(kHostNameCapacity)));
  }
  if (hostSID[0] == u'\0') {
    // The host SID is asked for by hostname, which may have been filled just above, so this must
    // follow the hostname step.
    fill(kHostSidText, hostSID, kHostSidCapacity,
         HostInfo::GetHostSID(ToPublic(static_cast<const char16_t*>(hostname)), ToPublic(hostSID),
                              static_cast<uint32_t>(kHostSidCapacity)));
  }
  if (userName[0] == u'\0') {
    fill(kUserNameText, userName, kUserNameCapacity,
         HostInfo::GetUserNameW(ToPublic(userName), static_cast<uint32_t>(kUserNameCapacity)));
  }
  if (userSID[0] == u'\0') {
    fill(kUserSidText, userSID, kUserSidCapacity,
         HostInfo::GetUserSID(ToPublic(static_cast<const char16_t*>(userName)), ToPublic(userSID),
                              static_cast<uint32_t>(kUserSidCapacity)));
  }
  if (ClientAttributes[0] == u'\0') {
    // The bit is included so that TextsFitLine also checks the default attributes text.
    filled |= kClientAttributesText;
    CopyCut(ClientAttributes, DefaultClientAttributesText());
  }
  return filled;
}

bool UsageRecord::IsExpired(int64_t now) const {
  // Strictly later: at now == endTime the record is not yet expired.
  return now > endTime;
}

bool UsageRecord::IsExpired() const {
  return IsExpired(CurrentUnixTime());
}

bool UsageRecord::Matches(const UsageRecord& other, bool ignoreDuration, bool ignoreProcess) const {
  using V = std::u16string_view;
  if (productID != other.productID) return false;
  if (!ignoreProcess && processID != other.processID) return false;
  // The texts compare up to each array's first NUL; runType, startTime and endTime are never
  // compared.
  if (V(Version) != V(other.Version) || V(userName) != V(other.userName) ||
      V(userSID) != V(other.userSID) || V(hostname) != V(other.hostname) ||
      V(hostSID) != V(other.hostSID) || V(ActKey) != V(other.ActKey) ||
      V(ServerName) != V(other.ServerName) || V(FeatureString) != V(other.FeatureString) ||
      V(ClientAttributes) != V(other.ClientAttributes)) {
    return false;
  }
  // duration and IsValid count only when ignoreDuration is false.
  if (!ignoreDuration && (duration != other.duration || IsValid != other.IsValid)) return false;
  return true;
}

bool UsageRecord::Merge(const UsageRecord& later, int32_t toleranceMinutes) {
  // Process and duration are ignored, so records of different processes or durations can merge.
  if (!Matches(later, true, true)) return false;
  if (later.startTime < startTime) {
    log::Warning(u"Trying to merge older license (%I64d, %I64d) (%I64d, %I64d) %d", startTime,
                 endTime, later.startTime, later.endTime, toleranceMinutes);
    return false;
  }
  // The minutes widen to 64 bits before the multiply. With endTime 1000 and a tolerance of 5, a
  // later start up to 1300 merges and 1301 does not.
  if (later.startTime <= endTime + int64_t{toleranceMinutes} * 60) {
    log::Info(u"Merged License (%I64d, %I64d) (%I64d, %I64d) %d", startTime, endTime,
              later.startTime, later.endTime, toleranceMinutes);
    // startTime and duration are kept; only the end moves.
    endTime = later.endTime;
    return true;
  }
  return false;
}

void UsageRecord::Dump() const {
  char16_t start[kTimeTextCapacity];
  char16_t end[kTimeTextCapacity];
  FormatUtcTimeText(startTime, start, kTimeTextCapacity);
  FormatUtcTimeText(endTime, end, kTimeTextCapacity);
  const char16_t* v = Version;
  log::Debug(u"License: ==============================================");
  // The bool goes to the variadic logger as a 32-bit int to match %d.
  log::Debug(u"License: IsValid=%d", int32_t{IsValid ? 1 : 0});
  log::Debug(u"License: productID=%lu", productID);
  log::Debug(u"License: Version=%s", v);
  // The casts pass the arrays as plain pointers for %s.
  log::Debug(u"License: ActKey=%s", static_cast<const char16_t*>(ActKey));
  log::Debug(u"License: ServerName=%s", static_cast<const char16_t*>(ServerName));
  log::Debug(u"License: hostname=%s", static_cast<const char16_t*>(hostname));
  log::Debug(u"License: hostSID=%s", static_cast<const char16_t*>(hostSID));
  log::Debug(u"License: startTime=%s", static_cast<const char16_t*>(start));
  log::Debug(u"License: endTime=%s", static_cast<const char16_t*>(end));
  log::Debug(u"License: duration=%d", duration);
  log::Debug(u"License: userName=%s", static_cast<const char16_t*>(userName));
  log::Debug(u"License: userSID=%s", static_cast<const char16_t*>(userSID));
  log::Debug(u"License: processID=%lu", processID);
  log::Debug(u"License: FeatureString=%s", static_cast<const char16_t*>(FeatureString));
  log::Debug(u"License: ClientAttributes=%s", static_cast<const char16_t*>(ClientAttributes));
  log::Debug(u"License: ==============================================\n");
}

}  // namespace korvex
