#include "DocumentKit/XmlDocument.h"

#include "DocumentKit/EInvoiceError.h"
#include "VelbroCore/Text.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <cstring>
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
constexpr int kMaxNesting = 1024;

std::size_t countCodePoints(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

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

XmlDocument::XmlDocument(std::string_view data) : budget_(kExpandedTextBudget + data.size()) {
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

std::string XmlDocument::rootNamespace() const {
  xmlNodePtr root = xmlDocGetRootElement(doc_.get());
  if (root == nullptr || root->ns == nullptr || root->ns->href == nullptr) return {};
  return chars(root->ns->href);
}

bool XmlDocument::appendText(const _xmlNode* first, std::string& out, std::size_t limit, int depth) const {
  // libxml2 bounds element nesting and refuses entity loops; this bound only
  // keeps the stack safe whatever the tree holds.
  if (depth > kMaxNesting) throw EInvoiceError::malformed("the document nests too deeply");
  for (const _xmlNode* child = first; child != nullptr; child = child->next) {
    std::size_t cost = 1;
    const char* text = nullptr;
    std::size_t length = 0;
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      text = chars(child->content);
      length = text != nullptr ? std::strlen(text) : 0;
      cost += length;
    }
    if (cost > budget_) throw EInvoiceError::malformed("the document's text expands beyond its limit");
    budget_ -= cost;
    if (text != nullptr) {
      if (out.size() + length > limit) return false;
      out.append(text, length);
    } else if (child->type == XML_ELEMENT_NODE) {
      if (!appendText(child->children, out, limit, depth + 1)) return false;
    } else if (child->type == XML_ENTITY_REF_NODE) {
      // The entity's parsed content hangs off its declaration; an external
      // entity is never loaded and has none.
      xmlEntityPtr entity = xmlGetDocEntity(child->doc, child->name);
      if (entity != nullptr && !appendText(entity->children, out, limit, depth + 1)) {
        return false;
      }
    }
  }
  return true;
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
    // Four bytes per character at most, and room for the white space that
    // trimming drops; a longer text is certainly too long.
    std::string content;
    const bool complete = appendText(node->children, content, 16 * kMaxValueCharacters, 0);
    std::string raw = complete ? trimWhiteSpace(std::string_view(content)) : std::string();
    if (!complete || countCodePoints(raw) > kMaxValueCharacters) {
      if (std::find(overlong_.begin(), overlong_.end(), path) == overlong_.end()) overlong_.push_back(path);
      continue;
    }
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
