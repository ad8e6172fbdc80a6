// The command groups of licctl; each returns the process's exit code (0 done, 1 failed, 2 usage).
#pragma once

#include "common.h"

namespace licctl {

int Usage();

// log: places the diagnostic log and writes a message at each severity.
int LogCommand(const Args& args);

// settings, set-server, set-ssl, set-proxy: the connection settings through the exports.
int SettingsCommand(const Args& args);
int SetServerCommand(const Args& args);
int SetSslCommand(const Args& args);
int SetProxyCommand(const Args& args);

// host, attributes, log-dir: host facts, the client-attributes string, the usage-log directory.
int HostCommand(const Args& args);
int AttributesCommand(const Args& args);
int LogDirectoryCommand(const Args& args);

// reg: the configuration store on Linux, handed to the licctl-reg program beside this one.
int RegCommand(const Args& args);

}  // namespace licctl
