/*
 * Builds the error's printed form: "notAnEInvoice", or malformed("…") holding the message with
 * quotes, backslashes, newlines, carriage returns and tabs escaped.
 */
#include "DocumentKit/EInvoiceError.h"

namespace velbro {

std::string EInvoiceError::printed(Kind kind, const std::string& message) {
  if (kind == Kind::notAnEInvoice) return "notAnEInvoice";
  std::string out = "malformed(\"";
  for (char c : message) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += "\")";
  return out;
}

}  // namespace velbro
