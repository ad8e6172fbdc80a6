// A host of an installed Korvex: it prints what two exports answer, so that the packaging tests
// see the installed headers, the library and the log transmitter working together.
#include <tarnell/korvex.h>

#include <cstdio>

int main() {
  // A fresh configuration store records no version for the product.
  LC_WCHAR version[64];
  std::printf("GetVersion %d\n",
              static_cast<int>(LicenseClient_GetVersion(version, 64, 4711, nullptr)));
  // The host is neither beside the transmitter nor beside the library: the library has to find
  // the transmitter of its own installation.
  const int32_t started = LicenseClient_SendLogs(1);
  int32_t exitCode = -1;
  const int32_t known = LicenseClient_GetTransmitterExitCode(&exitCode);
  std::printf("SendLogs %d\n", static_cast<int>(started));
  std::printf("TransmitterExit %d %d\n", static_cast<int>(known), static_cast<int>(exitCode));
  return 0;
}
