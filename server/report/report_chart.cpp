/*
 * Draws the usage chart as SVG text appended to a string: an hours scale fitted to the busiest
 * day's stacked total, a grid with day labels, one rect per day and product, and a legend.
 * AppendUsageChart numbers the products once, in ascending order. It passes that map to both the
 * bars and the legend, so a product has the same colour in each. The layout constants are viewBox
 * units, and the viewBox height grows with the number of legend rows.
 */
#include "report/report_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "common/time_text.h"

namespace plexon {

namespace {

// Bars fill x from 64 to 944. Hours run upward from y 300, which is zero, to y 16, which is the
// scale's top.
constexpr double kWidth = 960, kPlotLeft = 64, kPlotRight = 944, kPlotTop = 16, kPlotBottom = 300;
// The legend starts at y 350, below the day labels at 318 and the axis title at 338.
constexpr double kLegendTop = 350, kLegendRow = 22, kLegendItem = 140;

// ` name="value"` with the value a number of pixels.
void AppendNumber(std::string& out, const char* name, double value) {
  char text[48];
  std::snprintf(text, sizeof text, " %s=\"%.2f\"", name, value);
  out += text;
}

// The tick step of the hours axis: 1, 2 or 5 times a power of ten, about five ticks up to `top`.
double TickStep(double top) {
  // For a top of 7.3 h: rough is 1.46 and power is 1, and 2 is the first factor that reaches 1.46,
  // so the step is 2. MakeScale then rounds the top up to 8.
  const double rough = top / 5;
  const double power = std::pow(10.0, std::floor(std::log10(rough)));
  for (const double factor : {1.0, 2.0, 5.0}) {
    if (factor * power >= rough) return factor * power;
  }
  // This is reached when rough lies above five times its power of ten; for example, a rough of 6
  // gives 10.
  return 10 * power;
}

struct Scale {
  double top = 1;  // hours at the top of the plot
  double step = 0.2;
  double dayWidth = 0;

  // Y maps zero hours to the plot's bottom and `top` hours to its top. X gives the left edge of a
  // day's column.
  double Y(double hours) const { return kPlotBottom - hours / top * (kPlotBottom - kPlotTop); }
  double X(int64_t dayIndex) const { return kPlotLeft + static_cast<double>(dayIndex) * dayWidth; }
};

Scale MakeScale(const ReportRange& range, const UsageTotals& totals) {
  // A day's products are summed first, so the scale fits the highest stack rather than the largest
  // single product.
  std::map<int64_t, int64_t> perDay;
  for (const auto& [key, seconds] : totals.DaySeconds())
    perDay[key.day] += seconds;
  int64_t most = 0;
  for (const auto& [day, seconds] : perDay)
    most = std::max(most, seconds);
  Scale scale;
  // With no metered time the scale still spans one hour, so Y never divides by zero.
  const double hours = most > 0 ? static_cast<double>(most) / 3600 : 1.0;
  scale.step = TickStep(hours);
  // The epsilon stops an exact multiple from gaining a whole extra step. For 4 h, TickStep gives 1
  // and the top stays 4, not 5.
  scale.top = std::ceil(hours / scale.step - 1e-9) * scale.step;
  // dayCount is at least one for any range ReadReportQuery accepts. A 30-day range gives columns
  // 880/30 ≈ 29.3 units wide.
  scale.dayWidth = (kPlotRight - kPlotLeft) / static_cast<double>(range.dayCount);
  return scale;
}

// Only numbers, dates and fixed words go here: nothing from the database.
void AppendText(std::string& out, double x, double y, const char* anchor, std::string_view text) {
  out += "<text";
  AppendNumber(out, "x", x);
  AppendNumber(out, "y", y);
  out += " text-anchor=\"";
  out += anchor;
  out += "\">";
  out += text;
  out += "</text>\n";
}

void AppendLine(std::string& out, const char* cls, double x1, double y1, double x2, double y2) {
  out += "<line class=\"";
  out += cls;
  out += '"';
  AppendNumber(out, "x1", x1);
  AppendNumber(out, "y1", y1);
  AppendNumber(out, "x2", x2);
  AppendNumber(out, "y2", y2);
  out += "/>\n";
}

void AppendAxes(std::string& out, const ReportRange& range, const Scale& scale) {
  out += "<g class=\"axes\">\n";
  // The half-step slack lets the last tick land on `top` even though repeated additions of step
  // are inexact.
  for (double tick = 0; tick <= scale.top + scale.step / 2; tick += scale.step) {
    AppendLine(out, "grid", kPlotLeft, scale.Y(tick), kPlotRight, scale.Y(tick));
    char label[32];
    std::snprintf(label, sizeof label, "%g", tick);
    AppendText(out, kPlotLeft - 6, scale.Y(tick) + 4, "end", label);
  }
  // Day labels at least 80 pixels apart, so a year's range stays readable.
  const auto every = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(80 / scale.dayWidth)));
  // Labels sit at the middle of their column. With 366 days a column is about 2.4 units wide, so
  // `every` is ceil(80/2.4) = 34.
  for (int64_t i = 0; i < range.dayCount; i += every) {
    const double x = scale.X(i) + scale.dayWidth / 2;
    AppendLine(out, "axis", x, kPlotBottom, x, kPlotBottom + 4);
    AppendText(out, x, kPlotBottom + 18, "middle", FormatDay(range.firstDay + i * 86400));
  }
  AppendLine(out, "axis", kPlotLeft, kPlotTop, kPlotLeft, kPlotBottom);
  AppendLine(out, "axis", kPlotLeft, kPlotBottom, kPlotRight, kPlotBottom);
  AppendText(out, (kPlotLeft + kPlotRight) / 2, kPlotBottom + 38, "middle", "Day (UTC)");
  out += "<text transform=\"translate(16 ";
  out += std::to_string(static_cast<int>((kPlotTop + kPlotBottom) / 2));
  out += ") rotate(-90)\" text-anchor=\"middle\">Metered hours</text>\n";
  out += "</g>\n";
}

// One bar per day and product, the day's products stacked in product order.
void AppendBars(std::string& out, const ReportRange& range, const UsageTotals& totals,
                const Scale& scale, const std::map<int32_t, std::size_t>& colourOf) {
  out += "<g class=\"bars\">\n";
  // Columns under 4 units wide, which happens with more than 220 days, get no gap, so the bars do
  // not shrink further.
  const double gap = scale.dayWidth >= 4 ? scale.dayWidth * 0.15 : 0;
  int64_t stackDay = -1;
  double below = 0;  // hours already stacked on the day
  // DaySeconds is ordered by day and then product, so a day's entries come together and stack in
  // ascending product order. `below` restarts at zero on each new day.
  for (const auto& [key, seconds] : totals.DaySeconds()) {
    if (key.day != stackDay) below = 0;
    stackDay = key.day;
    // A zero entry draws nothing, but it still marks its day as seen for the stacking.
    if (seconds <= 0) continue;
    const double hours = static_cast<double>(seconds) / 3600;
    const std::string day = FormatDay(key.day);
    const std::string product = std::to_string(key.productId);
    out += "<rect class=\"bar\" data-product=\"";
    out += product;
    out += "\" data-day=\"";
    out += day;
    out += "\" fill=\"";
    out += ProductColour(colourOf.at(key.productId));
    out += '"';
    // key.day is a midnight, so its distance from firstDay divided by 86400 is the column index.
    AppendNumber(out, "x", scale.X((key.day - range.firstDay) / 86400) + gap / 2);
    // SVG y grows downward. The rect's top is Y of the stack's new height, and its height is the
    // difference between the two Y values.
    AppendNumber(out, "y", scale.Y(below + hours));
    AppendNumber(out, "width", scale.dayWidth - gap);
    AppendNumber(out, "height", scale.Y(below) - scale.Y(below + hours));
    out += "><title>Product ";
    out += product;
    out += ", ";
    out += day;
    out += ": ";
    out += FormatHours(seconds, 2);
    out += " h</title></rect>\n";
    below += hours;
  }
  out += "</g>\n";
}

void AppendLegend(std::string& out, const std::map<int32_t, std::size_t>& colourOf) {
  out += "<g class=\"legend\">\n";
  // 880 / 140 truncates to 6 items per row. AppendUsageChart uses the same count to size the
  // viewBox.
  const auto perRow = static_cast<std::size_t>((kPlotRight - kPlotLeft) / kLegendItem);
  // Each entry's position comes from its colour index, so the legend wraps after six products, in
  // the same order the bars use.
  for (const auto& [product, index] : colourOf) {
    const double x = kPlotLeft + static_cast<double>(index % perRow) * kLegendItem;
    const double y = kLegendTop + static_cast<double>(index / perRow) * kLegendRow;
    out += "<rect";
    AppendNumber(out, "x", x);
    AppendNumber(out, "y", y - 11);
    out += " width=\"12\" height=\"12\" fill=\"";
    out += ProductColour(index);
    out += "\"/>";
    std::string label = "Product ";
    label += std::to_string(product);
    AppendText(out, x + 18, y, "start", label);
  }
  out += "</g>\n";
}

}  // namespace

const char* ProductColour(std::size_t index) {
  // Tableau 10: hues that stay apart, also for common colour-vision deficiencies.
  static constexpr const char* kColours[] = {"#4e79a7", "#f28e2b", "#e15759", "#76b7b2", "#59a14f",
                                             "#edc948", "#b07aa1", "#ff9da7", "#9c755f", "#bab0ac"};
  // Indices past ten wrap round, so the eleventh product reuses the first colour.
  return kColours[index % std::size(kColours)];
}

void AppendUsageChart(std::string& out, const ReportRange& range, const UsageTotals& totals) {
  std::map<int32_t, std::size_t> colourOf;
  // Products() is sorted, and each new product gets the map's current size as its index. The
  // smallest id therefore gets index 0, and the indices run consecutively.
  for (const int32_t product : totals.Products())
    colourOf.emplace(product, colourOf.size());
  const auto perRow = static_cast<std::size_t>((kPlotRight - kPlotLeft) / kLegendItem);
  // The division rounds up: seven products need two rows, adding 44 units to give a height of 394.
  // With no products the height stays at 350.
  const std::size_t legendRows = (colourOf.size() + perRow - 1) / perRow;
  const double height = kLegendTop + static_cast<double>(legendRows) * kLegendRow;
  const Scale scale = MakeScale(range, totals);

  out += "<svg id=\"usage-chart\" xmlns=\"http://www.w3.org/2000/svg\" role=\"img\"";
  out += " aria-labelledby=\"usage-chart-title\" viewBox=\"0 0 ";
  out += std::to_string(static_cast<int>(kWidth));
  out += ' ';
  out += std::to_string(static_cast<int>(height));
  out += "\">\n<title id=\"usage-chart-title\">Metered hours per product per day</title>\n";
  AppendAxes(out, range, scale);
  AppendBars(out, range, totals, scale, colourOf);
  AppendLegend(out, colourOf);
  // With no products, the axes and one-hour scale are still drawn, and this note sits in the
  // middle of the plot.
  if (colourOf.empty())
    AppendText(out, (kPlotLeft + kPlotRight) / 2, (kPlotTop + kPlotBottom) / 2, "middle",
               "No metered usage in this range");
  out += "</svg>\n";
}

}  // namespace plexon
