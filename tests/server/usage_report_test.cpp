/*
 * Checks the usage report in its CSV, JSON and HTML forms against a store seeded with known runs,
 * then checks how report queries are read. Each render goes through RenderReport on the fixture's
 * store, so the expected rows follow from the runs SetUp adds. Records sharing a start form one
 * run up to their latest end, a run counts on the day it starts, and rows group by product,
 * feature, user and host. The last test calls ReadReportQuery with a fixed now to check the
 * default thirty-day range and the filter it yields.
 */
#include "report/usage_report.h"

#include <gtest/gtest.h>

#include "common/time_text.h"
#include "report/report_query.h"
#include "seeded_store.h"

namespace plexon {
namespace {

using test::Instant;
using test::SeededStore;
using test::SeedRun;

// Counts occurrences that may overlap, because each search resumes one character after the
// previous match.
std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
    ++count;
  return count;
}

std::string CsvLines(std::initializer_list<std::string_view> lines) {
  // The header comes first, and every line, the header included, ends in CRLF. An empty list gives
  // the header alone.
  std::string text = "product,feature,user,host,runs,records,hours,firstStart,lastEnd\r\n";
  for (const std::string_view line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

// Runs around three days: heartbeat runs of several records, runs that differ only in their
// site key or user, a run that goes past midnight and runs at the edges of the days.
class UsageReportTest : public testing::Test {
 protected:
  void SetUp() override {
    // Fields left out take SeedRun's defaults. As the expected rows show, those are product 4711,
    // feature PRO, user mara on host ws-014.
    const SeedRun runs[] = {
        {.start = "2026-12-12T08:00",
         .ends = {"2026-12-12T09:00", "2026-12-12T10:00", "2026-12-12T09:30"}},
        {.start = "2026-12-12T13:00", .ends = {"2026-12-12T13:15"}},
        {.siteKey = "SITE-2", .start = "2026-12-12T08:00", .ends = {"2026-12-12T08:30"}},
        {.featureString = "PRO|EXPORT",
         .start = "2026-12-12T23:30",
         .ends = {"2026-12-13T00:30", "2026-12-13T01:30"}},
        {.productId = 815,
         .featureString = "",
         .hostName = "ws-020",
         .userName = "ole",
         .start = "2026-12-13T23:59",
         .ends = {"2026-12-14T00:59"}},
        {.start = "2026-12-14T00:00", .ends = {"2026-12-14T00:45"}},
        {.userName = "jon", .start = "2026-12-12T08:00", .ends = {"2026-12-12T08:20"}},
    };
    for (const SeedRun& run : runs)
      seeded_.Add(run);
  }

  // Reads the fixture's store at render time, so a run a test adds after SetUp is reported too.
  ReportReply Render(std::string_view path, const ReportQuery& query) {
    return RenderReport(seeded_.store(), path, query);
  }

  SeededStore seeded_;
};

// Ole's run goes from 23:59 on the 13th to 00:59 on the 14th: 1 hour, counted on the 13th, where
// it starts.
constexpr std::string_view kOle = "815,,ole,ws-020,1,1,1,2026-12-13T23:59:00Z,2026-12-14T00:59:00Z";
// Twenty minutes is 0.3333 hours in the four decimals the report prints.
constexpr std::string_view kJon =
    "4711,PRO,jon,ws-014,1,1,0.3333,2026-12-12T08:00:00Z,2026-12-12T08:20:00Z";
// Two records of one run from 23:30 to 01:30 give 2 hours. This row differs from mara's PRO row
// only by its feature.
constexpr std::string_view kExport =
    "4711,PRO|EXPORT,mara,ws-014,1,2,2,2026-12-12T23:30:00Z,2026-12-13T01:30:00Z";

// The three records of the 08:00 run are one run up to its latest end (10:00), not three; the
// SITE-2 run with the same start is a run of its own in the same row.
TEST_F(UsageReportTest, CountsRunsAndTheirHoursInTheRangeAndProduct) {
  // Over all three days, mara's PRO row holds four runs with 6 records. They are 08:00 to 10:00 (2
  // h), 13:00 (0.25 h), SITE-2 (0.5 h) and 00:00 on the 14th (0.75 h), 3.5 hours in all. Ending on
  // the 13th drops the last run, leaving 3 runs, 5 records and 2.75 hours.
  const struct {
    ReportQuery query;
    std::string csv;
  } cases[] = {
      {{{"from", "2026-12-12"}, {"to", "2026-12-14"}},
       CsvLines({kOle, kJon,
                 "4711,PRO,mara,ws-014,4,6,3.5,2026-12-12T08:00:00Z,2026-12-14T00:45:00Z",
                 kExport})},
      // "to" is included: the run at 23:59 of the 13th is in, the one at midnight after is not.
      {{{"from", "2026-12-12"}, {"to", "2026-12-13"}},
       CsvLines({kOle, kJon,
                 "4711,PRO,mara,ws-014,3,5,2.75,2026-12-12T08:00:00Z,2026-12-12T13:15:00Z",
                 kExport})},
      // A run belongs to the day of its start, even when its records end the next day.
      {{{"from", "2026-12-13"}, {"to", "2026-12-13"}}, CsvLines({kOle})},
      {{{"from", "2026-12-12"}, {"to", "2026-12-14"}, {"product", "815"}}, CsvLines({kOle})},
      {{{"from", "2026-12-12"}, {"to", "2026-12-12"}, {"product", "4711"}},
       CsvLines({kJon, "4711,PRO,mara,ws-014,3,5,2.75,2026-12-12T08:00:00Z,2026-12-12T13:15:00Z",
                 kExport})},
      {{{"from", "2026-12-12"}, {"to", "2026-12-14"}, {"product", "999"}}, CsvLines({})},
      {{{"from", "2026-12-15"}, {"to", "2026-12-20"}}, CsvLines({})},
  };
  // Every case must give a 200 CSV reply. SCOPED_TRACE names the range of a failing case, since
  // several cases share rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query.at("from") + " .. " + c.query.at("to"));
    const ReportReply reply = Render(kReportCsvPath, c.query);
    EXPECT_EQ(reply.httpStatus, 200);
    EXPECT_EQ(reply.contentType, "text/csv; charset=utf-8");
    EXPECT_EQ(reply.body, c.csv);
  }
}

// The days list holds one entry for each day and product that has hours. The rows come in the same
// order as in the CSV.
TEST_F(UsageReportTest, JsonHasTheDailyHoursPerProductAndTheRows) {
  const ReportReply reply = Render(kReportJsonPath, {{"from", "2026-12-12"}, {"to", "2026-12-14"}});
  EXPECT_EQ(reply.httpStatus, 200);
  EXPECT_EQ(reply.contentType, "application/json");
  // 12th, product 4711: 2 + 0.25 + 0.5 (SITE-2) + 2 (past midnight) + 1/3 (jon) hours.
  EXPECT_EQ(
      reply.body,
      "{\"from\":\"2026-12-12\",\"to\":\"2026-12-14\",\"product\":null,\n\"days\":[\n"
      "{\"day\":\"2026-12-12\",\"product\":4711,\"hours\":5.0833},\n"
      "{\"day\":\"2026-12-13\",\"product\":815,\"hours\":1},\n"
      "{\"day\":\"2026-12-14\",\"product\":4711,\"hours\":0.75}],\n\"rows\":[\n"
      "{\"product\":815,\"feature\":\"\",\"user\":\"ole\",\"host\":\"ws-020\",\"runs\":1,"
      "\"records\":1,\"hours\":1,\"firstStart\":\"2026-12-13T23:59:00Z\","
      "\"lastEnd\":\"2026-12-14T00:59:00Z\"},\n"
      "{\"product\":4711,\"feature\":\"PRO\",\"user\":\"jon\",\"host\":\"ws-014\",\"runs\":1,"
      "\"records\":1,\"hours\":0.3333,\"firstStart\":\"2026-12-12T08:00:00Z\","
      "\"lastEnd\":\"2026-12-12T08:20:00Z\"},\n"
      "{\"product\":4711,\"feature\":\"PRO\",\"user\":\"mara\",\"host\":\"ws-014\",\"runs\":4,"
      "\"records\":6,\"hours\":3.5,\"firstStart\":\"2026-12-12T08:00:00Z\","
      "\"lastEnd\":\"2026-12-14T00:45:00Z\"},\n"
      "{\"product\":4711,\"feature\":\"PRO|EXPORT\",\"user\":\"mara\",\"host\":\"ws-014\","
      "\"runs\":1,\"records\":2,\"hours\":2,\"firstStart\":\"2026-12-12T23:30:00Z\","
      "\"lastEnd\":\"2026-12-13T01:30:00Z\"}]}\n");
}

TEST_F(UsageReportTest, PageShowsTheFormTheChartAndTheTable) {
  const ReportReply reply = Render(kReportPath, {{"from", "2026-12-12"}, {"to", "2026-12-14"}});
  EXPECT_EQ(reply.httpStatus, 200);
  EXPECT_EQ(reply.contentType, "text/html; charset=utf-8");
  const std::string& page = reply.body;
  // Four table rows match the four CSV rows, and three bars match the three day and product pairs
  // of the JSON days.
  EXPECT_EQ(Count(page, "<tr class=\"usage-row\">"), 4u);
  EXPECT_EQ(Count(page, "<rect class=\"bar\""), 3u);
  // Bar titles round hours to two decimals, so 5.0833 shows as 5.08. Inside the HTML attribute,
  // the CSV link's & is written as &amp;.
  for (const std::string_view part :
       {"<svg id=\"usage-chart\"", "<table id=\"usage-table\">",
        "name=\"from\" value=\"2026-12-12\"", "name=\"to\" value=\"2026-12-14\"",
        "<title>Product 4711, 2026-12-12: 5.08 h</title>",
        "<title>Product 815, 2026-12-13: 1 h</title>",
        "<title>Product 4711, 2026-12-14: 0.75 h</title>", ">Product 815</text>",
        ">Product 4711</text>", ">Metered hours</text>", ">2026-12-12</text>",
        "href=\"/usage.csv?from=2026-12-12&amp;to=2026-12-14\"", "<td class=\"number\">3.5</td>"}) {
    EXPECT_NE(page.find(part), std::string::npos) << part;
  }
  // Self-contained: nothing that loads from elsewhere or runs.
  for (const std::string_view part : {"<script", "<link", "<img", "src=", "@import"})
    EXPECT_EQ(page.find(part), std::string::npos) << part;

  // A range with no runs still renders the page, with no rows or bars, and says so.
  const ReportReply empty = Render(kReportPath, {{"from", "2026-12-20"}, {"to", "2026-12-21"}});
  EXPECT_EQ(Count(empty.body, "class=\"usage-row\""), 0u);
  EXPECT_EQ(Count(empty.body, "class=\"bar\""), 0u);
  EXPECT_NE(empty.body.find("No metered usage in this range"), std::string::npos);
}

TEST_F(UsageReportTest, EscapesWhatClientsSentInEveryFormat) {
  // Feature, host and user hold commas, quotes, a newline and markup. Product 77 keeps this run
  // alone in the query below.
  seeded_.Add({.productId = 77,
               .featureString = "a,b\"c\nd</td>",
               .hostName = "<script>alert(\"h\")</script>",
               .userName = "o'neil & \"co\"",
               .start = "2026-12-12T10:00",
               .ends = {"2026-12-12T11:00"}});
  const ReportQuery query = {{"from", "2026-12-12"}, {"to", "2026-12-12"}, {"product", "77"}};
  const struct {
    std::string_view path;
    std::vector<std::string_view> present;
    std::vector<std::string_view> absent;
  } cases[] = {
      {kReportPath,
       {"&lt;script&gt;alert(&quot;h&quot;)&lt;/script&gt;", "o&#39;neil &amp; &quot;co&quot;",
        "a,b&quot;c\nd&lt;/td&gt;"},
       {"<script", "o'neil", "\"co\"", "d</td>"}},
      {kReportCsvPath,
       {"77,\"a,b\"\"c\nd</td>\",\"o'neil & \"\"co\"\"\",\"<script>alert(\"\"h\"\")</script>\",1,"},
       {}},
      {kReportJsonPath,
       {"\"feature\":\"a,b\\\"c\\u000ad</td>\",\"user\":\"o'neil & \\\"co\\\"\","
        "\"host\":\"<script>alert(\\\"h\\\")</script>\""},
       {"\n d"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ReportReply reply = Render(c.path, query);
    // ASSERT_EQ ends the case on a wrong status instead of searching an error body for each part.
    ASSERT_EQ(reply.httpStatus, 200);
    for (const std::string_view part : c.present)
      EXPECT_NE(reply.body.find(part), std::string::npos) << part << "\n" << reply.body;
    for (const std::string_view part : c.absent)
      EXPECT_EQ(reply.body.find(part), std::string::npos) << part << "\n" << reply.body;
  }
}

TEST_F(UsageReportTest, RefusesQueriesItCannotRead) {
  // Every unreadable query must fail the same way on all three paths: status 400 and a plain-text
  // body naming the field or the rule it broke.
  const struct {
    ReportQuery query;
    std::string_view problem;
  } cases[] = {
      {{{"from", "2026-13-01"}}, "\"from\""},
      {{{"from", "2026-02-30"}}, "\"from\""},
      {{{"from", "2026-12-12T08:00"}}, "\"from\""},
      {{{"from", "12/12/2026"}}, "\"from\""},
      {{{"to", "yesterday"}}, "\"to\""},
      {{{"to", "2026-12-1"}}, "\"to\""},
      {{{"from", "2026-12-14"}, {"to", "2026-12-12"}}, "after"},
      {{{"from", "2025-01-01"}, {"to", "2026-01-02"}}, "longer than 366 days"},
      {{{"from", "2026-12-12"}, {"to", "2026-12-12"}, {"product", "abc"}}, "\"product\""},
      {{{"from", "2026-12-12"}, {"to", "2026-12-12"}, {"product", "-5"}}, "\"product\""},
      {{{"from", "2026-12-12"}, {"to", "2026-12-12"}, {"product", "12x"}}, "\"product\""},
      {{{"from", "2026-12-12"}, {"to", "2026-12-12"}, {"product", "99999999999"}}, "\"product\""},
  };
  // 2025-01-01 to 2026-01-02 is 367 days, one over the limit. 99999999999 does not fit an int32
  // product id.
  for (const auto& c : cases) {
    for (const std::string_view path : {kReportPath, kReportCsvPath, kReportJsonPath}) {
      SCOPED_TRACE(std::string(path) + " " + std::string(c.problem));
      const ReportReply reply = Render(path, c.query);
      EXPECT_EQ(reply.httpStatus, 400);
      EXPECT_EQ(reply.contentType, "text/plain; charset=utf-8");
      EXPECT_NE(reply.body.find(c.problem), std::string::npos) << reply.body;
    }
  }
  // A whole leap year is the longest range drawn.
  EXPECT_EQ(Render(kReportPath, {{"from", "2024-01-01"}, {"to", "2024-12-31"}}).httpStatus, 200);
}

// The range without dates, or with a form's empty fields: the 30 days ending today (UTC).
TEST(ReportQueryTest, TakesTheLastThirtyDaysWhenNoDatesAreGiven) {
  // One second before midnight on the 13th, so in UTC today is the 13th, and a default "to" is
  // that day.
  const int64_t now = Instant("2026-12-13T23:59:59");
  // With "to" on 2026-12-13, thirty days back inclusive starts on 2026-11-14. With "from" on
  // 2026-12-01 and the default "to" of the 13th, the range is 13 days.
  const struct {
    ReportQuery query;
    std::string firstDay;
    int64_t dayCount;
    std::optional<int32_t> productId;
  } cases[] = {
      {{}, "2026-11-14", 30, std::nullopt},
      {{{"from", ""}, {"to", ""}, {"product", ""}}, "2026-11-14", 30, std::nullopt},
      {{{"to", "2026-12-01"}, {"product", "4711"}}, "2026-11-02", 30, 4711},
      {{{"from", "2026-12-01"}}, "2026-12-01", 13, std::nullopt},
      {{{"from", "2026-12-13"}, {"to", "2026-12-13"}}, "2026-12-13", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.firstDay);
    // now is passed in, so the defaults never depend on the clock.
    const QueryReading reading = ReadReportQuery(c.query, now);
    ASSERT_TRUE(reading.range) << reading.problem;
    EXPECT_EQ(FormatDay(reading.range->firstDay), c.firstDay);
    EXPECT_EQ(reading.range->dayCount, c.dayCount);
    EXPECT_EQ(reading.range->productId, c.productId);
    // The filter's end is exclusive: firstDay plus dayCount days of 86400 seconds. One day from
    // the 13th therefore ends at the start of the 14th.
    const UsageFilter filter = reading.range->Filter();
    EXPECT_EQ(filter.from, reading.range->firstDay);
    EXPECT_EQ(filter.to, reading.range->firstDay + c.dayCount * 86400);
  }
  // A "from" after today with no "to" is after the default "to".
  EXPECT_FALSE(ReadReportQuery({{"from", "2026-12-14"}}, now).range);
}

}  // namespace
}  // namespace plexon
