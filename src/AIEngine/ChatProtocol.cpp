/*
 * Builds the chat-completions request for one document chunk and reads the server's reply back
 * into field values or a GenerationError. The ten Property entries in kProperties drive both
 * directions. answerSchema turns them into the JSON schema that requestBody sends, both inside the
 * system message and as a strict response_format. readAnswer then looks up the same names in the
 * model's JSON content. A non-200 reply is classified by failureOf, which checks the status first
 * and then searches the server's error text for keywords; modelIDs reads the model list the
 * availability probe uses.
 */
#include "AIEngine/ChatProtocol.h"

#include <array>
#include <utility>

namespace velbro {
namespace {

using OrderedJson = nlohmann::ordered_json;
using Json = nlohmann::json;

// One answer field: the key it fills, the JSON property name the model must use, and the
// description placed in the schema.
struct Property {
  FieldKey field;
  const char* name;
  const char* description;
};

// Shown to the model in the schema; wording matters to its answers.
constexpr std::array<Property, 10> kProperties = {{
    {FieldKey::vendorName, "vendorName", "Seller or issuer company name exactly as printed. Not the customer."},
    {FieldKey::documentNumber, "documentNumber",
     "Invoice, order, receipt or credit note number of THIS document, exactly as printed."},
    {FieldKey::issueDate, "issueDate", "Issue date or order date of this document, exactly as printed."},
    {FieldKey::dueDate, "dueDate", "Payment due date, exactly as printed."},
    {FieldKey::subtotal, "subtotal", "Subtotal before tax, exactly as printed including any currency symbol."},
    {FieldKey::taxAmount, "taxAmount", "Tax / VAT / KDV amount, exactly as printed including any currency symbol."},
    {FieldKey::totalAmount, "totalAmount",
     "Final total of this document including tax, exactly as printed with currency symbol. Not a subtotal, "
     "previous balance, payment or change."},
    {FieldKey::currency, "currency", "ISO 4217 code of the document currency, e.g. USD, EUR, GBP, TRY."},
    {FieldKey::iban, "iban", "Seller IBAN exactly as printed."},
    {FieldKey::taxID, "taxID", "Seller tax ID / VAT ID / Vergi No exactly as printed. Not the customer's."},
}};

// Lowers only A to Z, byte by byte, so multi-byte UTF-8 sequences pass through unchanged and the
// keyword checks need only ASCII spellings.
std::string lowerASCII(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

bool has(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

// The server's error text, lower-cased: message, type and code together.
std::string errorText(const std::string& body) {
  // Parsed without exceptions; a body that is not JSON is matched as raw text, cut to its first
  // 2000 bytes.
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return lowerASCII(body.substr(0, 2000));
  std::string text;
  // Only string values are collected, each followed by a space so neighbouring words do not run
  // together.
  const auto add = [&](const Json& value) {
    if (value.is_string()) text += value.get<std::string>() + " ";
  };
  if (json.is_object() && json.contains("error")) {
    const Json& error = json["error"];
    // The error member may be a plain string or an object; add() takes the string form and ignores
    // an object, whose message, type and code are collected next.
    add(error);
    if (error.is_object()) {
      for (const char* key : {"message", "type", "code"}) {
        if (error.contains(key)) add(error[key]);
      }
    }
  }
  return lowerASCII(text);
}

// The status decides first, so a 429, 503 or 404 is never reclassified by its text. Example:
// status 400 with the message "request exceeds the available context size" contains "context" and
// "exceed", so it gives exceededContextWindowSize, which the extractor answers by halving its
// budget.
GenerationError failureOf(long status, const std::string& body) {
  if (status == 429) return GenerationError::rateLimited;
  // 503: the server is still loading the model; 404: the model is not there.
  if (status == 503 || status == 404) return GenerationError::assetsUnavailable;
  const std::string text = errorText(body);
  if (status == 413 || (has(text, "context") && (has(text, "exceed") || has(text, "too long") ||
                                                 has(text, "maximum") || has(text, "length")))) {
    return GenerationError::exceededContextWindowSize;
  }
  // Tested after the context check, so a message that names both the context and the schema counts
  // as a context overflow.
  if (has(text, "response_format") || has(text, "json_schema") || has(text, "grammar") || has(text, "schema")) {
    return GenerationError::unsupportedGuide;
  }
  return GenerationError::other;
}

// An Answer with the error set and no values.
ChatProtocol::Answer failed(GenerationError error) { return {error, {}}; }

}  // namespace

// The snake_case codes end up in the extraction output's errors; the final return covers a value
// outside the listed enumerators.
std::string_view describe(GenerationError error) {
  switch (error) {
    case GenerationError::exceededContextWindowSize: return "exceeded_context_window_size";
    case GenerationError::assetsUnavailable: return "assets_unavailable";
    case GenerationError::guardrailViolation: return "guardrail_violation";
    case GenerationError::unsupportedGuide: return "unsupported_guide";
    case GenerationError::unsupportedLanguageOrLocale: return "unsupported_language_or_locale";
    case GenerationError::decodingFailure: return "decoding_failure";
    case GenerationError::rateLimited: return "rate_limited";
    case GenerationError::concurrentRequests: return "concurrent_requests";
    case GenerationError::refusal: return "refusal";
    case GenerationError::other: return "generation_error";
  }
  return "generation_error";
}

namespace ChatProtocol {

// Linear search over the ten entries; a key not in the table gives an empty view.
std::string_view propertyName(FieldKey field) {
  for (const Property& p : kProperties) {
    if (p.field == field) return p.name;
  }
  return {};
}

// Built once, on first use, as a function-local static. Each property allows string or null and is
// listed in required, so the model must emit every key and writes null for a field it did not
// find.
const OrderedJson& answerSchema() {
  static const OrderedJson schema = [] {
    OrderedJson properties = OrderedJson::object();
    OrderedJson required = OrderedJson::array();
    for (const Property& p : kProperties) {
      properties[p.name] = {{"type", {"string", "null"}}, {"description", p.description}};
      required.push_back(p.name);
    }
    return OrderedJson{{"type", "object"},
                       {"properties", std::move(properties)},
                       {"required", std::move(required)},
                       {"additionalProperties", false}};
  }();
  return schema;
}

std::string requestBody(std::string_view model, std::string_view promptText) {
  // Also built once: the instructions followed by the schema text, so a server that ignores
  // response_format still sees the schema in the prompt.
  static const std::string system = std::string(kInstructions) +
                                    "\n\nAnswer with one JSON object that follows this JSON schema:\n" +
                                    answerSchema().dump();
  // The user message carries the text from prompt(); response_format repeats answerSchema, with
  // strict set, under the name ExtractedDocumentFields.
  const OrderedJson body = {
      {"model", model},
      {"messages",
       {{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", promptText}}}},
      {"stream", false},
      // Greedy decoding: the same document gives the same answer.
      {"temperature", 0},
      {"top_k", 1},
      {"seed", 0},
      {"response_format",
       {{"type", "json_schema"},
        {"json_schema", {{"name", "ExtractedDocumentFields"}, {"strict", true}, {"schema", answerSchema()}}}}},
  };
  // Invalid UTF-8 in document text must not make dump() throw.
  return body.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string prompt(std::string_view chunkText, std::size_t index, std::size_t count) {
  std::string text = "Extract the requested fields from the business document text below.\nDocument text";
  // Example: index 0 of count 3 gives "Document text (part 1 of 3):", while a single chunk (count
  // 1) gets no marker. The <<< and >>> lines fence the document text off from the instruction.
  if (count >= 2) text += " (part " + std::to_string(index + 1) + " of " + std::to_string(count) + ")";
  text += ":\n<<<\n";
  text += chunkText;
  text += "\n>>>";
  return text;
}

// The checks follow the reply's nesting: status, envelope JSON, choices[0], finish_reason,
// message.refusal, then message.content, which is itself a JSON string and is parsed a second
// time.
Answer readAnswer(const HttpResponse& response) {
  if (response.status != 200) return failed(failureOf(response.status, response.body));
  const Json json = Json::parse(response.body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return failed(GenerationError::decodingFailure);
  const auto choices = json.find("choices");
  if (choices == json.end() || !choices->is_array() || choices->empty() || !(*choices)[0].is_object()) {
    return failed(GenerationError::decodingFailure);
  }
  const Json& choice = (*choices)[0];
  const auto finish = choice.find("finish_reason");
  // A content_filter finish wins over any content the message carries.
  if (finish != choice.end() && *finish == "content_filter") return failed(GenerationError::guardrailViolation);
  const auto message = choice.find("message");
  if (message == choice.end() || !message->is_object()) return failed(GenerationError::decodingFailure);
  const auto refusal = message->find("refusal");
  // Only a non-empty refusal string ends the answer; an empty string or a null is passed over.
  if (refusal != message->end() && refusal->is_string() && !refusal->get<std::string>().empty()) {
    return failed(GenerationError::refusal);
  }
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return failed(GenerationError::decodingFailure);
  const Json fields = Json::parse(content->get<std::string>(), nullptr, false);
  if (fields.is_discarded() || !fields.is_object()) return failed(GenerationError::decodingFailure);
  Answer answer;
  // Walked in table order, and only the table's names are read, so extra keys in the model's
  // object are ignored.
  for (const Property& p : kProperties) {
    const auto value = fields.find(p.name);
    if (value == fields.end() || value->is_null()) continue;
    // Reading stops at the first property that is not a text.
    if (!value->is_string()) return failed(GenerationError::decodingFailure);
    // The text is kept as the model wrote it; blank, "null" and "n/a" values are filtered later by
    // the extractor.
    answer.values.emplace(p.field, value->get<std::string>());
  }
  return answer;
}

// Entries that are not objects or that lack a string id are skipped, so a valid list can give an
// empty vector, which is distinct from no value.
std::optional<std::vector<std::string>> modelIDs(std::string_view body) {
  const Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  const auto data = json.find("data");
  if (data == json.end() || !data->is_array()) return std::nullopt;
  std::vector<std::string> ids;
  for (const Json& entry : *data) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    if (id != entry.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

}  // namespace ChatProtocol
}  // namespace velbro
