// The query of a request target, read as a browser's form writes it.
#include "http/query_text.h"

#include <gtest/gtest.h>

namespace plexon {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(QueryTextTest, SplitsNamesAndValues) {
  EXPECT_EQ((Pairs{{"from", "2026-12-01"}, {"to", "2026-12-31"}}),
            ParseQuery("from=2026-12-01&to=2026-12-31"));
  EXPECT_EQ((Pairs{{"flag", ""}, {"a", "=b"}}), ParseQuery("flag&&a==b&"));
  EXPECT_EQ(Pairs{}, ParseQuery(""));
}

TEST(QueryTextTest, DecodesEscapesAndPlus) {
  EXPECT_EQ((Pairs{{"product id", "4711&co"}}), ParseQuery("product+id=4711%26co"));
  EXPECT_EQ("\xc3\xa9", DecodeQueryPart("%C3%a9"));
  // What is no escape stays as it is.
  EXPECT_EQ("100%", DecodeQueryPart("100%"));
  EXPECT_EQ("%zz%4", DecodeQueryPart("%zz%4"));
}

}  // namespace
}  // namespace plexon
