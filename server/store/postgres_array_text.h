// Arrays in PostgreSQL's text form, for binding a whole column of rows as one parameter: every
// element quoted, so that no text (empty, "NULL", braces, commas, spaces) reads as anything else.
#pragma once

#include <string>

#include "store/sql_connection.h"

namespace plexon {

std::string PostgresArrayText(TextArray elements);
std::string PostgresArrayText(IntegerArray elements);

}  // namespace plexon
