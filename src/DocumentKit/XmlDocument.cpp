#include "DocumentKit/XmlDocument.h"

#include "DocumentKit/EInvoiceError.h"
#include "VelbroCore/Text.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <climits>
#include <mutex>

namespace velbro {

namespace {

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void ignoreError(void*, xmlErrorPtr) {}

// libxml2's globals must be set up once, before any thread parses.
void initLibxml() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    xmlSetExternalEntityLoader(refuseExternalEntity);
  });
}

// Deliberately absent: XML_PARSE_NOENT (entity substitution), DTDLOAD,
// DTDATTR, DTDVALID, XINCLUDE and HUGE.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

std::string readerMessage(xmlParserCtxtPtr parser) {
  xmlErrorPtr error = xmlCtxtGetLastError(parser);
  if (error == nullptr || error->message == nullptr) return "the document could not be read";
  std::string message = trimWhiteSpace(std::string_view(error->message));
  return message.empty() ? "the document could not be read" : message;
}

struct XmlFree {
  void operator()(xmlChar* text) const { xmlFree(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
const xmlChar* xmlChars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

}  // namespace

void XmlDocument::DocFree::operator()(_xmlDoc* doc) const { xmlFreeDoc(doc); }
void XmlDocument::ContextFree::operator()(_xmlXPathContext* context) const { xmlXPathFreeContext(context); }

XmlDocument::XmlDocument(std::string_view data) {
  initLibxml();
  if (data.size() > static_cast<std::size_t>(INT_MAX)) throw EInvoiceError::malformed("document too large");
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xmlNewParserCtxt(), xmlFreeParserCtxt);
  if (!parser) throw EInvoiceError::malformed("out of memory");
  doc_.reset(xmlCtxtReadMemory(parser.get(), data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                               kParseOptions));
  // An undeclared prefix leaves "cbc:ID" as the whole element name, so no
  // local name would match and the invoice would read as silently empty.
  if (!doc_ || !parser->wellFormed || !parser->nsWellFormed) {
    throw EInvoiceError::malformed(readerMessage(parser.get()));
  }
  context_.reset(xmlXPathNewContext(doc_.get()));
  if (!context_) throw EInvoiceError::malformed("out of memory");
  // Our queries are fixed, but a failing one must not write to stderr.
  context_->error = ignoreError;
}

XmlDocument::~XmlDocument() = default;

std::string XmlDocument::rootLocalName() const {
  xmlNodePtr root = xmlDocGetRootElement(doc_.get());
  if (root == nullptr || root->name == nullptr) return {};
  return chars(root->name);
}

std::vector<EInvoice::Value> XmlDocument::values(const std::string& query, const std::string& path) const {
  std::vector<EInvoice::Value> out;
  xmlNodePtr root = xmlDocGetRootElement(doc_.get());
  if (root == nullptr) return out;
  context_->node = root;
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
      xmlXPathEvalExpression(xmlChars(query.c_str()), context_.get()), xmlXPathFreeObject);
  if (!result || result->type != XPATH_NODESET || result->nodesetval == nullptr) return out;
  const xmlNodeSet& nodes = *result->nodesetval;
  for (int i = 0; i < nodes.nodeNr; ++i) {
    xmlNodePtr node = nodes.nodeTab[i];
    if (node == nullptr || node->type != XML_ELEMENT_NODE) continue;
    XmlText content(xmlNodeGetContent(node));
    if (!content) continue;
    std::string raw = trimWhiteSpace(std::string_view(chars(content.get())));
    if (raw.empty()) continue;
    EInvoice::Value value{std::move(raw), path, std::nullopt};
    XmlText attribute(xmlGetNoNsProp(node, xmlChars("currencyID")));
    if (!attribute) attribute.reset(xmlGetNoNsProp(node, xmlChars("schemeID")));
    if (attribute) value.attribute = chars(attribute.get());
    out.push_back(std::move(value));
  }
  return out;
}

}  // namespace velbro
