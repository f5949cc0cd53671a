// An XML document read from memory in the safe form used for every
// document that comes from outside: no network, no DTD loading, no entity
// substitution, no XInclude, and a process-wide external-entity loader that
// refuses every URI, so no external DTD, entity or file is ever fetched.
// libxml2's default size limits apply (huge-document mode stays off).
//
// Each instance owns its libxml2 document. One instance is used by one
// thread at a time; any number of instances may live on different threads.
#pragma once

#include "DocumentKit/EInvoice.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlXPathContext;

namespace velbro {

class XmlDocument {
 public:
  // Throws EInvoiceError::malformed with the reader's message when the
  // bytes are not well-formed XML.
  explicit XmlDocument(std::string_view data);
  ~XmlDocument();
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Local name of the root element; empty when there is none.
  std::string rootLocalName() const;

  // Evaluates an XPath query from the root element. Every matching element,
  // in document order, gives its string value trimmed of white space (empty
  // ones are skipped), its currencyID attribute (else schemeID) and the given
  // path. A query that cannot be evaluated gives nothing.
  std::vector<EInvoice::Value> values(const std::string& query, const std::string& path) const;

 private:
  struct DocFree {
    void operator()(_xmlDoc* doc) const;
  };
  struct ContextFree {
    void operator()(_xmlXPathContext* context) const;
  };

  std::unique_ptr<_xmlDoc, DocFree> doc_;
  std::unique_ptr<_xmlXPathContext, ContextFree> context_;
};

}  // namespace velbro
