/*
 * Turns the gathered totals into downloadable data. The CSV has one line per product, feature,
 * user and host row. The JSON object holds the query's days and product, the per-day series and
 * the same rows. Both write hours with four decimals through FormatHours, and record text goes
 * through the shared CSV and JSON escapers.
 */
#include "report/report_data.h"

#include "common/text_output.h"
#include "common/time_text.h"

namespace plexon {

namespace {

// Both helpers start with a comma, so each object opens with a field written directly, and these
// follow it.
void AppendJsonText(std::string& out, const char* name, std::string_view text) {
  out += ",\"";
  out += name;
  out += "\":\"";
  AppendJsonEscaped(out, text);
  out += '"';
}

void AppendJsonNumber(std::string& out, const char* name, std::string_view number) {
  out += ",\"";
  out += name;
  out += "\":";
  out += number;
}

}  // namespace

std::string ReportCsv(const UsageTotals& totals) {
  std::string out = "product,feature,user,host,runs,records,hours,firstStart,lastEnd\r\n";
  for (const auto& [key, row] : totals.Rows()) {
    const std::string fields[] = {std::to_string(key.productId),
                                  key.featureString,
                                  key.userName,
                                  key.hostName,
                                  std::to_string(row.runs),
                                  std::to_string(row.records),
                                  FormatHours(row.seconds, kDataHourDecimals),
                                  FormatInstant(row.firstStart),
                                  FormatInstant(row.lastEnd)};
    AppendCsvLine(out, fields);
  }
  return out;
}

std::string ReportJson(const ReportRange& range, const UsageTotals& totals) {
  std::string out = "{\"from\":\"";
  out += FormatDay(range.firstDay);
  out += "\",\"to\":\"";
  // EndTime is the midnight after the last day, so one day less gives the included "to" day.
  out += FormatDay(range.EndTime() - 86400);
  out += "\",\"product\":";
  // Without a product filter this writes JSON null.
  out += range.productId ? std::to_string(*range.productId) : "null";
  out += ",\n\"days\":[";
  bool first = true;
  for (const auto& [key, seconds] : totals.DaySeconds()) {
    // A newline goes before each element and a comma before all but the first, so the array has no
    // trailing comma.
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"day\":\"";
    out += FormatDay(key.day);
    out += '"';
    AppendJsonNumber(out, "product", std::to_string(key.productId));
    // FormatHours gives text such as "1.25" or "3", which stands as a bare JSON number.
    AppendJsonNumber(out, "hours", FormatHours(seconds, kDataHourDecimals));
    out += '}';
  }
  out += "],\n\"rows\":[";
  first = true;
  for (const auto& [key, row] : totals.Rows()) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "{\"product\":";
    out += std::to_string(key.productId);
    AppendJsonText(out, "feature", key.featureString);
    AppendJsonText(out, "user", key.userName);
    AppendJsonText(out, "host", key.hostName);
    AppendJsonNumber(out, "runs", std::to_string(row.runs));
    AppendJsonNumber(out, "records", std::to_string(row.records));
    AppendJsonNumber(out, "hours", FormatHours(row.seconds, kDataHourDecimals));
    AppendJsonText(out, "firstStart", FormatInstant(row.firstStart));
    AppendJsonText(out, "lastEnd", FormatInstant(row.lastEnd));
    out += '}';
  }
  out += "]}\n";
  return out;
}

}  // namespace plexon
