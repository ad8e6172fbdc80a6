/*
 * Builds the whole HTML report page as one string: the fixed head and styles, the query form with
 * links to the same data as CSV and JSON, a summary line, the SVG chart and the table. ReportPage
 * calls the pieces in page order, and each appends to the same string. Record text reaches the
 * table only through AppendCell's markup escaping.
 */
#include "report/report_page.h"

#include "common/text_output.h"
#include "common/time_text.h"
#include "report/report_chart.h"

namespace plexon {

namespace {

// The #usage-chart rules style the SVG from AppendUsageChart through its id and its axis and grid
// classes.
constexpr const char* kHead =
    "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Usage report</title>\n<style>\n"
    "body{font:14px/1.4 system-ui,sans-serif;margin:1.5em;color:#222}\n"
    "h1{font-size:1.4em;margin:0 0 .6em}\n"
    "form{display:flex;flex-wrap:wrap;gap:1em;align-items:end;margin-bottom:1em}\n"
    "label{display:flex;flex-direction:column;font-size:.9em}\n"
    "input{font:inherit;padding:.2em .4em}\n"
    ".summary{margin:.5em 0}\n"
    "#usage-chart{width:100%;max-width:960px;height:auto;display:block;margin:1em 0}\n"
    "#usage-chart text{font-size:11px;fill:#333}\n"
    "#usage-chart .axis{stroke:#333}\n#usage-chart .grid{stroke:#ddd}\n"
    "table{border-collapse:collapse;margin-top:1em}\n"
    "th,td{border:1px solid #ccc;padding:.25em .6em;text-align:left;vertical-align:top}\n"
    "th{background:#f3f3f3}\ntd.number{text-align:right;font-variant-numeric:tabular-nums}\n"
    "td.text{word-break:break-all;max-width:24em}\n"
    "</style>\n</head>\n<body>\n<h1>Usage report</h1>\n";

// `cls` is written as given, so only fixed class names are passed in; only the cell text is
// escaped.
void AppendCell(std::string& out, const char* cls, std::string_view text) {
  out += "<td class=\"";
  out += cls;
  out += "\">";
  AppendMarkupEscaped(out, text);
  out += "</td>";
}

// The query of this page again, for the links to its data.
std::string QueryText(const ReportRange& range) {
  // The "to" value is the last day included, so these links ask for exactly the range shown.
  // "product" appears only when the page has a product filter.
  std::string query = "?from=";
  query += FormatDay(range.firstDay);
  query += "&to=";
  query += FormatDay(range.EndTime() - 86400);
  if (range.productId) {
    query += "&product=";
    query += std::to_string(*range.productId);
  }
  return query;
}

void AppendForm(std::string& out, const ReportRange& range) {
  out +=
      "<form method=\"get\" action=\"/usage\">\n<label>From <input type=\"date\" name=\"from\" "
      "value=\"";
  out += FormatDay(range.firstDay);
  out += "\"></label>\n<label>To (included) <input type=\"date\" name=\"to\" value=\"";
  // The field shows the last day included, one day before EndTime.
  out += FormatDay(range.EndTime() - 86400);
  out +=
      "\"></label>\n<label>Product <input type=\"text\" name=\"product\" inputmode=\"numeric\" "
      "pattern=\"[0-9]*\" placeholder=\"all\" value=\"";
  if (range.productId) out += std::to_string(*range.productId);
  out += "\"></label>\n<button type=\"submit\">Show</button>\n</form>\n<p>Days are UTC. Data: ";
  const std::string query = QueryText(range);
  std::string links = "<a href=\"/usage.csv";
  links += query;
  links += "\">CSV</a>, <a href=\"/usage.json";
  links += query;
  links += "\">JSON</a>";
  // The query holds only checked dates and digits, but '&' still needs its reference in HTML.
  for (const char c : links) {
    if (c == '&')
      out += "&amp;";
    else
      out += c;
  }
  out += "</p>\n";
}

void AppendSummary(std::string& out, const UsageTotals& totals) {
  // Each closed run adds to exactly one row, so these sums equal the totals over the whole range.
  int64_t runs = 0, seconds = 0;
  for (const auto& [key, row] : totals.Rows()) {
    runs += row.runs;
    seconds += row.seconds;
  }
  out += "<p class=\"summary\">";
  out += std::to_string(runs);
  // The singular is used only for exactly one run; zero reads "0 runs".
  out += runs == 1 ? " run, " : " runs, ";
  out += FormatHours(seconds, 2);
  out +=
      " metered hours. A run counts from its start to its latest end, all on the day it "
      "started.</p>\n";
}

void AppendTable(std::string& out, const UsageTotals& totals) {
  out +=
      "<table id=\"usage-table\">\n<thead><tr><th>Product</th><th>Feature</th><th>User</th>"
      "<th>Host</th><th>Runs</th><th>Records</th><th>Metered hours</th><th>First start</th>"
      "<th>Last end</th></tr></thead>\n<tbody>\n";
  for (const auto& [key, row] : totals.Rows()) {
    out += "<tr class=\"usage-row\">";
    AppendCell(out, "number", std::to_string(key.productId));
    AppendCell(out, "text", key.featureString);
    AppendCell(out, "text", key.userName);
    AppendCell(out, "text", key.hostName);
    AppendCell(out, "number", std::to_string(row.runs));
    AppendCell(out, "number", std::to_string(row.records));
    AppendCell(out, "number", FormatHours(row.seconds, 2));
    AppendCell(out, "time", FormatInstant(row.firstStart));
    AppendCell(out, "time", FormatInstant(row.lastEnd));
    out += "</tr>\n";
  }
  // An empty result keeps the table and says so in one cell spanning all nine columns.
  if (totals.Rows().empty())
    out += "<tr class=\"empty\"><td colspan=\"9\">No metered usage in this range.</td></tr>\n";
  out += "</tbody>\n</table>\n";
}

}  // namespace

std::string ReportPage(const ReportRange& range, const UsageTotals& totals) {
  std::string out = kHead;
  AppendForm(out, range);
  AppendSummary(out, totals);
  AppendUsageChart(out, range, totals);
  AppendTable(out, totals);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace plexon
