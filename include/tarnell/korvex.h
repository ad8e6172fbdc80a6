/* The Korvex metering client: include this one header to use the library. */
#ifndef TARNELL_KORVEX_H
#define TARNELL_KORVEX_H

#include "client_attributes.h"
#include "host_info.h"
#include "korvex_types.h"
#include "languages.h"
#include "log_controls.h"
#include "lookups.h"
#include "product_runs.h"
#include "settings.h"
#include "status.h"
#include "usage_log.h"

#endif
