// The file arguments of a launch: every argument after the program that
// does not begin with "-", does not follow an argument beginning with "--",
// and names an existing file or folder, made absolute against the working
// folder of this launch.
//
// Pure apart from the existence test; any thread.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace velbro {

std::vector<std::filesystem::path> launchFiles(std::span<const std::string> arguments);

}  // namespace velbro
