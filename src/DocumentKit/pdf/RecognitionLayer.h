// The module's reading of what a page's text layer is drawn as: a scanner's
// recognition lies invisible over the page's picture (a searchable PDF).
#pragma once

#include <string_view>
#include <vector>

namespace velbro::pdfmodule {

std::vector<int> recognitionLayerPages(std::string_view pdf);

}  // namespace velbro::pdfmodule
