// Reading the built-in logger's output back: one parsed line per text line.
#pragma once

#include <regex>
#include <string>
#include <vector>

namespace korvex::test {

struct LogLine {
  long processId;
  long sequence;
  std::string stamp;  // yyyy-mm-dd hh:mm:ss.mmm
  unsigned long threadId;
  std::string severity;
  std::string text;
};

// Splits output into lines ending in `ending` and parses each; a line that does not have the
// built-in format makes the result empty and sets `error`.
inline std::vector<LogLine> ParseLogLines(const std::string& output, const std::string& ending,
                                          std::string* error) {
  static const std::regex kLine(
      R"(^( {0,4}[0-9]+): ( {0,2}[0-9]+) \[(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) ~( [0-9a-f]|[0-9a-f]{2,})\]  ([A-Za-z]+):(.*)$)");
  std::vector<LogLine> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find(ending, start);
    if (end == std::string::npos) {
      *error = "unterminated line: " + output.substr(start);
      return {};
    }
    const std::string line = output.substr(start, end - start);
    std::smatch m;
    if (!std::regex_match(line, m, kLine)) {
      *error = "malformed line: " + line;
      return {};
    }
    lines.push_back(
        {std::stol(m[1]), std::stol(m[2]), m[3], std::stoul(m[4], nullptr, 16), m[5], m[6]});
    start = end + ending.size();
  }
  return lines;
}

}  // namespace korvex::test
