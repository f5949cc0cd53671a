// Learning round trips: extract one generated invoice with the label rules,
// learn a template from it, and read a second invoice of the same vendor
// with other values through that template.
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionEngine/TemplateBuilder.h"
#include "ExtractionEngine/TemplateJSON.h"

#include <gtest/gtest.h>

#include <map>

namespace velbro {
namespace {

using Values = std::map<FieldKey, std::u16string>;

// One invoice layout per language; every value is printed after its label.
struct Layout {
  const char* name;
  // Printed first, above the fixed customer line; it carries the vendor's name but no field
  // labels.
  std::u16string letterhead;
  // render uses at(), so every field listed here needs a value in both Values maps of a trip.
  std::vector<std::pair<FieldKey, std::u16string>> labels;  // in print order
};

// Letterhead, a fixed "Bill To: Contoso Retail" line, then one "label value" line per entry in
// print order; a listed field with no value makes at() throw std::out_of_range.
std::u16string render(const Layout& layout, const Values& values) {
  std::u16string text = layout.letterhead + u"\nBill To: Contoso Retail\n";
  for (const auto& [field, label] : layout.labels) text += label + u" " + values.at(field) + u"\n";
  return text;
}

// Wraps the text as a one-page PDF whose only section is page 1 from the text layer, hashed from
// the same text; the remaining arguments are zeros, an empty Pages and null.
std::shared_ptr<const LoadedDocument> pdfPage(std::u16string text) {
  DocumentText doc;
  doc.format = DocumentFormat::pdf;
  doc.sections.push_back(TextSection{"page:1", 1, text, TextOrigin::textLayer, {}});
  return std::make_shared<const LoadedDocument>("invoice.pdf", DocumentFormat::pdf, std::move(doc),
                                                std::vector<std::string>{}, LoadedDocument::contentHashOf(text), 0.0,
                                                0.0, 0.0, LoadedDocument::Pages{}, nullptr);
}

// The first invoice is read by the label rules and learned from; the second, with other values,
// must be read by the learned template and give secondCanonical.
struct RoundTrip {
  Layout layout;
  std::string vendor;  // the confirmed vendor
  Values first;
  Values second;
  // Canonical forms: ISO dates, amounts with a dot decimal and no symbol or grouping, IBANs
  // without spaces.
  std::map<FieldKey, std::string> secondCanonical;
};

TEST(TemplateLearning, LearnedTemplateReadsAnotherInvoiceOfTheVendor) {
  // The English dates are day-first ("14/03/2024" has no month 14), so the second invoice's
  // "02/05/2024" must give 2024-05-02, not February 5.
  const std::vector<RoundTrip> trips = {
      {{"English",
        u"NORTHWIND TRADERS LTD\n12 Harbour Road, Leeds",
        {{FieldKey::documentNumber, u"Invoice No:"},
         {FieldKey::issueDate, u"Invoice Date:"},
         {FieldKey::dueDate, u"Due Date:"},
         {FieldKey::subtotal, u"Subtotal:"},
         {FieldKey::taxAmount, u"VAT:"},
         {FieldKey::totalAmount, u"Total:"},
         {FieldKey::iban, u"IBAN:"}}},
       "Northwind Traders Ltd",
       {{FieldKey::documentNumber, u"NW-2024-017"},
        {FieldKey::issueDate, u"14/03/2024"},
        {FieldKey::dueDate, u"13/04/2024"},
        {FieldKey::subtotal, u"£1,000.00"},
        {FieldKey::taxAmount, u"£200.00"},
        {FieldKey::totalAmount, u"£1,200.00"},
        {FieldKey::iban, u"GB82 WEST 1234 5698 7654 32"}},
       {{FieldKey::documentNumber, u"NW-2024-118"},
        {FieldKey::issueDate, u"02/05/2024"},
        {FieldKey::dueDate, u"01/06/2024"},
        {FieldKey::subtotal, u"£2,500.00"},
        {FieldKey::taxAmount, u"£500.00"},
        {FieldKey::totalAmount, u"£3,000.00"},
        {FieldKey::iban, u"GB82 WEST 1234 5698 7654 32"}},
       {{FieldKey::documentNumber, "NW-2024-118"},
        {FieldKey::issueDate, "2024-05-02"},
        {FieldKey::dueDate, "2024-06-01"},
        {FieldKey::subtotal, "2500.00"},
        {FieldKey::taxAmount, "500.00"},
        {FieldKey::totalAmount, "3000.00"},
        {FieldKey::iban, "GB82WEST12345698765432"}}},
      {{"Turkish",
        u"IŞIKLI İNŞAAT MALZEMELERİ A.Ş.\nAtatürk Cad. No: 5 İzmir",
        {{FieldKey::documentNumber, u"Fatura No:"},
         {FieldKey::issueDate, u"Fatura Tarihi:"},
         {FieldKey::dueDate, u"Vade Tarihi:"},
         {FieldKey::subtotal, u"Ara Toplam:"},
         {FieldKey::taxAmount, u"Hesaplanan KDV:"},
         {FieldKey::totalAmount, u"Genel Toplam:"},
         {FieldKey::iban, u"IBAN:"}}},
       "Işıklı İnşaat Malzemeleri A.Ş.",
       {{FieldKey::documentNumber, u"ISK2024000123"},
        {FieldKey::issueDate, u"05.03.2024"},
        {FieldKey::dueDate, u"04.04.2024"},
        {FieldKey::subtotal, u"1.000,00 TL"},
        {FieldKey::taxAmount, u"200,00 TL"},
        {FieldKey::totalAmount, u"1.200,00 TL"},
        {FieldKey::iban, u"TR33 0006 1005 1978 6457 8413 26"}},
       {{FieldKey::documentNumber, u"ISK2024000777"},
        {FieldKey::issueDate, u"11.06.2024"},
        {FieldKey::dueDate, u"11.07.2024"},
        {FieldKey::subtotal, u"4.500,00 TL"},
        {FieldKey::taxAmount, u"900,00 TL"},
        {FieldKey::totalAmount, u"5.400,00 TL"},
        {FieldKey::iban, u"TR33 0006 1005 1978 6457 8413 26"}},
       {{FieldKey::documentNumber, "ISK2024000777"},
        {FieldKey::issueDate, "2024-06-11"},
        {FieldKey::dueDate, "2024-07-11"},
        {FieldKey::subtotal, "4500.00"},
        {FieldKey::taxAmount, "900.00"},
        {FieldKey::totalAmount, "5400.00"},
        {FieldKey::iban, "TR330006100519786457841326"}}},
      {{"German",
        u"Müller Bürobedarf GmbH\nHauptstraße 7, 10115 Berlin",
        {{FieldKey::documentNumber, u"Rechnungsnummer:"},
         {FieldKey::issueDate, u"Rechnungsdatum:"},
         {FieldKey::dueDate, u"Fällig am:"},
         {FieldKey::subtotal, u"Zwischensumme:"},
         {FieldKey::taxAmount, u"MwSt.:"},
         {FieldKey::totalAmount, u"Gesamtbetrag:"},
         {FieldKey::iban, u"IBAN:"}}},
       "Müller Bürobedarf GmbH",
       {{FieldKey::documentNumber, u"RE-2024-55"},
        {FieldKey::issueDate, u"05.03.2024"},
        {FieldKey::dueDate, u"19.03.2024"},
        {FieldKey::subtotal, u"1.000,00 €"},
        {FieldKey::taxAmount, u"190,00 €"},
        {FieldKey::totalAmount, u"1.190,00 €"},
        {FieldKey::iban, u"DE89 3704 0044 0532 0130 00"}},
       {{FieldKey::documentNumber, u"RE-2024-91"},
        {FieldKey::issueDate, u"21.08.2024"},
        {FieldKey::dueDate, u"04.09.2024"},
        {FieldKey::subtotal, u"300,00 €"},
        {FieldKey::taxAmount, u"57,00 €"},
        {FieldKey::totalAmount, u"357,00 €"},
        {FieldKey::iban, u"DE89 3704 0044 0532 0130 00"}},
       {{FieldKey::documentNumber, "RE-2024-91"},
        {FieldKey::issueDate, "2024-08-21"},
        {FieldKey::dueDate, "2024-09-04"},
        {FieldKey::subtotal, "300.00"},
        {FieldKey::taxAmount, "57.00"},
        {FieldKey::totalAmount, "357.00"},
        {FieldKey::iban, "DE89370400440532013000"}}},
  };

  for (const RoundTrip& trip : trips) {
    SCOPED_TRACE(trip.layout.name);
    const auto first = pdfPage(render(trip.layout, trip.first));
    // A default pipeline; none of these letterheads is recognised by the built-in templates.
    const DocumentResult learnedFrom = ExtractionPipeline{}.extract(first, "first");
    // With no template matched, the first result comes from the label rules, which is what the
    // builder learns from.
    ASSERT_EQ(learnedFrom.templateID, std::nullopt);

    // The confirmed vendor name goes in as the value for vendorName, beside the result and the
    // sections it was read from.
    const TemplateBuilder::Outcome outcome = TemplateBuilder::build(
        learnedFrom, first->text().sections, {{FieldKey::vendorName, trip.vendor}});
    EXPECT_TRUE(outcome.skippedFields.empty());
    // Seven fields are labelled; at least six must become patterns and none may be skipped.
    EXPECT_GE(outcome.learnedFields.size(), 6u);
    // What the library keeps is what the next run reads.
    const TemplateDefinition stored = decodeTemplate(encodeTemplate(outcome.template_));

    ExtractionPipeline pipeline;
    // with() places the stored template ahead of the built-ins.
    pipeline.templates = TemplateRegistry::with({stored});
    const DocumentResult second = pipeline.extract(pdfPage(render(trip.layout, trip.second)), "second");
    // The learned template must match outright, not drift, though every value differs from the
    // first invoice.
    ASSERT_EQ(second.templateID, stored.id);
    // The vendor value is the confirmed name, not the letterhead text.
    EXPECT_EQ(second[FieldKey::vendorName].value, trip.vendor);
    for (FieldKey key : outcome.learnedFields) {
      SCOPED_TRACE(std::string(rawValue(key)));
      const FieldResult f = second[key];
      EXPECT_EQ(f.method, ExtractionMethod::template_);
      EXPECT_EQ(f.templateID, stored.id);
      // Template values are normalized: "£2,500.00" gives "2500.00", "4.500,00 TL" gives
      // "4500.00", and the IBAN loses its spaces.
      EXPECT_EQ(f.value, trip.secondCanonical.at(key));
      // On failure the review reasons are printed to show why the field is not verified.
      EXPECT_EQ(f.status, FieldStatus::verified) << ::testing::PrintToString(f.reviewReasons);
    }
  }
}

}  // namespace
}  // namespace velbro
