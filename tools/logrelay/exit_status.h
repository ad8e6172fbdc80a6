// How a run of the log transmitter ended: its exit code, and the words for it that people read
// (its own usage text and "licctl send-logs --wait").
#pragma once

namespace logrelay {

enum class ExitStatus : int {
  Delivered = 0,       // everything delivered, or nothing to deliver
  LocalFiles = 1,      // a usage-log directory or file could not be read, claimed or cleaned up
  BadArguments = 2,    // the command line could not be read
  Unreachable = 3,     // the server could not be reached or stayed busy; the logs wait
  Refused = 4,         // the server refused a request; the logs wait
  AlreadyRunning = 5,  // another transmitter is delivering a directory of this run
};

constexpr const char16_t* Describe(int code) {
  switch (code) {
    case 0:
      return u"delivered (or nothing to deliver)";
    case 1:
      return u"usage-log files could not be read or cleaned up";
    case 2:
      return u"bad arguments";
    case 3:
      return u"server unreachable; the logs wait for the next run";
    case 4:
      return u"server refused the logs; they wait for the next run";
    case 5:
      return u"another transmitter is running";
    default:
      return u"ended abnormally";
  }
}

}  // namespace logrelay
