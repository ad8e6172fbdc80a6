// licctl reg: the store is worked on by the licctl-reg program beside this one, which links the
// library's store code itself. It replaces this process, so that program's copy of the library's
// state and the shared library's never live in one process.
#include "commands.h"

#if !defined(_WIN32)
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "base/text.h"
#endif

namespace licctl {

#if defined(_WIN32)

int RegCommand(const Args&) {
  PrintError(u"licctl: on Windows the registry is worked on with reg.exe\n");
  return 2;
}

#else

int RegCommand(const Args& args) {
  char self[PATH_MAX + 1];
  const ssize_t length = ::readlink("/proc/self/exe", self, PATH_MAX);
  if (length <= 0) {
    PrintError(u"licctl: cannot find licctl-reg: this program's own path is unknown\n");
    return 1;
  }
  std::string program(self, static_cast<std::size_t>(length));
  program.erase(program.find_last_of('/') + 1);
  program += "licctl-reg";

  std::vector<std::string> texts{program};
  for (const std::u16string& arg : args)
    texts.push_back(korvex::Utf16ToUtf8(arg));
  std::vector<char*> argv;
  for (std::string& text : texts)
    argv.push_back(text.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  PrintError(u"licctl: cannot start " + korvex::Utf8ToUtf16(program) + u"\n");
  return 1;
}

#endif

}  // namespace licctl
