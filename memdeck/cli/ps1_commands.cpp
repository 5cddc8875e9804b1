// Placeholder until the PS1 card library lands: PS1 cards are refused with a clear line.
#include "memdeck/cli/ps1_commands.h"

#include <iostream>

namespace memdeck::cli {

int RunPs1Command(CliHost&, const std::string& command, const std::vector<std::string>&) {
  std::cerr << "memdeck-cli: " << command << ": PS1 cards are not supported by this build\n";
  return 1;
}

int FormatPs1Image(const std::string&) {
  std::cerr << "memdeck-cli: format-image: PS1 images are not supported by this build\n";
  return 1;
}

}  // namespace memdeck::cli
