// The command line of "plexon-server serve": its options, its usage text with every option's
// default, and the front's options read from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "http/front_options.h"
#include "program/arguments.h"

namespace plexon {

// The options "serve" knows, for ParseArguments.
std::span<const std::string_view> ServeOptionNames();

// The usage text of "serve", with the defaults in force.
std::string ServeUsage();

// A value the command line gives that cannot be used.
struct BadArgument {
  std::string message;
};

// Where to listen, TLS and the front's limits. Throws BadArgument.
FrontOptions ReadFrontOptions(const Arguments& arguments);

}  // namespace plexon
