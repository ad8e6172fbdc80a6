#include "util/log_directory.h"

#include "platform/folders.h"
#include "util/local_log_handler.h"
#include "util/text.h"

namespace korvex {

namespace {

char16_t g_logDirectory[kPathCapacity] = {};

}  // namespace

void SetLogDirectory(const char16_t* directory) {
  CopyCut(g_logDirectory, directory ? directory : u"");
}

// Once chosen, the directory is kept for the life of the process. Until the application-data
// chain is in place, an unset directory falls back to the temporary directory.
const char16_t* GetLogDirectory(const char16_t*) {
  if (g_logDirectory[0] == u'\0') platform::TemporaryDirectory(g_logDirectory, kPathCapacity);
  return g_logDirectory;
}

}  // namespace korvex
