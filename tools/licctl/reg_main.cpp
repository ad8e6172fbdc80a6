// licctl-reg: the store commands of licctl on Linux ("licctl reg ..." runs this program).
#include "base/text.h"
#include "common.h"

namespace licctl {
int RegTool(const Args& args);
}

int main(int argc, char** argv) {
  licctl::Args args;
  for (int i = 1; i < argc; ++i)
    args.push_back(korvex::Utf8ToUtf16(argv[i]));
  return licctl::RegTool(args);
}
