#include "platform/com_scope.h"

#include <objbase.h>
#include <windows.h>

namespace korvex::platform {

ComScope::ComScope() {
  const HRESULT result = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE (already initialised) is balanced too; RPC_E_CHANGED_MODE is not.
  balance_ = SUCCEEDED(result);
}

ComScope::~ComScope() {
  if (balance_) ::CoUninitialize();
}

}  // namespace korvex::platform
