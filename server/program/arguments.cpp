/*
 * Splits command words into positional words, named options and a help flag, failing on the first
 * unknown option or option without a value.
 */
#include "program/arguments.h"

#include <algorithm>

namespace plexon {

std::optional<Arguments> ParseArguments(std::span<const std::string> words,
                                        std::span<const std::string_view> known,
                                        std::string& error) {
  Arguments arguments;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--help" || word == "-h") {
      arguments.help = true;
      continue;
    }
    // Anything under three characters or not starting with "--", such as "-x" or a bare "--", is
    // positional.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) {
      arguments.positional.push_back(word);
      continue;
    }
    std::string name = word.substr(2);
    std::optional<std::string> value;
    if (const auto equals = name.find('='); equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    if (std::find(known.begin(), known.end(), name) == known.end()) {
      error = "unknown option --" + name;
      return std::nullopt;
    }
    if (!value) {
      if (i + 1 >= words.size()) {
        error = "--" + name + " needs a value";
        return std::nullopt;
      }
      // The next word is taken as the value even when it starts with "--".
      value = words[++i];
    }
    // A repeated option keeps its last value.
    arguments.options[name] = *value;
  }
  return arguments;
}

}  // namespace plexon
