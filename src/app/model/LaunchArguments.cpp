/*
 * Picks the existing files and folders out of the launch arguments, skipping options and the value
 * after each "--" option.
 */
#include "app/model/LaunchArguments.h"

#include "AutomationEngine/IncomingFiles.h"

#include <system_error>

namespace velbro {

std::vector<std::filesystem::path> launchFiles(std::span<const std::string> arguments) {
  std::vector<std::filesystem::path> out;
  bool afterOption = false;
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    const bool follows = afterOption;
    // An argument of a "--" option is its value, whatever it names.
    afterOption = arg.starts_with("--");
    // In "--log x.txt a.pdf", x.txt is skipped, while a single-dash option takes no value.
    if (arg.starts_with("-") || follows) continue;
    std::error_code error;
    if (std::filesystem::exists(arg, error)) out.emplace_back(IncomingFiles::absolute(arg));
  }
  return out;
}

}  // namespace velbro
