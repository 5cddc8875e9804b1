// Commands on card image files that need no adapter (format-image), and the reason shown
// when the adapter named by CARDLINK_DEVICE cannot be opened.
#pragma once

#include <string>
#include <vector>

namespace memdeck::cli {

bool IsImageCommand(const std::string& command);
// Exit code as for every command: 0 on success, 1 with one line on stderr.
int RunImageCommand(const std::string& command, const std::vector<std::string>& args);

// The line a card command fails with when the adapter cannot be opened. *imageLooksFine (when
// given): the device is a card image that shows no problem now, so another program held it at
// the failed open and has let go since.
std::string AdapterOpenFailure(bool* imageLooksFine = nullptr);

}  // namespace memdeck::cli
