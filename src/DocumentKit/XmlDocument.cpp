#include "DocumentKit/XmlDocument.h"

#include "DocumentKit/EInvoiceError.h"
#include "VelbroCore/SharedLibrary.h"
#include "VelbroCore/Text.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace velbro {

namespace {

xmlParserInputPtr refuseExternalEntity(const char*, const char*, xmlParserCtxtPtr) { return nullptr; }

void ignoreError(void*, xmlErrorPtr) {}

// The part of libxml2 read here, looked up when the first XML document is
// parsed: every process start would otherwise pay for loading it, though
// only e-invoices need it.
struct Libxml {
  explicit Libxml(const SharedLibrary& library)
      : initParser(library.function<decltype(xmlInitParser)>("xmlInitParser")),
        setExternalEntityLoader(library.function<decltype(xmlSetExternalEntityLoader)>("xmlSetExternalEntityLoader")),
        newParserCtxt(library.function<decltype(xmlNewParserCtxt)>("xmlNewParserCtxt")),
        freeParserCtxt(library.function<decltype(xmlFreeParserCtxt)>("xmlFreeParserCtxt")),
        ctxtReadMemory(library.function<decltype(xmlCtxtReadMemory)>("xmlCtxtReadMemory")),
        ctxtGetLastError(library.function<decltype(xmlCtxtGetLastError)>("xmlCtxtGetLastError")),
        freeDoc(library.function<decltype(xmlFreeDoc)>("xmlFreeDoc")),
        docGetRootElement(library.function<decltype(xmlDocGetRootElement)>("xmlDocGetRootElement")),
        getDocEntity(library.function<decltype(xmlGetDocEntity)>("xmlGetDocEntity")),
        getNoNsProp(library.function<decltype(xmlGetNoNsProp)>("xmlGetNoNsProp")),
        // A variable holding libxml2's deallocator, not a function.
        free(library.function<xmlFreeFunc>("xmlFree")),
        xpathNewContext(library.function<decltype(xmlXPathNewContext)>("xmlXPathNewContext")),
        xpathFreeContext(library.function<decltype(xmlXPathFreeContext)>("xmlXPathFreeContext")),
        xpathEvalExpression(library.function<decltype(xmlXPathEvalExpression)>("xmlXPathEvalExpression")),
        xpathFreeObject(library.function<decltype(xmlXPathFreeObject)>("xmlXPathFreeObject")) {
    // libxml2's globals must be set up once, before any thread parses.
    initParser();
    setExternalEntityLoader(refuseExternalEntity);
  }

  decltype(xmlInitParser)* initParser;
  decltype(xmlSetExternalEntityLoader)* setExternalEntityLoader;
  decltype(xmlNewParserCtxt)* newParserCtxt;
  decltype(xmlFreeParserCtxt)* freeParserCtxt;
  decltype(xmlCtxtReadMemory)* ctxtReadMemory;
  decltype(xmlCtxtGetLastError)* ctxtGetLastError;
  decltype(xmlFreeDoc)* freeDoc;
  decltype(xmlDocGetRootElement)* docGetRootElement;
  decltype(xmlGetDocEntity)* getDocEntity;
  decltype(xmlGetNoNsProp)* getNoNsProp;
  xmlFreeFunc* free;
  decltype(xmlXPathNewContext)* xpathNewContext;
  decltype(xmlXPathFreeContext)* xpathFreeContext;
  decltype(xmlXPathEvalExpression)* xpathEvalExpression;
  decltype(xmlXPathFreeObject)* xpathFreeObject;
};

// Loaded once; a failed load is tried again by the next document.
const Libxml& libxml() {
  try {
    static const Libxml library(SharedLibrary::open("libxml2.so.2", "libxml2"));
    return library;
  } catch (const SharedLibraryError& e) {
    throw EInvoiceError::malformed(std::string("XML support could not be loaded: ") + e.what());
  }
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
  xmlErrorPtr error = libxml().ctxtGetLastError(parser);
  if (error == nullptr || error->message == nullptr) return "the document could not be read";
  std::string message = trimWhiteSpace(std::string_view(error->message));
  return message.empty() ? "the document could not be read" : message;
}

struct XmlFree {
  void operator()(xmlChar* text) const { (*libxml().free)(text); }
};
using XmlText = std::unique_ptr<xmlChar, XmlFree>;

const char* chars(const xmlChar* text) { return reinterpret_cast<const char*>(text); }
const xmlChar* xmlChars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

}  // namespace

void XmlDocument::DocFree::operator()(_xmlDoc* doc) const { libxml().freeDoc(doc); }
void XmlDocument::ContextFree::operator()(_xmlXPathContext* context) const { libxml().xpathFreeContext(context); }

XmlDocument::XmlDocument(std::string_view data) : budget_(kExpandedTextBudget + data.size()) {
  const Libxml& xml = libxml();
  if (data.size() > static_cast<std::size_t>(INT_MAX)) throw EInvoiceError::malformed("document too large");
  std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> parser(xml.newParserCtxt(), xml.freeParserCtxt);
  if (!parser) throw EInvoiceError::malformed("out of memory");
  doc_.reset(xml.ctxtReadMemory(parser.get(), data.data(), static_cast<int>(data.size()), nullptr, nullptr,
                                kParseOptions));
  // An undeclared prefix leaves "cbc:ID" as the whole element name, so no
  // local name would match and the invoice would read as silently empty.
  if (!doc_ || !parser->wellFormed || !parser->nsWellFormed) {
    throw EInvoiceError::malformed(readerMessage(parser.get()));
  }
  context_.reset(xml.xpathNewContext(doc_.get()));
  if (!context_) throw EInvoiceError::malformed("out of memory");
  // Our queries are fixed, but a failing one must not write to stderr.
  context_->error = ignoreError;
}

XmlDocument::~XmlDocument() = default;

std::string XmlDocument::rootLocalName() const {
  xmlNodePtr root = libxml().docGetRootElement(doc_.get());
  if (root == nullptr || root->name == nullptr) return {};
  return chars(root->name);
}

std::string XmlDocument::rootNamespace() const {
  xmlNodePtr root = libxml().docGetRootElement(doc_.get());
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
      xmlEntityPtr entity = libxml().getDocEntity(child->doc, child->name);
      if (entity != nullptr && !appendText(entity->children, out, limit, depth + 1)) {
        return false;
      }
    }
  }
  return true;
}

std::vector<EInvoice::Value> XmlDocument::values(const std::string& query, const std::string& path) const {
  std::vector<EInvoice::Value> out;
  const Libxml& xml = libxml();
  xmlNodePtr root = xml.docGetRootElement(doc_.get());
  if (root == nullptr) return out;
  context_->node = root;
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> result(
      xml.xpathEvalExpression(xmlChars(query.c_str()), context_.get()), xml.xpathFreeObject);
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
    XmlText attribute(xml.getNoNsProp(node, xmlChars("currencyID")));
    if (!attribute) attribute.reset(xml.getNoNsProp(node, xmlChars("schemeID")));
    if (attribute) value.attribute = chars(attribute.get());
    out.push_back(std::move(value));
  }
  return out;
}

}  // namespace velbro
