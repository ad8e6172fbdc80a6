// The host's window that the proxy-credential dialog is shown over; none until a host sets it.
#pragma once

namespace korvex {

void* ParentWindow();
void SetParentWindow(void* window);

}  // namespace korvex
