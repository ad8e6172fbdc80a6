// plexon-server's exit codes, as the README lists them.
#pragma once

namespace plexon {

enum ExitCode : int {
  kExitOk = 0,
  kExitFailed = 1,        // the database, the listening socket or the certificate failed
  kExitBadArguments = 2,  // the command line could not be read
  kExitNotFound = 3,      // an administration command found nothing to remove
};

}  // namespace plexon
