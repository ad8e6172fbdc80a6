/*
 * Reads the diagnostic log's settings and applies them to the built-in logger. When the registry
 * switch QD_LMDEBUGLOGENABLED is nonzero, the file and the level mask come from the setting
 * lookup; otherwise they come from environment variables of the same names. ParseSeverityMask
 * splits the mask into pieces and turns each named severity on or off. QD_LMFORCESEND is always
 * read from the environment and only handed back to the caller. Each logger change is skipped
 * while the built-in logger is not current.
 */
#include "diagnostics/debug_settings.h"

#include <cstdint>

#include "base/integer_text.h"
#include "base/status_codes.h"
#include "base/text.h"
#include "base/wide.h"
#include "config/reg_key.h"
#include "diagnostics/built_in_logger.h"
#include "diagnostics/local_logger.h"
#include "logging/log.h"
#include "platform/environment.h"
#include "util/key_value.h"

namespace korvex {

namespace {

// The key and value buffers of a mask piece hold up to this many characters plus a terminator.
constexpr std::size_t kMaskKeyLimit = 4096;
constexpr std::size_t kEnvironmentLimit = 2047;

struct LevelName {
  const char16_t* name;
  int32_t severity;
};
// Severities run from 0 for FATAL down to -5 for TRACE, the value that "ALL" hands to SetLevel.
constexpr LevelName kLevelNames[] = {{u"FATAL", 0}, {u"ERROR", -1}, {u"WARNING", -2},
                                     {u"INFO", -3}, {u"DEBUG", -4}, {u"TRACE", -5}};

// A switch read the way the runtime's wcstol reads a number: any number but 0 sets it.
bool ReadSwitch(std::u16string_view text, IntegerBase base) {
  // Only the parsed value matters, e.g. "2" sets the switch, while "0" or text read as 0 clears
  // it.
  return ReadInteger<int32_t>(text, base).value != 0;
}

// An environment variable of 1 to 2047 characters.
bool ReadVariable(const char16_t* name, std::u16string& value) {
  // An empty variable or one over 2047 characters counts as unset, so it neither places the file
  // nor changes severities.
  return platform::GetEnvironmentText(name, value) && !value.empty() &&
         value.size() <= kEnvironmentLimit;
}

// A debug setting from the lookup, trimmed; a blank one is read once more from the base key.
std::u16string ReadDebugSetting(const char16_t* name) {
  std::u16string value;
  ReadSettingString(name, value, 0);
  TrimBlanks(value);
  // The second read goes to the base key alone, skipping the policy key.
  if (value.empty()) {
    ReadBaseString(name, value);
    TrimBlanks(value);
  }
  return value;
}

// Places the built-in logger's file, as LicenseClient_SetErrorLogPath does.
void PlaceLogFile(const std::u16string& path) {
  if (LocalLogger* logger = GetBuiltInLogger()) logger->PlaceLogFile(path.c_str());
}

}  // namespace

void ParseSeverityMask(const std::u16string& mask) {
  log::Info(u"QD_LMDEBUGLOGLEVEL = '%s'", mask);
  std::size_t start = 0;
  // The <= lets the piece after the last separator be read, e.g. "ERROR=1;WARNING=0" (17
  // characters) gives "ERROR=1", then "WARNING=0", and then start becomes 18 and the loop ends.
  while (start <= mask.size()) {
    std::size_t end = mask.find_first_of(u",;", start);
    if (end == std::u16string::npos) end = mask.size();
    const std::u16string piece = mask.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    // "ALL" sets the level to TRACE and skips the key=value split.
    if (EqualsNoCase(piece, u"ALL")) {
      if (LocalLogger* logger = GetBuiltInLogger()) logger->SetLevel(-5);
      continue;
    }
    std::u16string key(kMaskKeyLimit + 1, u'\0');
    std::u16string value(kMaskKeyLimit + 1, u'\0');
    // A piece that does not split into a key and a value is skipped without a message.
    if (SplitKeyValue(piece.c_str(), key.data(), value.data(), kMaskKeyLimit) != kOk) continue;
    const bool enabled = ReadSwitch(value.c_str(), IntegerBase::Automatic);
    // Names match without regard to case; a key that matches no level name changes nothing.
    for (const LevelName& level : kLevelNames) {
      if (EqualsNoCase(key.c_str(), level.name)) {
        if (LocalLogger* logger = GetBuiltInLogger()) logger->SetSeverity(level.severity, enabled);
      }
    }
  }
}

DebugSettings LoadDebugSettings() {
  DebugSettings settings;
  uint32_t fromRegistry = 0;
  // If the switch is missing, fails to read or is zero, both settings come from the environment.
  if (ReadSettingDword(u"QD_LMDEBUGLOGENABLED", &fromRegistry, 0) == kOk && fromRegistry != 0) {
    const std::u16string file = ReadDebugSetting(u"QD_LMDEBUGLOGFILE");
    const std::u16string level = ReadDebugSetting(u"QD_LMDEBUGLOGLEVEL");
    if (!file.empty()) {
      PlaceLogFile(file);
      log::Info(u"QD_LMDEBUGLOGFILE = '%s'", file);
    }
    if (!level.empty()) ParseSeverityMask(level);
  } else {
    std::u16string value;
    if (ReadVariable(u"QD_LMDEBUGLOGFILE", value)) {
      PlaceLogFile(value);
      log::Info(u"%s = '%s'", u"QD_LMDEBUGLOGFILE", value);
    }
    if (ReadVariable(u"QD_LMDEBUGLOGLEVEL", value)) ParseSeverityMask(value);
  }
  std::u16string force;
  // This is read on either path. forcedSend stays empty when the variable is unset, so the caller
  // can tell "not set" from "off".
  if (ReadVariable(u"QD_LMFORCESEND", force)) {
    const bool forced = ReadSwitch(force, IntegerBase::Decimal);
    settings.forcedSend = forced;
    log::Info(u"Send logs forced by config: %d", forced ? 1 : 0);
  }
  return settings;
}

}  // namespace korvex
