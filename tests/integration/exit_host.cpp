// A host program that meters one run and ends at once, the way short-lived metered programs do:
//   exit_host <library> <usage-log directory> <desktop|client|server> <mode> <feature> [logger]
// mode: "return" from main, "exit", "unload" (unload the library, then exit) or, on Windows,
// "exitprocess". With "logger" a host logger is installed and never taken back; it is a static
// object, destroyed at exit, and any call into it after that ends the process with code 70.
// The exit code is 0 when the start returned 101, 1 when it did not, 2 for a usage error.
#include <tarnell/korvex.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

std::u16string Wide(const char* text) {
  // The arguments the tests pass are ASCII.
  return std::u16string(text, text + std::strlen(text));
}

const LC_WCHAR* W(const std::u16string& text) {
  return reinterpret_cast<const LC_WCHAR*>(text.c_str());
}

// A logger that notices being called after its destruction.
class GuardedLogger final : public NativeLogging::ILogger {
 public:
  ~GuardedLogger() { alive_.store(false); }

  bool IsSeverityEnabled(int32_t) override { return Check(), true; }
  void Message(const void*, int32_t, const LC_WCHAR*) override { Check(); }
  void Message(int32_t, const LC_WCHAR*) override { Check(); }
  void MessageFormat(const void*, int32_t, const LC_WCHAR*, ...) override { Check(); }
  void MessageFormat(int32_t, const LC_WCHAR*, ...) override { Check(); }
  void MessageFormatList(const void*, int32_t, const LC_WCHAR*, va_list) override { Check(); }
  void MessageFormatList(int32_t, const LC_WCHAR*, va_list) override { Check(); }
  void Fatal(const LC_WCHAR*) override { Check(); }
  void FatalFormat(const LC_WCHAR*, ...) override { Check(); }
  void Error(const LC_WCHAR*) override { Check(); }
  void ErrorFormat(const LC_WCHAR*, ...) override { Check(); }
  void Warning(const LC_WCHAR*) override { Check(); }
  void WarningFormat(const LC_WCHAR*, ...) override { Check(); }
  void Info(const LC_WCHAR*) override { Check(); }
  void InfoFormat(const LC_WCHAR*, ...) override { Check(); }
  void Debug(const LC_WCHAR*) override { Check(); }
  void DebugFormat(const LC_WCHAR*, ...) override { Check(); }
  void Trace(const LC_WCHAR*) override { Check(); }
  void TraceFormat(const LC_WCHAR*, ...) override { Check(); }

 private:
  void Check() {
    if (!alive_.load()) std::_Exit(70);
  }
  std::atomic<bool> alive_{true};
};

#if defined(_WIN32)
using Library = HMODULE;
Library Load(const char* path) {
  return ::LoadLibraryA(path);
}
void* Find(Library library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(library, name));
}
void Unload(Library library) {
  ::FreeLibrary(library);
}
#else
using Library = void*;
Library Load(const char* path) {
  return ::dlopen(path, RTLD_NOW);
}
void* Find(Library library, const char* name) {
  return ::dlsym(library, name);
}
void Unload(Library library) {
  ::dlclose(library);
}
#endif

template <class Function>
Function Bind(Library library, const char* name) {
  return reinterpret_cast<Function>(Find(library, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr,
                 "usage: exit_host <library> <directory> <kind> <mode> <feature> [logger]\n");
    return 2;
  }
  const std::string kind = argv[3];
  const std::string mode = argv[4];
  Library library = Load(argv[1]);
  if (!library) {
    std::fprintf(stderr, "cannot load %s\n", argv[1]);
    return 2;
  }
  const auto setDirectory = Bind<decltype(&LicenseClient_SetLicenseLogFilePath)>(
      library, "LicenseClient_SetLicenseLogFilePath");
  const auto startDesktop = Bind<decltype(&LicenseClient_StartDesktopLicense)>(
      library, "LicenseClient_StartDesktopLicense");
  const auto startClient = Bind<decltype(&LicenseClient_StartClientLicense)>(
      library, "LicenseClient_StartClientLicense");
  const auto startServer = Bind<decltype(&LicenseClient_StartServerLicense)>(
      library, "LicenseClient_StartServerLicense");
  const auto setLogger =
      Bind<decltype(&LicenseClient_SetLogger)>(library, "LicenseClient_SetLogger");
  if (!setDirectory || !startDesktop || !startClient || !startServer || !setLogger) return 2;

  if (argc > 6 && std::strcmp(argv[6], "logger") == 0) {
    static GuardedLogger logger;  // installed, never taken back
    setLogger(&logger);
  }
  setDirectory(W(Wide(argv[2])));
  const std::u16string feature = Wide(argv[5]);
  int32_t result = 0;
  if (kind == "desktop") {
    result = startDesktop(4711, W(u"8.11.7"), 30, W(feature));
  } else if (kind == "client") {
    result = startClient(4712, W(u"2.0"), 30, W(u"CLIENT9"), W(u"S-1-5-21-4-5-6"), W(u"CORP\\bob"),
                         W(u"S-1-5-21-4-5-6-1001"), W(u"SITE"), W(feature));
  } else if (kind == "server") {
    result = startServer(4713, W(u"3.1"), 30, W(u"CORP\\eve"), W(u"S-1-5-21-4-5-6-1002"), nullptr,
                         W(feature));
  } else {
    return 2;
  }
  const int code = result == LC_RUN_ACCEPTED ? 0 : 1;

  if (mode == "exit") std::exit(code);
  if (mode == "unload") {
    Unload(library);
    std::exit(code);
  }
#if defined(_WIN32)
  if (mode == "exitprocess") ::ExitProcess(static_cast<UINT>(code));
#endif
  return code;
}
