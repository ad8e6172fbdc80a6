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

// start, runs, version, send-logs: product runs, the recent runs read back from the usage log,
// the version a product's last run recorded, the log transmitter.
int StartCommand(const Args& args);
int RunsCommand(const Args& args);
int VersionCommand(const Args& args);
int SendLogsCommand(const Args& args);

// kill: signals the event that ends the heartbeat thread of Desktop runs.
int KillCommand(const Args& args);

// reg: the configuration store on Linux, handed to the licctl-reg program beside this one.
int RegCommand(const Args& args);

// url, server-setting: the lookups of the configured server (result code and value).
int UrlCommand(const Args& args);
int ServerSettingCommand(const Args& args);

}  // namespace licctl
