#include "metering/log_directory.h"

#include <tarnell/host_info.h>

#include <mutex>
#include <string>
#include <string_view>

#include "base/text.h"
#include "base/wide.h"
#include "config/reg_key.h"
#include "logging/log.h"
#include "metering/log_directory_testing.h"
#include "platform/file.h"
#include "platform/folders.h"
#include "platform/services.h"
#include "util/local_log_handler.h"
#include "util/path.h"

namespace korvex {

namespace {

using platform::LogFolder;

// A folder with the directories below it and a file name is composed in a buffer of this size.
constexpr std::size_t kWorkCapacity = 1024;
constexpr uint32_t kUserNameCapacity = 520;
// Characters a user name may not bring into a directory name; each becomes "_".
constexpr std::u16string_view kReservedInNames = u"\\/:*?<>|\"\t\n&=,.";

std::mutex g_lock;
char16_t g_logDirectory[kPathCapacity] = {};

using WorkBuffer = char16_t[kWorkCapacity];

bool ObtainFolder(LogFolder folder, WorkBuffer& work) {
  std::u16string path;
  return platform::CurrentServices().logFolder(folder, path) && CopyCut(work, path);
}

// Appends a separator (unless the path ends with one) and the name, and creates that directory.
// A path that does not fit the buffer is never created in its cut form.
bool AppendDirectory(WorkBuffer& work, std::u16string_view name) {
  const char16_t separator[] = {platform::kPathSeparator, u'\0'};
  const bool whole =
      (EndsWithSeparator(work) || AppendCut(work, separator)) && AppendCut(work, name);
  uint32_t error = 0;
  if (!whole || platform::MakeDirectory(work, &error) == platform::DirectoryCreation::Failed) {
    log::Error(u"Unable to create dir %s", static_cast<const char16_t*>(work));
    return false;
  }
  return true;
}

// Makes the folder ready for the usage log: "Tarnell" and "Licensing" below it, a new file can
// be created there, and the existing log file of that name can be written. On success the path
// ends with a separator.
bool PrepareFolder(WorkBuffer& work, const char16_t* fileName) {
  const std::u16string licensing = std::u16string(u"Licensing") + platform::kPathSeparator;
  if (!AppendDirectory(work, u"Tarnell") || !AppendDirectory(work, licensing)) return false;

  const std::u16string probe = std::u16string(work) + u"test";
  uint32_t error = 0;
  if (probe.size() >= kWorkCapacity || !platform::CreateProbeFile(probe.c_str(), &error)) {
    log::Error(u"Unable to create test file %s", probe);
    return false;
  }
  platform::RemoveFile(probe.c_str());

  if (fileName && *fileName) {
    const std::u16string existing = std::u16string(work) + fileName;
    if (!CanWriteExistingFile(existing.c_str())) return false;
  }
  return true;
}

// The short user name with every character that is reserved in directory names replaced.
std::u16string SafeUserName() {
  std::u16string name;
  if (const auto& source = platform::CurrentServices().hostFacts.shortUserName) {
    name = source();
  } else {
    LC_WCHAR buffer[kUserNameCapacity] = {};
    name = FromPublic(
        Tarnell::PlexonServer::Client::HostInfo::GetShortUserName(buffer, kUserNameCapacity));
  }
  for (char16_t& c : name) {
    if (kReservedInNames.find(c) != std::u16string_view::npos) c = u'_';
  }
  return name;
}

// The last link of the chain: the account's own directory below the prepared temporary
// directory, or below the last-resort directory.
std::u16string UserTemporaryDirectory(const char16_t* fileName) {
  WorkBuffer work;
  if (!ObtainFolder(LogFolder::Temporary, work)) {
    log::Error(u"No temp directory found");
    CopyCut(work, platform::kLastResortDirectory);
  } else if (!PrepareFolder(work, fileName)) {
    CopyCut(work, platform::kLastResortDirectory);
  }
  std::u16string path = JoinPath(work, SafeUserName());
  uint32_t error = 0;
  switch (platform::MakePrivateDirectory(path.c_str(), &error)) {
    case platform::DirectoryCreation::Created:
    case platform::DirectoryCreation::AlreadyExists:
      return path;
    case platform::DirectoryCreation::Failed:
      // Used all the same: files that cannot be opened there are reported where they are used.
      log::Error(u"Unable to create dir %s", path);
      return path;
    case platform::DirectoryCreation::NotOwned:
      break;
  }
  // Another account holds the name, in a place every account may write to. Its directory would
  // let that account read the usage log or redirect the writes, so a new private directory
  // takes its place.
  log::Error(u"Unable to create dir %s", path);
  log::Error(u"Directory %s is not this account's own; using a new private directory", path);
  path += u".XXXXXX";
  std::u16string unique = path;
  if (!platform::MakeUniquePrivateDirectory(unique.data(), &error)) {
    log::Error(u"Unable to create dir %s", path);
    return path;
  }
  return unique;
}

std::u16string ChooseLogDirectory(const char16_t* fileName) {
  WorkBuffer work;
  if (RegKey::UseLocalMachine()) {
    if (!ObtainFolder(LogFolder::CommonAppData, work)) {
      log::Info(u"Could not open common appdata");
    } else if (PrepareFolder(work, fileName)) {
      return work;
    }
  }
  if (!ObtainFolder(LogFolder::LocalAppData, work)) {
    log::Info(u"Could not open user appdata");
  } else if (PrepareFolder(work, fileName)) {
    return work;
  }
  return UserTemporaryDirectory(fileName);
}

}  // namespace

void SetLogDirectory(const char16_t* directory) {
  std::lock_guard<std::mutex> guard(g_lock);
  CopyCut(g_logDirectory, directory ? directory : u"");
}

std::u16string GetLogDirectory(const char16_t* fileName) {
  // Concurrent first calls wait for the one that chooses.
  std::lock_guard<std::mutex> guard(g_lock);
  if (g_logDirectory[0] != u'\0') return g_logDirectory;
  const std::u16string chosen = ChooseLogDirectory(fileName);
  log::Info(u"found log dir '%s'", chosen);
  if (chosen.size() + 1 > kPathCapacity) log::Error(u"Log path name is too long '%s'", chosen);
  CopyCut(g_logDirectory, chosen);
  return g_logDirectory;
}

bool CanWriteExistingFile(const char16_t* path) {
  if (!platform::QueryFileAttributes(path).exists) {
    log::Info(u"Not checking perms on non-existant file %s", path);
    return true;
  }
  const platform::WriteAccess access = platform::CheckWriteAccess(path);
  switch (access.failure) {
    case platform::WriteAccessFailure::OpenProcessToken:
      log::Info(u"Could not open process token (GLE: %d)", access.error);
      return true;
    case platform::WriteAccessFailure::DuplicateToken:
      log::Info(u"Could not dup token (GLE: %d)", access.error);
      return true;
    case platform::WriteAccessFailure::SecurityDescriptorSize:
      log::Info(u"log file %s could not get secdesc size (GLE: %d)", path, access.error);
      return true;
    case platform::WriteAccessFailure::SecurityDescriptor:
      log::Info(u"log file %s could not get secdesc (GLE: %d)", path, access.error);
      return false;
    case platform::WriteAccessFailure::CheckCall:
      log::Info(u"Access check failed for log file %s (GLE: %d)", path, access.error);
      break;
    case platform::WriteAccessFailure::None:
      break;
  }
  log::Info(u"Checked file access (%d) to %s", access.granted ? 1 : 0, path);
  return access.granted;
}

namespace testing {

void ResetLogDirectory() {
  SetLogDirectory(nullptr);
}

}  // namespace testing

}  // namespace korvex
