// Decides from a file's bytes and its name which reader handles it: a PDF
// marker near the start, an XML e-invoice, e-mail headers, and last the
// file name's extension. Detection never yields DocumentFormat::text, which
// belongs to pasted text only.
//
// A namespace of pure functions: never fails, no side effects, any thread.
#pragma once

#include "VelbroCore/DocumentText.h"

#include <string_view>

namespace velbro::DocumentDetector {

// `data` is the whole file; of `fileName` only the extension is used.
DocumentFormat detect(std::string_view data, std::string_view fileName);

}  // namespace velbro::DocumentDetector
