// The shadow copy after a delivery: it backs up what is not yet delivered, so the lines a
// delivered spool held leave it. The shadow copy is claimed like the usage log (appenders go on
// in a fresh one), what it still has to back up is written aside, and that goes back into the
// fresh shadow copy. Each step leaves files from which the next run finishes the work.
#pragma once

#include <string>

#include "directory_files.h"
#include "usage_request.h"

namespace logrelay {

// Removes the lines whose identity keys are in `delivered` (sorted) from the shadow copy, after
// spool `id` was delivered. Lines that hold no record leave it too: they were never sendable.
bool TrimShadow(const DirectoryFiles& files, const std::u16string& id,
                const IdentityKeys& delivered, const Sleep& sleep);

// Finishes what an interrupted run left: kept lines go back into the shadow copy, and a claimed
// shadow copy whose spool is gone goes back whole.
bool RestoreShadow(const DirectoryFiles& files, const Sleep& sleep);

}  // namespace logrelay
