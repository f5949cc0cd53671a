// Identifiers of documents and flows: random (version 4) UUIDs in their
// 36-character upper-case text form, e.g. "3F2504E0-4F89-41D3-9A0C-0305E82C3301".
// Safe from any thread.
#pragma once

#include <string>

namespace velbro {

std::string newUUID();

}  // namespace velbro
