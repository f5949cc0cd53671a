/*
 * Turns a library entry and its extraction result into what the review views show: status and
 * method words, counts, the open-first field order, the summary, method line and row hints, the
 * field detail's actions, edit seed and rows, the selection rules and the banner texts. Most
 * functions read a field's effective status through LibraryViews, so a user correction outranks
 * what extraction found. A field is "open" when it requires attention and has no correction. The
 * functions keep no state between calls and can be called in any order.
 */
#include "app/review/ReviewLogic.h"

#include "ExtractionEngine/TemplateRegistry.h"
#include "app/model/Display.h"
#include "app/model/LibraryViews.h"

#include <algorithm>

namespace velbro::ReviewLogic {
namespace {

// A corrected field is never open, even while its extraction still flags it.
bool isOpen(const LibraryEntry& entry, const FieldResult& f) {
  return f.requiresAttention() && !entry.corrections.contains(f.field);
}

// The separator is added only once out holds text, so {"a","b"} with " · " gives "a · b"; an empty
// first part also drops the separator before the second.
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
  std::string out;
  for (const auto& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

}  // namespace

std::string methodName(ExtractionMethod m) {
  switch (m) {
    case ExtractionMethod::template_: return "Template";
    case ExtractionMethod::rules: return "Rules";
    case ExtractionMethod::foundationModels: return "On-device AI";
    case ExtractionMethod::eInvoice: return "E-invoice data";
  }
  // Reached only for a value outside the listed enumerators, which yields an empty string.
  return {};
}

std::string statusWord(Status status) {
  switch (status) {
    case Status::verified: return "Verified";
    case Status::needsReview: return "Needs Review";
    case Status::corrected: return "Confirmed";
    case Status::missing: return "Missing";
  }
  return {};
}

// Slot i holds the status of kAllFieldKeys[i], so the order matches the field order.
std::array<Status, 10> effectiveStatuses(const LibraryEntry& entry) {
  std::array<Status, 10> out{};
  for (std::size_t i = 0; i < kAllFieldKeys.size(); ++i) out[i] = LibraryViews::effective(entry, kAllFieldKeys[i]).status;
  return out;
}

int count(Status status, const std::array<Status, 10>& statuses) {
  return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

// Two passes keep each group in the result's order; the second pass compares field keys so that no
// open field appears twice.
std::vector<FieldResult> inspectorOrder(const LibraryEntry& entry, const DocumentResult& result) {
  std::vector<FieldResult> open, rest;
  for (const FieldResult& f : result.fields) {
    if (isOpen(entry, f)) open.push_back(f);
  }
  for (const FieldResult& f : result.fields) {
    const bool inOpen = std::any_of(open.begin(), open.end(), [&](const FieldResult& o) { return o.field == f.field; });
    if (!inOpen) rest.push_back(f);
  }
  open.insert(open.end(), rest.begin(), rest.end());
  return open;
}

// The checks run in order: no result means processing, and any field still to review outranks the
// ready count. With no review left, 7 verified, 1 confirmed and 2 missing give "8 fields ready".
Summary summary(const LibraryEntry& entry) {
  if (!entry.result) return {Summary::Kind::processing, "Processing"};
  if (const int n = LibraryViews::reviewCount(entry); n > 0) {
    return {Summary::Kind::toReview, std::to_string(n) + " to review"};
  }
  const auto statuses = effectiveStatuses(entry);
  const int ready = count(Status::verified, statuses) + count(Status::corrected, statuses);
  return {Summary::Kind::ready, std::to_string(ready) + " fields ready"};
}

// User templates are searched before built-in ones, so an id present in both is shown as "Your
// template". An id found in neither falls back to generic text, and without an id the drift flag
// picks between the two rules texts.
std::string methodLine(const DocumentResult& result, const std::vector<TemplateDefinition>& userTemplates) {
  if (!result.templateID) return result.templateDrift ? "Known vendor, new layout · rules" : "Rules";
  for (const auto& t : userTemplates) {
    if (t.id == *result.templateID) return "Your template · " + t.vendorName;
  }
  for (const auto& t : TemplateRegistry::builtInTemplates()) {
    if (t.id == *result.templateID) return "Template · " + t.vendorName;
  }
  return "Recognized template";
}

// Only the first review reason is shown; a missing field's hint depends on whether its key is a
// core field.
std::optional<std::string> rowHint(const FieldResult& field, Status effective) {
  switch (effective) {
    case Status::needsReview:
      if (field.reviewReasons.empty()) return "Confirm this value against the source";
      return std::string(explanation(field.reviewReasons.front()));
    case Status::missing: return isCore(field.field) ? "Required value missing" : "Not present · optional";
    case Status::verified:
    case Status::corrected: return std::nullopt;
  }
  return std::nullopt;
}

OpenActions openActions(const FieldResult& field) {
  OpenActions a;
  // Accept reads the extraction's own status rather than the effective one, and needs a value to
  // accept.
  a.accept = field.status == FieldStatus::needsReview && field.value.has_value();
  a.otherValues = !field.alternatives.empty();
  a.editTitle = field.value ? "Edit…" : "Enter Value…";
  return a;
}

// Text and IBAN values start from their display form, other kinds from the stored text; a field
// with no value gives an empty draft.
std::string seededDraft(const FieldResult& field, const std::string& localeName) {
  if (!field.value) return {};
  const FieldKind kind = kindOf(field.field);
  if (kind == FieldKind::text || kind == FieldKind::iban) return Display::value(*field.value, field.field, localeName);
  return *field.value;
}

std::vector<std::pair<std::string, std::string>> detailRows(const LibraryEntry& entry, const FieldResult& field) {
  std::vector<std::pair<std::string, std::string>> rows;
  const FieldKey key = field.field;
  rows.emplace_back("Status", statusWord(LibraryViews::effective(entry, key).status));
  // A corrected field also shows what extraction first found, and where the saved value came from
  // when its evidence was kept.
  if (entry.corrections.contains(key)) {
    rows.emplace_back("Original extraction", field.value.value_or("Missing"));
    if (const auto saved = entry.correctionEvidence.find(key); saved != entry.correctionEvidence.end()) {
      rows.emplace_back("Confirmation", "Saved by you from the source: “" + saved->second.sourceText + "” · " +
                                            place(saved->second.section, saved->second.page) + ".");
    } else {
      rows.emplace_back("Confirmation",
                        "Saved by you. Original extraction evidence is shown below; it may differ from your correction.");
    }
  }
  if (const auto& e = field.evidence) {
    rows.emplace_back("Source", "“" + e->sourceText + "”");
    std::vector<std::string> parts{place(e->section, e->page)};
    if (e->label) parts.push_back("label “" + *e->label + "”");
    rows.emplace_back("Location", joined(parts, " · "));
  } else {
    rows.emplace_back("Source", "Evidence unavailable. Check the original before confirming a value.");
  }
  if (field.method) {
    std::string m = methodName(*field.method);
    // A template id without a version is shown as "v0".
    if (field.templateID) m += " · " + *field.templateID + " v" + std::to_string(field.templateVersion.value_or(0));
    rows.emplace_back("Method", m);
  }
  if (!field.reviewReasons.empty()) {
    std::vector<std::string> why;
    for (ReviewReason r : field.reviewReasons) why.emplace_back(explanation(r));
    rows.emplace_back("Why review", joined(why, "\n"));
  }
  if (!field.validation.passed.empty()) rows.emplace_back("Checks passed", checkNames(field.validation.passed));
  if (!field.validation.failed.empty()) rows.emplace_back("Checks failed", checkNames(field.validation.failed));
  if (!field.alternatives.empty()) rows.emplace_back("Other values", joined(field.alternatives, ", "));
  return rows;
}

// A pending selection wins even before a result exists; the total is the fallback.
FieldKey firstSelection(const LibraryEntry& entry, std::optional<FieldKey> pending) {
  if (pending) return *pending;
  if (entry.result) {
    if (const auto open = LibraryViews::openField(entry)) return *open;
  }
  return FieldKey::totalAmount;
}

// Moves on only when the selected field is corrected but its extraction still requires attention,
// that is, the user just settled it. The answer is then the next open field, which may be none.
std::optional<FieldKey> followSelection(const LibraryEntry& entry, std::optional<FieldKey> selected) {
  if (!selected || !entry.corrections.contains(*selected) || !entry.result) return std::nullopt;
  if (!(*entry.result)[*selected].requiresAttention()) return std::nullopt;
  return LibraryViews::openField(entry);
}

std::vector<FieldKey> associated(const DocumentResult& result, const std::string& section, std::size_t location,
                                 std::size_t length) {
  std::vector<FieldKey> out;
  const TextRange range{location, length};
  for (const FieldResult& f : result.fields) {
    if (!f.evidence || f.evidence->section != section) continue;
    if (TextRange{f.evidence->location, f.evidence->length}.overlaps(range)) out.push_back(f.field);
  }
  return out;
}

// 1 gives "1 more document to review"; 3 gives "3 more documents to review".
std::string remainingText(std::int64_t remaining) {
  return std::to_string(remaining) + " more document" + (remaining == 1 ? "" : "s") + " to review";
}

std::string finishedAnnouncement(std::int64_t remaining) {
  if (remaining == 0) return "All documents reviewed.";
  return "Document confirmed. " + std::to_string(remaining) + " more to review.";
}

// Warnings are matched by prefix, so a code followed by more text still counts.
std::optional<std::string> noValuesReason(const DocumentResult& result) {
  for (const std::string& warning : result.warnings) {
    if (warning.starts_with("no_transaction_fields")) {
      return "No total or document number was found, so the other values read in this document were set aside. "
             "Check the original and enter the values, or add a clearer copy.";
    }
  }
  return std::nullopt;
}

// The value is formatted for the locale, unlike the raw value in ReviewScreen::apply's message.
std::string savedAnnouncement(FieldKey key, const std::string& value, const std::string& locale) {
  return fieldTitle(key, locale) + " set to " + Display::value(value, key, locale) + ".";
}

}  // namespace velbro::ReviewLogic
