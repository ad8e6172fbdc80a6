// The administration's listing of stored records: a table for people, CSV, or JSON (an array
// with one object per record), written as the records are read.
#pragma once

#include <ostream>
#include <string_view>

#include "store/store.h"

namespace plexon {

enum class ExportFormat { Table, Csv, Json };

// Returns how many records were written. Throws StoreError.
int64_t ExportRecords(Store& store, const UsageFilter& filter, ExportFormat format,
                      std::ostream& out);

}  // namespace plexon
