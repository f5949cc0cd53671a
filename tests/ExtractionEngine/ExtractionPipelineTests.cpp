/*
 * Tests ExtractionPipeline end to end. `process(path, id)` loads a file and never throws, and
 * failures come back as a DocumentResult whose fields are all missing and which has a
 * processingError. `extract(document, id)` runs the same stages on an already loaded document.
 * Both give one FieldResult per key, in kAllFieldKeys order. The cases cover mode text values, AI
 * availability, files that fail to load (missing, unknown content, endless device, FIFO, names
 * that are not UTF-8), the e-invoice short path, when hybrid wants the model, the
 * transaction-field rule, how the date order is read, and templates that match or drift. Fixtures
 * come from VELBRO_FIXTURES; temporary files are named by process id so that concurrent test runs
 * do not collide.
 */
#include "ExtractionEngine/ExtractionPipeline.h"
#include "support/Fixtures.h"

#include "DocumentKit/EInvoiceSource.h"
#include "VelbroCore/ResultJSON.h"
#include "VelbroCore/ScriptedAIExtractor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <fstream>
#include <sstream>

namespace velbro {
namespace {

using Names = std::vector<std::string>;

// 03/04/2024 reads both ways, but 25/04/2024 only reads day-first (there is no month 25).
// DateOrderFromDocument relies on that to get issue date 2024-04-03.
const char* const kInvoice =
    "Lindenhof Papierwaren GmbH\n"
    "INVOICE\n"
    "Invoice No: VB-1001\n"
    "Invoice Date: 03/04/2024\n"
    "Due Date: 25/04/2024\n"
    "Subtotal: 100.00 EUR\n"
    "VAT: 19.00 EUR\n"
    "Total: 119.00 EUR\n"
    "IBAN: DE48 7607 0024 0340 5678 00\n";

// The result reports "pasted.txt" as its fileName, as PastedInvoiceUnderEachMode checks.
std::shared_ptr<const LoadedDocument> pasted(const std::string& text) {
  return LoadedDocument::fromText(toUtf16(text), "pasted.txt");
}

std::string fixture(const std::string& name) { return fixtures::read("einvoice/" + name); }

bool contains(const Names& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The index of each field must match its key's place in kAllFieldKeys, since other tests index
// `r.fields` by the key's value. Each missing field must also equal the `missing` factory's result
// exactly.
void expectAllMissing(const DocumentResult& r) {
  ASSERT_EQ(r.fields.size(), kAllFieldKeys.size());
  for (std::size_t i = 0; i < kAllFieldKeys.size(); ++i) EXPECT_EQ(r.fields[i], FieldResult::missing(kAllFieldKeys[i]));
}

// Both version anchors must appear in the text or the match turns into drift. The total pattern
// looks for "Amount due:", which none of these texts contain, so the total falls to the label
// rules. `order` lets a test see whether the pipeline records a date order it read from the
// document.
TemplateDefinition acmeTemplate(DateOrder order) {
  return TemplateDefinition{.id = "acme-invoice",
                            .version = 3,
                            .vendorName = "Acme Supply Co.",
                            .vendorAnchors = {"acme supply"},
                            .versionAnchors = {"Invoice No:", "Invoice Date:"},
                            .dateOrder = order,
                            .currency = "EUR",
                            .fieldPatterns = {{FieldKey::documentNumber, R"(Invoice No:\s*(\S+))"},
                                              {FieldKey::totalAmount, R"(Amount due:\s*(\S+))"}}};
}

// Raw values must round-trip exactly: any other case, an empty string or surrounding spaces give
// nullopt.
TEST(ExtractionMode, TextValues) {
  for (const ExtractionMode mode : kAllExtractionModes) EXPECT_EQ(extractionModeFromRaw(rawValue(mode)), mode);
  EXPECT_EQ(rawValue(ExtractionMode::rules), "rules");
  EXPECT_EQ(rawValue(ExtractionMode::ai), "ai");
  EXPECT_EQ(rawValue(ExtractionMode::hybrid), "hybrid");
  for (const char* text : {"Hybrid", "RULES", "Ai", "", " ai", "hybrid "}) {
    EXPECT_EQ(extractionModeFromRaw(text), std::nullopt) << text;
  }
}

// With no AI set, the description is "unavailable(no_ai_provider)". The same description string is
// what extract stores in `ai.availability`.
TEST(ExtractionPipeline, Availability) {
  ExtractionPipeline pipeline;
  EXPECT_EQ(pipeline.aiAvailability().description(), "unavailable(no_ai_provider)");
  auto scripted = std::make_shared<ScriptedAIExtractor>(AIAvailability::unavailable("model_not_ready"));
  pipeline.ai = scripted;
  EXPECT_EQ(pipeline.aiAvailability().description(), "unavailable(model_not_ready)");
  scripted->setAvailability(AIAvailability::available());  // read afresh every time
  EXPECT_EQ(pipeline.aiAvailability().description(), "available");
  EXPECT_EQ(pipeline.extract(pasted(kInvoice), "d").ai.availability, "available");
}

// The fileName is the path's last component and the format comes from the extension alone. There
// is no content hash, and only totalMs is above zero: the stage timings sum to 0 because no stage
// ran.
TEST(ExtractionPipeline, MissingFileGivesAFailedResult) {
  const ExtractionPipeline pipeline{.mode = ExtractionMode::hybrid};
  const DocumentResult r = pipeline.process("/nonexistent/velbro/scan.pdf", "doc-7");
  EXPECT_EQ(r.documentID, "doc-7");
  EXPECT_EQ(r.fileName, "scan.pdf");
  EXPECT_EQ(r.format, DocumentFormat::pdf);
  expectAllMissing(r);
  ASSERT_TRUE(r.processingError.has_value());
  EXPECT_TRUE(r.processingError->starts_with("unreadable: ")) << *r.processingError;
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_FALSE(r.contentHash.has_value());
  EXPECT_FALSE(r.templateID.has_value());
  EXPECT_GT(r.timings.totalMs, 0);
  EXPECT_EQ(r.timings.detectionMs + r.timings.textExtractionMs + r.timings.ocrMs + r.timings.templateMs +
                r.timings.rulesMs + r.timings.aiMs + r.timings.evidenceAndValidationMs,
            0);
  EXPECT_EQ(r.ai, AIRunInfo("unavailable(no_ai_provider)"));
}

// The inner block closes the stream so the bytes are written before `process` reads the file. The
// ".bin" name and contents without a known format give an unknown format and "unsupported_format".
TEST(ExtractionPipeline, UnloadableFileKeepsTheDetectedFormat) {
  const auto path = std::filesystem::temp_directory_path() / ("velbro-pipeline-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(path, std::ios::binary);
    out << "\x01\x02\x03 no document here";
  }
  const DocumentResult r = ExtractionPipeline().process(path, "doc-8");
  std::filesystem::remove(path);
  EXPECT_EQ(r.fileName, path.filename().string());
  EXPECT_EQ(r.format, DocumentFormat::unknown);
  EXPECT_EQ(r.processingError, "unsupported_format");
  expectAllMissing(r);
}

// A failed load of an endless device file must not read it again for detection.
TEST(ExtractionPipeline, UnloadableDeviceFileIsNotReadForDetection) {
  // /dev/zero never reaches end of file, so this test can only finish if the failed load does not
  // lead to another full read.
  const DocumentResult r = ExtractionPipeline().process("/dev/zero", "doc-9");
  EXPECT_EQ(r.fileName, "zero");
  EXPECT_EQ(r.format, DocumentFormat::unknown);
  EXPECT_TRUE(r.processingError.has_value());
  expectAllMissing(r);
}

// A Latin-1 file name made writing the result throw.
TEST(ExtractionPipelineRegression, NameThatIsNotUtf8GivesAResultThatWrites) {
  // The byte 0xE9 makes these names invalid UTF-8. Both the file that loads and the one that fails
  // must report the name with U+FFFD and survive an encode/decode round trip.
  const auto dir = std::filesystem::temp_directory_path() / ("velbro-pipeline-names-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto loads = dir / "caf\xE9.xml";
  std::filesystem::copy_file(std::string(VELBRO_FIXTURES) + "/einvoice/cii-invoice.xml", loads);
  const auto fails = dir / "caf\xE9.pdf";
  // Only the ".pdf" extension marks this file; the failed result still reports the pdf format.
  std::ofstream(fails, std::ios::binary) << "not a PDF";
  const DocumentResult loaded = ExtractionPipeline().process(loads, "doc-10");
  const DocumentResult failed = ExtractionPipeline().process(fails, "doc-11");
  std::filesystem::remove_all(dir);

  EXPECT_FALSE(loaded.processingError.has_value());
  EXPECT_EQ(loaded[FieldKey::documentNumber].value, "RE-7781");
  EXPECT_TRUE(failed.processingError.has_value());
  EXPECT_EQ(failed.format, DocumentFormat::pdf);
  for (const DocumentResult* r : {&loaded, &failed}) {
    EXPECT_TRUE(r->fileName == "caf\uFFFD.xml" || r->fileName == "caf\uFFFD.pdf") << r->fileName;
    std::string json;
    EXPECT_NO_THROW(json = encodeDocumentResult(*r));
    EXPECT_EQ(decodeDocumentResult(json).fileName, r->fileName);
  }
}

// The detection re-read of a failed load must not block on a FIFO either.
TEST(ExtractionPipelineRegression, FifoFailsWithoutBlocking) {
  const auto fifo = std::filesystem::temp_directory_path() / ("velbro-pipeline-" + std::to_string(::getpid()) + ".eml");
  // A FIFO with no writer would block a plain read. The result must be the "unreadable" error,
  // with the format taken from the ".eml" extension.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const DocumentResult r = ExtractionPipeline().process(fifo, "doc-12");
  std::filesystem::remove(fifo);
  EXPECT_EQ(r.processingError, "unreadable: file could not be read");
  EXPECT_EQ(r.format, DocumentFormat::eml);
}

// An invoice PDF inside an attached message gave nothing.
TEST(ExtractionPipelineRegression, InvoiceInsideAForwardedMessageIsRead) {
  const DocumentResult r = ExtractionPipeline().process(std::string(VELBRO_FIXTURES) + "/eml/forwarded_pdf.eml", "f");
  EXPECT_FALSE(r.processingError.has_value());
  EXPECT_EQ(r[FieldKey::documentNumber].value, "INV-1042");
  EXPECT_EQ(r[FieldKey::totalAmount].value, "1296.00");
  ASSERT_TRUE(r[FieldKey::totalAmount].evidence.has_value());
  // A nested source is named by joining each level's section id with '#': the outer attachment,
  // the inner PDF, then its page.
  EXPECT_EQ(r[FieldKey::totalAmount].evidence->section,
            "attachment:Invoice INV-1042.eml#attachment:acme-invoice.pdf#page:1");
}

// Every mode runs on the same pasted text. Only the ai mode differs: it leaves every field missing
// and adds a warning that the model is unavailable.
TEST(ExtractionPipeline, PastedInvoiceUnderEachMode) {
  for (const ExtractionMode mode : kAllExtractionModes) {
    SCOPED_TRACE(rawValue(mode));
    const ExtractionPipeline pipeline{.mode = mode};
    const auto document = pasted(kInvoice);
    const DocumentResult r = pipeline.extract(document, "doc-1");
    EXPECT_EQ(r.documentID, "doc-1");
    EXPECT_EQ(r.fileName, "pasted.txt");
    EXPECT_EQ(r.contentHash, document->contentHash());
    EXPECT_FALSE(r.processingError.has_value());
    // This call starts from a loaded document rather than a file, and the test expects these
    // timings, totalMs included, to be zero.
    EXPECT_EQ(r.timings.detectionMs + r.timings.textExtractionMs + r.timings.ocrMs + r.timings.totalMs + r.timings.aiMs,
              0);
    // The character count given to the AI run info is in graphemes of the full text, not bytes or
    // UTF-16 units.
    EXPECT_EQ(r.ai.documentCharacters, GraphemeIndex(document->text().fullText()).count());
    EXPECT_FALSE(r.ai.invoked);
    ASSERT_EQ(r.fields.size(), kAllFieldKeys.size());
    for (std::size_t i = 0; i < kAllFieldKeys.size(); ++i) EXPECT_EQ(r.fields[i].field, kAllFieldKeys[i]);
    const Names unavailable = {"AI unavailable (unavailable(no_ai_provider)); rule-based mode"};
    if (mode == ExtractionMode::ai) {
      // Every field waits for the model, which is not there.
      expectAllMissing(r);
      EXPECT_EQ(r.warnings, unavailable);
      continue;
    }
    EXPECT_EQ(r[FieldKey::documentNumber].value, "VB-1001");
    EXPECT_EQ(r[FieldKey::totalAmount].value, "119.00");
    EXPECT_EQ(r[FieldKey::currency].value, "EUR");
    EXPECT_EQ(r[FieldKey::iban].value, "DE48760700240340567800");
    // Every core field verified: hybrid does not want the model, though the
    // vendor (no page here to read it from) stays missing.
    for (const FieldKey core : kCoreFieldKeys) EXPECT_EQ(r[core].status, FieldStatus::verified) << rawValue(core);
    EXPECT_EQ(r[FieldKey::vendorName].status, FieldStatus::missing);
    EXPECT_TRUE(r.warnings.empty());
  }
}

TEST(ExtractionPipeline, HybridAsksOnlyWhileACoreFieldIsOpen) {
  // No currency anywhere: a core field stays open, so the model is wanted.
  std::string text = kInvoice;
  // Removes every " EUR" (four characters) so that no currency appears anywhere. The total still
  // reads 119.00, but the currency core field stays open.
  for (std::size_t at; (at = text.find(" EUR")) != std::string::npos;) text.erase(at, 4);
  const ExtractionPipeline pipeline{.mode = ExtractionMode::hybrid};
  const DocumentResult r = pipeline.extract(pasted(text), "d");
  ASSERT_NE(r[FieldKey::currency].status, FieldStatus::verified);
  EXPECT_EQ(r.warnings, Names{"AI unavailable (unavailable(no_ai_provider)); rule-based mode"});
  EXPECT_EQ(r[FieldKey::totalAmount].value, "119.00");
}

// A vendor and an IBAN without any transaction field give all-missing plus the suppression
// warning. Text with nothing in it also gives all-missing but no warning, so the warning only
// appears when something was dropped.
TEST(ExtractionPipeline, TransactionFieldRule) {
  const ExtractionPipeline pipeline;
  DocumentResult r = pipeline.extract(pasted("Lindenhof Papierwaren GmbH\nIBAN: DE48 7607 0024 0340 5678 00\n"), "d");
  expectAllMissing(r);
  EXPECT_EQ(r.warnings, Names{"no_transaction_fields: other fields suppressed"});

  r = pipeline.extract(pasted("thank you for your visit\n"), "d");
  expectAllMissing(r);
  EXPECT_TRUE(r.warnings.empty());
}

// `date_order_from_document` is recorded only where the document's order settled a date that could
// be read both ways.
TEST(ExtractionPipeline, DateOrderFromDocument) {
  const ExtractionPipeline pipeline;
  DocumentResult r = pipeline.extract(pasted(kInvoice), "d");
  EXPECT_EQ(r[FieldKey::issueDate].value, "2024-04-03");
  EXPECT_TRUE(contains(r[FieldKey::issueDate].validation.passed, "date_order_from_document"));
  // 25/04/2024 reads only one way: the document's order adds nothing to it.
  EXPECT_EQ(r[FieldKey::dueDate].value, "2024-04-25");
  EXPECT_FALSE(contains(r[FieldKey::dueDate].validation.passed, "date_order_from_document"));
}

// In every mode, an e-invoice skips the template, rules and AI stages, so their timings sum to
// zero. Its warnings are the loader's, followed by "e_invoice_profile: " and the profile.
TEST(ExtractionPipeline, EInvoiceShortPath) {
  for (const ExtractionMode mode : kAllExtractionModes) {
    SCOPED_TRACE(rawValue(mode));
    const ExtractionPipeline pipeline{.mode = mode};
    const auto document = DocumentLoader().load(fixture("ubl-invoice.xml"), "ubl-invoice.xml");
    ASSERT_NE(document->eInvoice(), nullptr);
    ASSERT_TRUE(document->eInvoice()->invoice.profile.has_value());
    const DocumentResult r = pipeline.extract(document, "e-1");
    Names expected = document->text().warnings;
    expected.push_back("e_invoice_profile: " + *document->eInvoice()->invoice.profile);
    EXPECT_EQ(r.warnings, expected);
    EXPECT_FALSE(r.templateID.has_value());
    EXPECT_FALSE(r.ai.invoked);
    EXPECT_EQ(r.timings.templateMs + r.timings.rulesMs + r.timings.aiMs, 0);
    EXPECT_EQ(r[FieldKey::totalAmount].value, "119.00");
    EXPECT_EQ(r[FieldKey::totalAmount].method, ExtractionMethod::eInvoice);
    EXPECT_EQ(r[FieldKey::totalAmount].status, FieldStatus::verified);
    EXPECT_TRUE(contains(r[FieldKey::totalAmount].validation.passed, "arithmetic"));
  }
}

// A prepayment the e-invoice states and that adds up to the cent settles the
// total as the tax-inclusive amount; an amount due that nothing stated
// explains leaves the choice to the reviewer.
TEST(ExtractionPipeline, EInvoiceTotalBesideAnAmountDue) {
  const std::string due = "<cbc:PayableAmount currencyID=\"EUR\">119.00</cbc:PayableAmount>";
  const std::string prepaid = "<cbc:PrepaidAmount currencyID=\"EUR\">50.00</cbc:PrepaidAmount>";
  const std::string lessDue = "<cbc:PayableAmount currencyID=\"EUR\">69.00</cbc:PayableAmount>";
  // Swaps the payable-amount element for `to`. If the exact element is absent, it returns an empty
  // string rather than the unchanged XML.
  auto replaced = [&](std::string xml, const std::string& to) {
    const auto at = xml.find(due);
    return at == std::string::npos ? std::string() : xml.replace(at, due.size(), to);
  };
  // Example: 50.00 prepaid plus 69.00 due adds up to the 119.00 tax-inclusive amount, so the total
  // is 119.00 and verified. With only 69.00 due, that amount is kept for review.
  struct {
    const char* what;
    std::string xml;
    std::string total;
    FieldStatus status;
  } cases[] = {
      {"stated prepayment", replaced(fixture("ubl-invoice.xml"), prepaid + lessDue), "119.00", FieldStatus::verified},
      {"nothing stated", replaced(fixture("ubl-invoice.xml"), lessDue), "69.00", FieldStatus::needsReview},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const DocumentResult r = ExtractionPipeline().extract(DocumentLoader().load(c.xml, "ubl.xml"), "e-3");
    EXPECT_EQ(r[FieldKey::totalAmount].value, c.total);
    EXPECT_EQ(r[FieldKey::totalAmount].status, c.status);
    // The currency code states the currency of both amounts.
    EXPECT_EQ(r[FieldKey::currency].status, FieldStatus::verified);
    EXPECT_EQ(r[FieldKey::subtotal].status, FieldStatus::verified);
    EXPECT_EQ(r[FieldKey::taxAmount].status, FieldStatus::verified);
  }
}

TEST(ExtractionPipeline, EInvoiceWithoutTotalOrNumberKeepsItsFields) {
  std::string xml = fixture("ubl-invoice.xml");
  // Each element must be present before it is erased, so a change to the fixture fails the test
  // here instead of leaving a value in place.
  for (const std::string element : {"<cbc:ID>VB-2024-0042</cbc:ID>",
                                    "<cbc:PayableAmount currencyID=\"EUR\">119.00</cbc:PayableAmount>",
                                    "<cbc:TaxInclusiveAmount currencyID=\"EUR\">119.00</cbc:TaxInclusiveAmount>"}) {
    const auto at = xml.find(element);
    ASSERT_NE(at, std::string::npos) << element;
    xml.erase(at, element.size());
  }
  const auto document = DocumentLoader().load(xml, "ubl-invoice.xml");
  ASSERT_NE(document->eInvoice(), nullptr);
  const DocumentResult r = ExtractionPipeline().extract(document, "e-2");
  EXPECT_EQ(r[FieldKey::totalAmount].status, FieldStatus::missing);
  EXPECT_EQ(r[FieldKey::documentNumber].status, FieldStatus::missing);
  // No anchor: kept, but nothing stays verified.
  EXPECT_EQ(r[FieldKey::vendorName].value, "Lindenhof Papierwaren GmbH");
  EXPECT_EQ(r[FieldKey::vendorName].status, FieldStatus::needsReview);
  EXPECT_EQ(r[FieldKey::iban].value, "DE48760700240340567800");
  // Unlike pasted text, an e-invoice that lacks both the number and the total keeps its other
  // fields and gets no suppression warning.
  EXPECT_FALSE(contains(r.warnings, "no_transaction_fields: other fields suppressed"));
}

TEST(ExtractionPipeline, ProcessLoadsAFile) {
  const std::string path = std::string(VELBRO_FIXTURES) + "/einvoice/cii-invoice.xml";
  const DocumentResult r = ExtractionPipeline().process(path, "f-1");
  EXPECT_EQ(r.fileName, "cii-invoice.xml");
  EXPECT_FALSE(r.processingError.has_value());
  EXPECT_EQ(r[FieldKey::documentNumber].value, "RE-7781");
  EXPECT_GT(r.timings.totalMs, 0);
  // `totalMs` spans the whole run, so it is never less than any single stage's time.
  EXPECT_GE(r.timings.totalMs, r.timings.evidenceAndValidationMs);
}

// The subject's date reads only month-first, yet it must not set the order; the body's 03/04/2024
// stays unsettled.
TEST(ExtractionPipeline, HeaderDatesDoNotSetTheDateOrder) {
  // The subject's 12/30/2024 reads only month-first; the body alone says nothing.
  const DocumentText text{
      .format = DocumentFormat::eml,
      .sections = {TextSection{.id = "header:subject",
                               .page = std::nullopt,
                               .text = u"Order of 12/30/2024",
                               .origin = TextOrigin::mime,
                               .ocrLines = {}},
                   TextSection{.id = "page:2",
                               .page = 2,
                               .text = u"Invoice No: A-1001\nInvoice Date: 03/04/2024\nTotal: 10.00 EUR\n",
                               .origin = TextOrigin::ocr,
                               .ocrLines = {}}},
      .warnings = {"loader warning"}};
  // The load timings given here (1.0, 2.0, 3.0) do not appear in the result: extract reports the
  // detection, text and OCR timings as zero. ocrPages comes from the "page:2" OCR section id.
  const auto document = std::make_shared<LoadedDocument>("mail.eml", DocumentFormat::eml, text,
                                                         std::vector<std::string>{"page:2"}, "hash", 1.0, 2.0, 3.0,
                                                         LoadedDocument::Pages{}, nullptr);
  const DocumentResult r = ExtractionPipeline().extract(document, "m");
  EXPECT_EQ(r.ocrPages, std::vector<int>{2});
  EXPECT_EQ(r.warnings, Names{"loader warning"});
  EXPECT_EQ(r.contentHash, "hash");
  EXPECT_EQ(r.timings.detectionMs + r.timings.textExtractionMs + r.timings.ocrMs, 0);
  EXPECT_EQ(r[FieldKey::documentNumber].value, "A-1001");
  EXPECT_FALSE(contains(r[FieldKey::issueDate].validation.passed, "date_order_from_document"));
}

// Page numbers come out in input order. Entries with no number, a negative number or a number too
// large for an int give none; a nested "…#page:2" gives 2.
TEST(ExtractionPipeline, OCRPageNumbers) {
  EXPECT_EQ(ExtractionPipeline::ocrPageNumbers({"page:1", "page:12", "body:scan"}), (std::vector<int>{1, 12}));
  EXPECT_EQ(ExtractionPipeline::ocrPageNumbers({"attachment:scan.pdf#page:2", "page:", "x::7::", "page:-3",
                                                "page:99999999999", ""}),
            (std::vector<int>{2, 7}));
}

// In both date orders the template is matched: the vendor is the template's name, the number comes
// from the template, and the total comes from the rules. The document's date order is recorded
// only when the template leaves the order unknown. In ai mode the template is still reported, but
// every field is missing.
TEST(ExtractionPipeline, MatchedTemplateCoversItsFieldsAndTheVendor) {
  const std::string text =
      "Lindenhof Papierwaren GmbH\n"
      "Acme Supply Co. Ltd\n"
      "Invoice No: A-1001\n"
      "Invoice Date: 03/04/2024\n"
      "Delivered: 25/04/2024\n"
      "Total: 119.00 EUR\n";
  for (const DateOrder order : {DateOrder::unknown, DateOrder::dayFirst}) {
    SCOPED_TRACE(static_cast<int>(order));
    const ExtractionPipeline pipeline{.templates = TemplateRegistry({acmeTemplate(order)})};
    const DocumentResult r = pipeline.extract(pasted(text), "t");
    EXPECT_EQ(r.templateID, "acme-invoice");
    EXPECT_EQ(r.templateVersion, 3);
    EXPECT_FALSE(r.templateDrift.has_value());
    EXPECT_EQ(r[FieldKey::vendorName].value, "Acme Supply Co.");
    EXPECT_EQ(r[FieldKey::documentNumber].value, "A-1001");
    EXPECT_EQ(r[FieldKey::documentNumber].method, ExtractionMethod::template_);
    // The template's own total pattern finds nothing: the label rules read it.
    EXPECT_EQ(r[FieldKey::totalAmount].value, "119.00");
    EXPECT_EQ(r[FieldKey::totalAmount].method, ExtractionMethod::rules);
    EXPECT_EQ(r[FieldKey::issueDate].value, "2024-04-03");
    EXPECT_EQ(contains(r[FieldKey::issueDate].validation.passed, "date_order_from_document"),
              order == DateOrder::unknown);
  }
  const ExtractionPipeline aiPipeline{.mode = ExtractionMode::ai,
                                      .templates = TemplateRegistry({acmeTemplate(DateOrder::dayFirst)})};
  const DocumentResult r = aiPipeline.extract(pasted(text), "t");
  EXPECT_EQ(r.templateID, "acme-invoice");
  EXPECT_EQ(r.templateVersion, 3);
  expectAllMissing(r);
}

// With a matched template, hybrid does not want the model, even though the total is missing. Once
// the date anchor drifts away, the model is wanted and its absence brings back the warning.
TEST(ExtractionPipeline, HybridLeavesAMatchedTemplateAlone) {
  const std::string matched =
      "Acme Supply Co. Ltd\n"
      "Invoice No: A-1001\n"
      "Invoice Date: 03/04/2024\n";
  const std::string drifted = "Acme Supply Co. Ltd\nInvoice No: A-1001\n";
  const ExtractionPipeline pipeline{.mode = ExtractionMode::hybrid,
                                    .templates = TemplateRegistry({acmeTemplate(DateOrder::dayFirst)})};
  DocumentResult r = pipeline.extract(pasted(matched), "t");
  ASSERT_EQ(r.templateID, "acme-invoice");
  EXPECT_EQ(r[FieldKey::totalAmount].status, FieldStatus::missing);
  EXPECT_TRUE(r.warnings.empty());

  r = pipeline.extract(pasted(drifted), "t");
  ASSERT_TRUE(r.templateDrift.has_value());
  EXPECT_EQ(r.warnings, Names{"AI unavailable (unavailable(no_ai_provider)); rule-based mode"});
}

// The drift text names the vendor, the template as id@v version, and the anchors that are missing.
// No template id or version is reported, and every field, the number included, is read by the
// rules.
TEST(ExtractionPipeline, DriftRunsTheRulesOnEveryField) {
  const std::string text =
      "Acme Supply Co. Ltd\n"
      "Invoice No: A-1001\n"
      "Total: 119.00 EUR\n";
  const ExtractionPipeline pipeline{.templates = TemplateRegistry({acmeTemplate(DateOrder::dayFirst)})};
  const DocumentResult r = pipeline.extract(pasted(text), "t");
  EXPECT_FALSE(r.templateID.has_value());
  EXPECT_FALSE(r.templateVersion.has_value());
  EXPECT_EQ(r.templateDrift, R"(Acme Supply Co.: acme-invoice@v3 anchors missing ["Invoice Date:"])");
  EXPECT_EQ(r[FieldKey::totalAmount].value, "119.00");
  EXPECT_EQ(r[FieldKey::totalAmount].method, ExtractionMethod::rules);
  EXPECT_EQ(r[FieldKey::documentNumber].method, ExtractionMethod::rules);
}

}  // namespace
}  // namespace velbro
