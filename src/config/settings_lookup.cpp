// The setting lookup: the policy key when its switch is set, then the base key (current user,
// then machine). A product id other than 0 looks in the product's key below each first.
#include <string>

#include "base/checked_format.h"
#include "base/status_codes.h"
#include "config/reg_key.h"
#include "logging/log.h"

namespace korvex {

namespace {

constexpr uint32_t kPolicyTextCapacity = 2048;

// The policy key's copy of the key at `subkey`, if the policy switch is on.
bool OpenPolicy(const std::u16string& subkey, RegKey& policy) {
  DualReadRegKey policySwitch(kPolicyKey);
  uint32_t enabled = 0;
  if (policySwitch.GetDword(&enabled, u"PLEXONServer") != kOk || enabled == 0) return false;
  policy.AssignFrom(policySwitch);
  if (!subkey.empty()) policy.Append(subkey.c_str());
  return true;
}

int32_t LookupString(const char16_t* name, std::u16string& value, const std::u16string& subkey) {
  RegKey policy;
  if (OpenPolicy(subkey, policy)) {
    char16_t text[kPolicyTextCapacity] = {};
    if (policy.GetString(text, kPolicyTextCapacity, name) == kOk && text[0] != u'\0') {
      value = text;
      return kOk;
    }
  }
  DualReadRegKey base(kBaseKey);
  if (!subkey.empty()) base.Append(subkey.c_str());
  return base.GetString(name, value);
}

int32_t LookupDword(const char16_t* name, uint32_t* value, const std::u16string& subkey) {
  RegKey policy;
  if (OpenPolicy(subkey, policy) && policy.GetDword(value, name) == kOk) return kOk;
  DualReadRegKey base(kBaseKey);
  if (!subkey.empty()) base.Append(subkey.c_str());
  return base.GetDword(value, name);
}

}  // namespace

namespace {

std::u16string ApplicationsSubkey(int32_t product) {
  char16_t subkey[32];
  FormatTo(subkey, std::size(subkey), u"Applications\\%d", product);
  return subkey;
}

}  // namespace

std::u16string ProductSubkey(int32_t product) {
  return product == 0 ? std::u16string() : ApplicationsSubkey(product);
}

std::u16string ProductKeyPath(int32_t product) {
  return std::u16string(kBaseKey) + u"\\" + ApplicationsSubkey(product);
}

namespace {

// A lookup that met a failing store (a lock held past the busy timeout, a damaged store) fails,
// logged, rather than answering "missing" or with the value of a key further down the order.
int32_t Checked(const StoreFailureWatch& watch, const char16_t* name, int32_t status) {
  if (!watch.Failed()) return status;
  log::Error(u"Unable to read setting '%s': the configuration store failed", name);
  return kFailure;
}

}  // namespace

int32_t ReadSettingString(const char16_t* name, std::u16string& value, int32_t product) {
  const StoreFailureWatch watch;
  if (product != 0) {
    std::u16string own;
    const int32_t status = LookupString(name, own, ProductSubkey(product));
    if (watch.Failed()) return Checked(watch, name, status);
    if (status == kOk && !own.empty()) {
      value = own;
      return kOk;
    }
  }
  const int32_t status = LookupString(name, value, {});
  return Checked(watch, name, status);
}

int32_t ReadSettingDword(const char16_t* name, uint32_t* value, int32_t product) {
  const StoreFailureWatch watch;
  if (product != 0) {
    const int32_t status = LookupDword(name, value, ProductSubkey(product));
    if (watch.Failed()) return Checked(watch, name, status);
    if (status == kOk) return kOk;
  }
  const int32_t status = LookupDword(name, value, {});
  return Checked(watch, name, status);
}

namespace {

template <class Write>
int32_t WriteSetting(const char16_t* name, bool onlyIfUnset, int32_t product, Write write) {
  RegKey key(kBaseKey, false);
  const std::u16string subkey = ProductSubkey(product);
  if (!subkey.empty()) key.Append(subkey.c_str());
  if (onlyIfUnset && key.ValueExists(name)) {
    log::Trace(u"%s already set", name);
    return kOk;
  }
  return write(key);
}

}  // namespace

int32_t WriteSettingString(const char16_t* name, const char16_t* text, bool onlyIfUnset,
                           int32_t product) {
  return WriteSetting(name, onlyIfUnset, product,
                      [&](RegKey& key) { return key.SetString(name, text); });
}

int32_t WriteSettingDword(const char16_t* name, uint32_t value, bool onlyIfUnset, int32_t product) {
  return WriteSetting(name, onlyIfUnset, product,
                      [&](RegKey& key) { return key.SetDword(name, value); });
}

int32_t ReadBaseString(const char16_t* name, std::u16string& value) {
  DualReadRegKey base(kBaseKey);
  return base.GetString(name, value);
}

}  // namespace korvex
