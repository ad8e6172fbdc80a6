/* The Korvex metering client: include this one header to use the library. */
#ifndef TARNELL_KORVEX_H
#define TARNELL_KORVEX_H

#include "korvex_types.h"
#include "log_controls.h"
#include "settings.h"
#include "status.h"

#endif
