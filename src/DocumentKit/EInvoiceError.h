// The failures of reading an e-invoice: bytes that are not well-formed XML,
// and XML that is not a UBL or CII e-invoice.
//
// what() is the error's printed form, which the document loader puts into
// its warning: "notAnEInvoice", or "malformed(\"…\")" with the XML reader's
// message escaped as in a C string literal.
#pragma once

#include <stdexcept>
#include <string>

namespace velbro {

class EInvoiceError : public std::runtime_error {
 public:
  enum class Kind { malformed, notAnEInvoice };

  static EInvoiceError malformed(const std::string& message) { return EInvoiceError(Kind::malformed, message); }
  static EInvoiceError notAnEInvoice() { return EInvoiceError(Kind::notAnEInvoice, {}); }

  Kind kind() const { return kind_; }
  // The XML reader's description for malformed; empty for notAnEInvoice.
  const std::string& message() const { return message_; }

  friend bool operator==(const EInvoiceError& a, const EInvoiceError& b) {
    return a.kind_ == b.kind_ && a.message_ == b.message_;
  }

 private:
  EInvoiceError(Kind kind, std::string message)
      : std::runtime_error(printed(kind, message)), kind_(kind), message_(std::move(message)) {}

  static std::string printed(Kind kind, const std::string& message);

  Kind kind_;
  std::string message_;
};

}  // namespace velbro
