// The one e-invoice a loaded document adopts: the parsed invoice, the id of
// the structured section made from it, and where each field's line lies in
// that section's text (UTF-16 code units).
#pragma once

#include "DocumentKit/EInvoice.h"

#include <map>
#include <string>

namespace velbro {

struct EInvoiceSource {
  EInvoice invoice;
  std::string sectionID;
  std::map<FieldKey, TextRange> ranges;
};

}  // namespace velbro
