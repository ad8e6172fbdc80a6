// The project's version as the diagnostic log's banner writes it: two digits a part
// (1.2.3.4 as 01.02.03.04), from the generated header rather than a copy of the numbers.
#pragma once

#include <cstdio>
#include <string>

#include "base/project_version.h"

namespace korvex::test {

inline std::string BannerVersion() {
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d.%02d", kProjectVersionMajor,
                kProjectVersionMinor, kProjectVersionPatch, kProjectVersionTweak);
  return text;
}

}  // namespace korvex::test
