/*
 * Reads the report's query parameters into a ReportRange, or into a problem text that becomes a
 * 400 reply. A date must be ten characters long and accepted by ParseDateArgument. The range must
 * run forward and span at most kMaxReportDays. A product must be a non-negative int32. Filter
 * turns the range into the store's bounds, from the first midnight to the midnight after the last
 * day.
 */
#include "report/report_query.h"

#include "common/number_text.h"
#include "common/time_text.h"

namespace plexon {

namespace {

constexpr int64_t kDay = 86400;

std::string_view Value(const ReportQuery& query, std::string_view name) {
  const auto found = query.find(name);
  // A missing name and an empty value both give an empty view, so callers treat them the same way.
  return found == query.end() ? std::string_view() : std::string_view(found->second);
}

// A day as the form's date fields send it; the time forms ParseDateArgument also takes are not
// days.
std::optional<int64_t> ReadDay(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  return ParseDateArgument(text);
}

}  // namespace

UsageFilter ReportRange::Filter() const {
  UsageFilter filter;
  filter.from = firstDay;
  filter.to = EndTime();
  filter.productId = productId;
  return filter;
}

QueryReading ReadReportQuery(const ReportQuery& query, int64_t now) {
  const std::string_view fromText = Value(query, "from"), toText = Value(query, "to"),
                         productText = Value(query, "product");
  ReportRange range;
  int64_t lastDay = StartOfDay(now);
  if (!toText.empty()) {
    const auto to = ReadDay(toText);
    if (!to) return {std::nullopt, "\"to\" is not a date of the form YYYY-MM-DD"};
    lastDay = *to;
  }
  // The default is kDefaultReportDays days ending with lastDay, with both ends included.
  range.firstDay = lastDay - (kDefaultReportDays - 1) * kDay;
  if (!fromText.empty()) {
    const auto from = ReadDay(fromText);
    if (!from) return {std::nullopt, "\"from\" is not a date of the form YYYY-MM-DD"};
    range.firstDay = *from;
  }
  if (range.firstDay > lastDay) return {std::nullopt, "\"from\" is after \"to\""};
  // Both days are midnights, so the difference is whole days; the same "from" and "to" give one
  // day.
  range.dayCount = (lastDay - range.firstDay) / kDay + 1;
  if (range.dayCount > kMaxReportDays) {
    std::string problem = "the range is longer than ";
    problem += std::to_string(kMaxReportDays);
    problem += " days";
    return {std::nullopt, problem};
  }
  if (!productText.empty()) {
    const auto product = ReadNumber<int32_t>(productText);
    if (!product || *product < 0) return {std::nullopt, "\"product\" is not a product number"};
    range.productId = *product;
  }
  return {range, {}};
}

}  // namespace plexon
