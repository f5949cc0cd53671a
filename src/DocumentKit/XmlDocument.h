// An XML document read from memory in the safe form used for every
// document that comes from outside: no network, no DTD loading, no entity
// substitution, no XInclude, and a process-wide external-entity loader that
// refuses every URI, so no external DTD, entity or file is ever fetched.
// libxml2's default size limits apply (huge-document mode stays off).
//
// Internal entities are kept as references, but reading a value expands
// them: a kilobyte entity referenced ten thousand times is ten megabytes of
// text from a few kilobytes of file. So a value longer than
// kMaxValueCharacters is no value (its path is listed in overlongPaths()),
// and all values read from one document expand to at most
// kExpandedTextBudget plus the document's size, beyond which values()
// throws EInvoiceError::malformed.
//
// Each instance owns its libxml2 document. One instance is used by one
// thread at a time; any number of instances may live on different threads.
#pragma once

#include "DocumentKit/EInvoice.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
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

  static constexpr std::size_t kMaxValueCharacters = 1000;
  static constexpr std::size_t kExpandedTextBudget = std::size_t{1} << 20;

  // Local name of the root element; empty when there is none.
  std::string rootLocalName() const;
  // Namespace name of the root element; empty when it has none.
  std::string rootNamespace() const;

  // Evaluates an XPath query from the root element. Every matching element,
  // in document order, gives its string value trimmed of white space (empty
  // ones are skipped), its currencyID attribute (else schemeID) and the given
  // path. A query that cannot be evaluated gives nothing.
  // Values longer than kMaxValueCharacters are skipped like empty ones.
  std::vector<EInvoice::Value> values(const std::string& query, const std::string& path) const;

  // The paths of the values skipped as too long, each once, in the order met.
  const std::vector<std::string>& overlongPaths() const { return overlong_; }

 private:
  // Appends the text of the nodes from `first` on (and of their descendants
  // and entities) to out, which grows no further than its limit; false when
  // the text went past it. Pays for every node and byte from budget_.
  bool appendText(const _xmlNode* first, std::string& out, std::size_t limit, int depth) const;

  struct DocFree {
    void operator()(_xmlDoc* doc) const;
  };
  struct ContextFree {
    void operator()(_xmlXPathContext* context) const;
  };

  std::unique_ptr<_xmlDoc, DocFree> doc_;
  std::unique_ptr<_xmlXPathContext, ContextFree> context_;
  mutable std::size_t budget_ = 0;
  mutable std::vector<std::string> overlong_;
};

}  // namespace velbro
