// Whole decimal numbers from the texts of requests, queries and command lines: the base's reader,
// which the usage protocol's reader uses too.
#pragma once

#include "base/integer_text.h"

namespace plexon {

using korvex::ReadNumber;

}  // namespace plexon
