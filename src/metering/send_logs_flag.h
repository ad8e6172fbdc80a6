// The library-wide request to start the log transmitter: set by configuration (forced sending),
// by the usage-log size and by the delivery date; read when a product run completes.
#pragma once

namespace korvex {

bool SendLogsRequested();
void SetSendLogsRequested(bool requested);

}  // namespace korvex
