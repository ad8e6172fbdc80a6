/*
 * Checks how LicenseClient_GetMsgLanguage and LicenseClient_GetThreadMsgLanguage map language
 * numbers. Each listed supported number comes back unchanged, and any other value comes back as 9,
 * whole locale numbers included.
 */
#include <gtest/gtest.h>
#include <tarnell/languages.h>

#include "support/scoped_environment.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace korvex {
namespace {

TEST(MessageLanguageTest, SupportedLanguagesAreKeptAndEveryOtherNumberIsNine) {
  const struct {
    uint32_t language;
    uint32_t expected;
  } cases[] = {
      {4, 4},   {5, 5},   {7, 7},      {10, 10},    {11, 11},     {12, 12},       {16, 16},
      {17, 17}, {18, 18}, {21, 21},    {25, 25},    {29, 29},     {31748, 31748}, {9, 9},
      {8, 9},   {0, 9},   {0x0407, 9}, {0x0409, 9}, {0x10007, 9}, {0x17C04, 9},   {0xFFFFFFFF, 9},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, LicenseClient_GetMsgLanguage(c.language)) << c.language;
  }
}

TEST(MessageLanguageTest, TheThreadLocaleIsComparedWhole) {
  // German (Germany), 0x0407, is not the bare language 7.
#if defined(_WIN32)
  const LCID before = ::GetThreadLocale();
  ASSERT_TRUE(::SetThreadLocale(0x0407));
  // The thread locale is set to a whole locale number, and the expected 9 shows that the call does
  // not treat it as its bare language part. The earlier locale is put back afterwards.
  EXPECT_EQ(9u, LicenseClient_GetThreadMsgLanguage());
  ::SetThreadLocale(before);
#else
  test::ScopedEnvironment all("LC_ALL", "de_DE.UTF-8");
  EXPECT_EQ(9u, LicenseClient_GetThreadMsgLanguage());
#endif
}

}  // namespace
}  // namespace korvex
