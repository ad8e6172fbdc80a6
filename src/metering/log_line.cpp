// The one-line form of a usage record: the writer of the current generation (V4), the readers of
// V2, V3 and V4, and the tag detection.
#include <algorithm>
#include <cstdint>
#include <new>
#include <span>
#include <string>
#include <string_view>

#include "base/checked_format.h"
#include "base/integer_text.h"
#include "base/text.h"
#include "logging/log.h"
#include "metering/line_defaults.h"
#include "metering/log_line.h"
#include "metering/time_text.h"
#include "metering/usage_record.h"

namespace korvex {

namespace {

// Each line begins and ends with the same tag of this many units, for example "B4b".
constexpr std::size_t kTagLength = 3;
// ReadLineValues refuses a line of this many units or fewer before it looks at the tags.
constexpr std::size_t kShortestLine = 35;
// Each writer fills a value buffer of this size; CopyCut keeps at most 1023 units of a field.
constexpr std::size_t kValueCapacity = 1024;
// The writer puts this tag at both ends of every line it makes; DetectGeneration compares the
// literal texts.
constexpr std::u16string_view kV4Tag = u"B4b";

// The platform's wcstol with base 0 for a 32-bit long: blanks, a sign, "0x" hexadecimal, a
// leading "0" octal, else decimal; stops at the first unfit character; clamps on overflow.
int32_t ReadLong(std::u16string_view text) {
  // Only the number is kept; anything else ReadInteger reports is dropped. Callers cannot tell an
  // unreadable token from one that reads as that number.
  return ReadInteger<int32_t>(text, IntegerBase::Automatic).value;
}

// Rewrites a NUL-terminated text in place, one unit at a time, up to its terminator.
void Replace(char16_t* text, char16_t from, char16_t to) {
  for (; *text != u'\0'; ++text) {
    if (*text == from) *text = to;
  }
}

using Writer = void (*)(const UsageRecord&, char16_t* value, const WrittenDefaults& defaults);

// The value a token of the line holds.
enum class Field {
  // The order of tokens on a line is set by the version tables below, not by this enumeration;
  // ReadValue switches on it to store a token.
  ProductId,
  Version,
  ActKey,
  ServerName,
  HostName,
  HostSid,
  UserName,
  UserSid,
  StartTime,
  EndTime,
  ProcessId,
  FeatureString,
  ClientAttributes
};

// Ties a field to its writer and to the tag that error and warning messages name.
struct Entry {
  Field field;
  Writer write;
  const char16_t* tag;
};

// N comes from the record's fixed array, so the source is read as that array and copied into the
// value buffer, cut to kValueCapacity.
template <std::size_t N>
void WriteText(const char16_t (&field)[N], char16_t* value) {
  CopyCut(value, kValueCapacity, field);
}

const Entry kProductId{Field::ProductId,
                       [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) {
                         FormatTo(v, kValueCapacity, u"%d", r.productID);
                       },
                       u"ProductId"};
const Entry kVersion{
    Field::Version,
    [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) { WriteText(r.Version, v); },
    u"Version"};
// An empty key, or one equal to the configured site key, is written as "0". ReadValue turns "0"
// back into defaults.SiteKey(), so a configured key never appears on the line.
const Entry kActKey{Field::ActKey,
                    [](const UsageRecord& r, char16_t* v, const WrittenDefaults& d) {
                      const std::u16string_view key = r.ActKey;
                      CopyCut(v, kValueCapacity, key.empty() || key == d.siteKey ? u"0" : key);
                    },
                    u"ActKey"};
// Same scheme as ActKey: an empty server name, or the configured one, becomes "0", and the reader
// restores defaults.Server() for it.
const Entry kServerName{Field::ServerName,
                        [](const UsageRecord& r, char16_t* v, const WrittenDefaults& d) {
                          const std::u16string_view server = r.ServerName;
                          CopyCut(v, kValueCapacity,
                                  server.empty() || server == d.server ? u"0" : server);
                        },
                        u"ServerName"};
const Entry kHostName{
    Field::HostName,
    [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) { WriteText(r.hostname, v); },
    u"HostName"};
const Entry kHostSid{
    Field::HostSid,
    [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) { WriteText(r.hostSID, v); },
    u"HostSID"};
const Entry kUserName{
    Field::UserName,
    [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) { WriteText(r.userName, v); },
    u"UserName"};
const Entry kUserSid{
    Field::UserSid,
    [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) { WriteText(r.userSID, v); },
    u"UserSID"};
const Entry kStartTime{Field::StartTime,
                       [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) {
                         FormatTimeToken(r.startTime, v, kValueCapacity);
                       },
                       u"StartTime"};
const Entry kEndTime{Field::EndTime,
                     [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) {
                       FormatTimeToken(r.endTime, v, kValueCapacity);
                     },
                     u"EndTime"};
const Entry kProcessId{Field::ProcessId,
                       [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) {
                         FormatTo(v, kValueCapacity, u"%u", r.processID);
                       },
                       u"ProcessID"};
// "|" separates tokens, so each "|" is written as ";". The reader reverses this and upper-cases
// the text, so "ab|c" is written "ab;c" and read back as "AB|C".
const Entry kFeatureString{Field::FeatureString,
                           [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) {
                             WriteText(r.FeatureString, v);
                             Replace(v, u'|', u';');
                           },
                           u"FeatureString"};
const Entry kClientAttributes{Field::ClientAttributes,
                              [](const UsageRecord& r, char16_t* v, const WrittenDefaults&) {
                                WriteText(r.ClientAttributes, v);
                              },
                              u"ClientAttributes"};

// Token order per generation: V2 has no ServerName and no ClientAttributes, and V3 has no
// ClientAttributes. Only the V4 table is used for writing.
const Entry kV2Table[] = {kProductId, kVersion,   kActKey,  kHostName,  kHostSid,      kUserName,
                          kUserSid,   kStartTime, kEndTime, kProcessId, kFeatureString};
const Entry kV3Table[] = {kProductId, kVersion, kActKey,    kServerName,
                          kHostName,  kHostSid, kUserName,  kUserSid,
                          kStartTime, kEndTime, kProcessId, kFeatureString};
const Entry kV4Table[] = {kProductId, kVersion,       kActKey,          kServerName, kHostName,
                          kHostSid,   kUserName,      kUserSid,         kStartTime,  kEndTime,
                          kProcessId, kFeatureString, kClientAttributes};

enum class Generation { V1, V2, V3, V4, Future, Bad };

// Strips one trailing LF, and a CR before it, then compares the first and last three units. *body
// is set to the end of the content only when at least three units remain. Example: "B4b…B4b\r\n"
// of 50 units gives body 48.
Generation DetectGeneration(std::u16string_view line, std::size_t* body) {
  std::size_t end = line.size();
  if (end > 0 && line[end - 1] == u'\n') {
    --end;
    if (end > 0 && line[end - 1] == u'\r') --end;
  }
  if (end < kTagLength) return Generation::Bad;
  *body = end;
  const std::u16string_view first = line.substr(0, kTagLength);
  const std::u16string_view last = line.substr(end - kTagLength, kTagLength);
  if (first != last) return Generation::Bad;
  if (first == u"B4b") return Generation::V4;
  if (first == u"B3b") return Generation::V3;
  if (first == u"B2b") return Generation::V2;
  if (first == u"B1b") return Generation::V1;
  // Matching tags that name no known generation are taken as a later format. The caller treats
  // these as success with no values.
  return Generation::Future;
}

// The line of the record with the given defaults. With `checkValues` (a record that has not been
// validated), a value that would break the line fails it as it is reached.
int32_t FormatLine(const UsageRecord& record, const WrittenDefaults& defaults, char16_t* buffer,
                   std::size_t capacity, bool checkValues) {
  if (buffer == nullptr || capacity == 0) return kLogLineFailure;
  buffer[0] = u'\0';
  char16_t value[kValueCapacity];
  // Reserves room for the terminating NUL and one tag. Each value then costs its length plus one,
  // and three units must remain for the final tag. Example: 13 values totalling 100 units need a
  // capacity of at least 120.
  int64_t budget = static_cast<int64_t>(capacity) - 1 - static_cast<int64_t>(kTagLength);
  std::size_t at = 0;
  for (const Entry& entry : kV4Table) {
    value[0] = u'\0';
    // The buffer is emptied first, so a writer that writes nothing yields an empty token rather
    // than the previous value.
    entry.write(record, value, defaults);
    const std::u16string_view text = value;
    // Only ToLogLine asks for this check. A "|" would split the token, and a CR or LF would split
    // the line.
    if (checkValues && text.find_first_of(u"|\r\n") != std::u16string_view::npos) {
      log::Error(u"Item %s value %s would break the log line", entry.tag,
                 static_cast<const char16_t*>(value));
      buffer[0] = u'\0';
      return kLogLineFailure;
    }
    const auto cost = static_cast<int64_t>(text.size()) + 1;
    // Failing here, before anything of this value is copied, together with clearing the buffer,
    // means a caller never sees a partial line.
    if (cost > budget) {
      log::Error(u"Insufficient space to create line at item %s value %s", entry.tag,
                 static_cast<const char16_t*>(value));
      buffer[0] = u'\0';
      return kLogLineFailure;
    }
    budget -= cost;
    // The first value is preceded by the tag; every later value is preceded by "|".
    if (at == 0) {
      kV4Tag.copy(buffer, kTagLength);
      at = kTagLength;
    } else {
      buffer[at++] = u'|';
    }
    at += text.copy(buffer + at, text.size());
  }
  // The final tag must still fit after all thirteen values; if it does not, the whole line is
  // dropped.
  if (budget < static_cast<int64_t>(kTagLength)) {
    log::Error(u"Insufficient space to create line final tag");
    buffer[0] = u'\0';
    return kLogLineFailure;
  }
  at += kV4Tag.copy(buffer + at, kTagLength);
  buffer[at] = u'\0';
  return 0;
}

}  // namespace

// Values are not checked for "|", CR or LF here, because a ValidRecord's values were checked when
// it was validated.
int32_t FormatLogLine(const ValidRecord& record, const WrittenDefaults& defaults, char16_t* buffer,
                      std::size_t capacity) {
  return FormatLine(record.get(), defaults, buffer, capacity, false);
}

int32_t UsageRecord::ToLogLine(char16_t* buffer, std::size_t capacity) const {
  // Checked before ReadWrittenDefaults runs, so no defaults are read for a buffer that cannot hold
  // a line.
  if (buffer == nullptr || capacity == 0) return kLogLineFailure;
  return FormatLine(*this, ReadWrittenDefaults(*this), buffer, capacity, true);
}

int32_t UsageRecord::InitFromLogLine(const char16_t* line) {
  // A null line is read as an empty one, which fails the length check with kLogLineFailure.
  return InitFromLogLine(line == nullptr ? std::u16string_view() : std::u16string_view(line));
}

int32_t UsageRecord::InitFromLogLine(std::u16string_view line) {
  // Uses fresh defaults for this one line. The overload below accepts a caller's own LineDefaults
  // instead.
  LineDefaults defaults;
  return InitFromLogLine(line, defaults);
}

namespace {

// The text cut as CopyCut cuts it into a field of `capacity` units.
std::u16string_view Cut(std::u16string_view text, std::size_t capacity) {
  // Keeps capacity minus one units, leaving room for the terminator. Example: capacity 4 and
  // "abcdef" gives "abc".
  return text.substr(0, capacity - 1);
}

// Reads one token into its value, with the configured defaults a "0" stands for.
void ReadValue(Field field, std::u16string_view v, LineDefaults& defaults, RecordValues& r,
               std::u16string& featureString) {
  switch (field) {
    case Field::ProductId:
      r.productID = ReadLong(v);
      break;
    case Field::Version:
      r.Version = Cut(v, kVersionCapacity);
      break;
    case Field::ActKey:
      // "0" stands for the configured site key, as the writer replaces it. Any other token is kept
      // as written.
      r.ActKey = Cut(v == u"0" ? std::u16string_view(defaults.SiteKey()) : v, kActKeyCapacity);
      break;
    case Field::ServerName:
      r.ServerName =
          Cut(v == u"0" ? std::u16string_view(defaults.Server()) : v, kServerNameCapacity);
      break;
    case Field::HostName:
      r.hostname = Cut(v, kHostNameCapacity);
      break;
    case Field::HostSid:
      r.hostSID = Cut(v, kHostSidCapacity);
      break;
    case Field::UserName:
      r.userName = Cut(v, kUserNameCapacity);
      break;
    case Field::UserSid:
      r.userSID = Cut(v, kUserSidCapacity);
      break;
    case Field::StartTime:
      r.startTime = ReadTimeToken(v);
      break;
    case Field::EndTime:
      r.endTime = ReadTimeToken(v);
      break;
    case Field::ProcessId:
      r.processID = static_cast<uint32_t>(ReadLong(v));
      break;
    case Field::FeatureString: {
      // Written with its "|" as ";"; kept upper-case. Converted as it is copied.
      const std::u16string_view cut = Cut(v, kFeatureStringCapacity);
      // The converted text lives in the caller's featureString, so r.FeatureString can refer to it
      // after this returns.
      featureString.resize(cut.size());
      std::transform(cut.begin(), cut.end(), featureString.begin(),
                     [](char16_t unit) { return ToUpper(unit == u';' ? u'|' : unit); });
      r.FeatureString = featureString;
      break;
    }
    case Field::ClientAttributes:
      r.ClientAttributes = Cut(v, kClientAttributesFieldCapacity);
      break;
  }
}

}  // namespace

int32_t ReadLineValues(std::u16string_view line, const char16_t* shown, LineDefaults& defaults,
                       RecordValues& values, std::u16string& featureString, bool& hasValues) {
  // The outputs are reset first, so every failure path leaves empty values and hasValues false.
  values = RecordValues{};
  hasValues = false;
  line = line.substr(0, FindUnit(line, u'\0'));
  try {
    log::Info(u"Parsing license line '%s'", shown);
    // Every line of a known generation has several tokens, so a short line or one without a "|" is
    // refused before its tags are read.
    if (line.size() <= kShortestLine || line.find(u'|') == std::u16string_view::npos) {
      log::Debug(u"bad log line '%s'", shown);
      return kLogLineFailure;
    }
    std::size_t body = 0;
    std::span<const Entry> table;
    switch (DetectGeneration(line, &body)) {
      case Generation::V4:
        log::Info(u"Found V4 log line");
        table = kV4Table;
        break;
      case Generation::V3:
        log::Info(u"Found V3 log line");
        table = kV3Table;
        break;
      case Generation::V2:
        log::Info(u"Found V2 log line");
        // V2 lines carry no server token, so the server comes from the configured defaults.
        values.ServerName = Cut(defaults.ServerName(), kServerNameCapacity);
        table = kV2Table;
        break;
      // First-generation lines hold nothing to read; they count as success without values.
      case Generation::V1:
        return 0;
      case Generation::Future:
        log::Info(u"Found future log line");
        return 0;
      case Generation::Bad:
        log::Warning(u"InitFromLogLine: Bad tags on log line");
        return kLogLineFailure;
    }
    // The text between the two tags. Example: "B4b1|x|…B4b" with body 40 gives the 34 units
    // starting at "1".
    std::u16string_view rest = line.substr(kTagLength, body - 2 * kTagLength);
    std::size_t index = 0;
    // Each pass takes the text up to the next "|". The last token has no bar after it, and index
    // counts the tokens taken.
    for (bool more = true; more; ++index) {
      const std::size_t bar = FindUnit(rest, u'|');
      more = bar != std::u16string_view::npos;
      const std::u16string_view value = rest.substr(0, bar);
      // A token beyond the table's count fails the line as soon as it is reached.
      if (index == table.size()) {
        log::Warning(u"Parsing too much log string; token (%s) in '%s'", std::u16string(value),
                     shown);
        return kLogLineFailure;
      }
      ReadValue(table[index].field, value, defaults, values, featureString);
      if (more) rest.remove_prefix(bar + 1);
    }
    // Fewer tokens than the table lists also fail the line; the message names the first one
    // missing.
    if (index < table.size()) {
      log::Warning(u"Missing token (%s) in '%s'", table[index].tag, shown);
      return kLogLineFailure;
    }
    // A key of "1" is replaced only after all tokens are read, because the replacement depends on
    // the product ID.
    if (values.ActKey == u"1") {
      values.ActKey = Cut(defaults.ProductSiteKey(values.productID), kActKeyCapacity);
      log::Debug(u"License: site key 1 replaced by the site key of product %d", values.productID);
    }
    hasValues = true;
    return 0;
  } catch (const std::bad_alloc&) {
    log::Error(u"InitFromLogLine: Could not allocate space for log line");
    return kLogLineFailure;
  }
}

int32_t UsageRecord::InitFromLogLine(std::u16string_view line, LineDefaults& defaults) {
  // The record is cleared first, so any failure, or a line with no values, leaves it empty.
  Clear();
  try {
    // A line is a terminated text: it ends at a NUL.
    const std::u16string text(line.substr(0, line.find(u'\0')));
    RecordValues values;
    std::u16string featureString;
    bool hasValues = false;
    const int32_t result =
        ReadLineValues(text, text.c_str(), defaults, values, featureString, hasValues);
    // Covers both a failure and a first-generation or later-generation line; the record stays
    // cleared.
    if (!hasValues) return result;
    productID = values.productID;
    processID = values.processID;
    startTime = values.startTime;
    endTime = values.endTime;
    CopyCut(Version, values.Version);
    CopyCut(ActKey, values.ActKey);
    CopyCut(FeatureString, values.FeatureString);
    CopyCut(ServerName, values.ServerName);
    CopyCut(userName, values.userName);
    CopyCut(userSID, values.userSID);
    CopyCut(hostname, values.hostname);
    CopyCut(hostSID, values.hostSID);
    CopyCut(ClientAttributes, values.ClientAttributes);
    // Validation runs only once every field has been set, because the reader itself checks no
    // values.
    Validate();
    return 0;
  } catch (const std::bad_alloc&) {
    log::Error(u"InitFromLogLine: Could not allocate space for log line");
    return kLogLineFailure;
  }
}

}  // namespace korvex
