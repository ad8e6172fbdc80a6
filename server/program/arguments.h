// The command line of plexon-server's commands: positional words and "--name value" options.
#pragma once

#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plexon {

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;  // by name without the dashes
  bool help = false;

  const std::string* Option(std::string_view name) const {
    const auto found = options.find(name);
    return found == options.end() ? nullptr : &found->second;
  }
};

// Reads `words`; every option must be one of `known` and takes a value ("--name value" or
// "--name=value"), except --help. Nothing, with the reason in `error`, for anything else.
std::optional<Arguments> ParseArguments(std::span<const std::string> words,
                                        std::span<const std::string_view> known,
                                        std::string& error);
inline std::optional<Arguments> ParseArguments(std::span<const std::string> words,
                                               std::initializer_list<std::string_view> known,
                                               std::string& error) {
  return ParseArguments(words, std::span<const std::string_view>(known.begin(), known.size()),
                        error);
}

}  // namespace plexon
