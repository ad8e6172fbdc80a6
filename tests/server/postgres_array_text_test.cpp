// PostgreSQL's array text form as the store binds a batch's columns: every element quoted, quotes
// and backslashes escaped, nothing else touched. (The store's tests send such arrays to a real
// server when PLEXON_TEST_POSTGRES is set.)
#include "store/postgres_array_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <string_view>
#include <vector>

namespace plexon {
namespace {

TEST(PostgresArrayTextTest, QuotesEveryTextAndEscapesQuotesAndBackslashes) {
  const std::vector<std::string_view> texts = {
      "plain", "", "NULL", "a,b", "{x}", "say \"hi\"", "back\\slash", " spaced ", "Grüße"};
  EXPECT_EQ(PostgresArrayText(TextArray(texts)),
            "{\"plain\",\"\",\"NULL\",\"a,b\",\"{x}\",\"say \\\"hi\\\"\",\"back\\\\slash\","
            "\" spaced \",\"Grüße\"}");
  EXPECT_EQ(PostgresArrayText(TextArray()), "{}");
}

TEST(PostgresArrayTextTest, WritesIntegersInDecimal) {
  const std::vector<int64_t> numbers = {0, -5, INT64_MAX, INT64_MIN};
  EXPECT_EQ(PostgresArrayText(IntegerArray(numbers)),
            "{0,-5,9223372036854775807,-9223372036854775808}");
  EXPECT_EQ(PostgresArrayText(IntegerArray()), "{}");
}

}  // namespace
}  // namespace plexon
