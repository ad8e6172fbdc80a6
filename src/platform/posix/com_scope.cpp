/*
 * ComScope gets an empty constructor and destructor here, so creating one does nothing.
 */
#include "platform/com_scope.h"

namespace korvex::platform {

ComScope::ComScope() = default;
ComScope::~ComScope() = default;

}  // namespace korvex::platform
