// A valid usage record of one host and user, for the usage-log tests.
#pragma once

#include <cstdint>

#include "base/text.h"
#include "metering/usage_record.h"

namespace korvex::test {

inline UsageRecord SampleRecord(int32_t product, const char16_t* feature, int64_t start,
                                int64_t end) {
  UsageRecord r;
  r.SetIdentity(u"PC1.example", u"S-1-5-21-1-2-3", u"PC1\\anna", u"S-1-5-21-1-2-3-1001");
  r.productID = product;
  CopyCut(r.Version, u"8.11.7");
  CopyCut(r.ActKey, u"SITE-42");
  CopyCut(r.ServerName, u"licensing.example");
  r.SetFeatureString(feature);
  CopyCut(r.ClientAttributes, u"osver=10.0.0.0;arch=1;locale=1033");
  r.processID = 4242;
  r.startTime = start;
  r.endTime = end;
  r.Validate();
  return r;
}

}  // namespace korvex::test
