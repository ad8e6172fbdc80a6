#include "base/checked_format.h"

namespace korvex {

// Never called at run time: a format check that fails reaches it only during compilation.
void FormatDoesNotMatchItsArguments() {}

}  // namespace korvex
