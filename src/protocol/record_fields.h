// The fields of a usage record and of its usage list: their names on the wire, in the order a
// request writes them, and their capacities. A capacity counts UTF-16 units with the terminator,
// as the library's fixed fields do: a longer value is cut to capacity - 1 where a record is made.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace korvex {

inline constexpr std::size_t kVersionCapacity = 64;
inline constexpr std::size_t kActKeyCapacity = 64;
inline constexpr std::size_t kFeatureStringCapacity = 1024;
inline constexpr std::size_t kServerNameCapacity = 256;
inline constexpr std::size_t kUserNameCapacity = 128;
inline constexpr std::size_t kUserSidCapacity = 256;
inline constexpr std::size_t kHostNameCapacity = 128;
inline constexpr std::size_t kHostSidCapacity = 256;
inline constexpr std::size_t kClientAttributesFieldCapacity = 1024;
// The sending host's country: ISO 3166 letters; room for a longer name a platform may give.
inline constexpr std::size_t kCountryCapacity = 16;

namespace protocol {

enum class Field {
  // the usage list
  ListVersion,
  ProductId,
  SiteKey,
  ComposedAt,
  RecordCount,
  Country,
  FeatureString,
  // one record
  Version,
  HostName,
  HostSid,
  UserName,
  UserSid,
  ClientAttributes,
  StartTime,
  EndTime,
  RecordId,
};

struct FieldSpec {
  Field field;
  std::string_view name;
  // UTF-16 units with the terminator: a reader refuses a longer value. 0 where the field's form
  // bounds it (numbers, times, identities).
  std::size_t capacity;
};

// In the order a request writes them.
inline constexpr std::array<FieldSpec, 7> kListFields = {{
    {Field::ListVersion, "lVer", 0},
    {Field::ProductId, "pID", 0},
    {Field::SiteKey, "aKey", kActKeyCapacity},
    {Field::ComposedAt, "cTime", 0},
    {Field::RecordCount, "gDel", 0},
    {Field::Country, "country", kCountryCapacity},
    {Field::FeatureString, "fStr", kFeatureStringCapacity},
}};

inline constexpr std::array<FieldSpec, 9> kRecordFields = {{
    {Field::Version, "Ver", kVersionCapacity},
    {Field::HostName, "hID", kHostNameCapacity},
    {Field::HostSid, "cSID", kHostSidCapacity},
    {Field::UserName, "uID", kUserNameCapacity},
    {Field::UserSid, "uSID", kUserSidCapacity},
    {Field::ClientAttributes, "cAttrs", kClientAttributesFieldCapacity},
    {Field::StartTime, "sTime", 0},
    {Field::EndTime, "eTime", 0},
    {Field::RecordId, "rID", 0},
}};

constexpr const FieldSpec& Spec(Field field) {
  for (const FieldSpec& spec : kListFields) {
    if (spec.field == field) return spec;
  }
  for (const FieldSpec& spec : kRecordFields) {
    if (spec.field == field) return spec;
  }
  return kRecordFields.back();  // unreachable: every field is in a table
}

constexpr std::string_view NameOf(Field field) {
  return Spec(field).name;
}

}  // namespace protocol
}  // namespace korvex
