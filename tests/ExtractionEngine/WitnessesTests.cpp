// A value is verified only when a second witness supports it. Whole small
// documents through the rules pipeline: which witness a field found, or
// that it has none and needs review.
#include "ExtractionEngine/ExtractionPipeline.h"
#include "ExtractionEngine/VendorWitness.h"
#include "TestLines.h"
#include "support/OCRWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <regex>
#include <span>

namespace velbro {
namespace {

struct Case {
  const char* name;
  std::string fileName;
  std::vector<TextSection> sections;
  FieldKey field;
  std::string value;
  // The witness check in passed, or "" when the field must need review
  // with "uncorroborated".
  std::string witness;
};

TextSection page(const std::string& text) { return test::page(1, toUtf16(text)); }

const std::string kSummary =
    "Subtotal  100.00\n"
    "VAT 20%  20.00\n"
    "Total  120.00\n";

const std::string kDiscounted =
    "Zwischensumme  100,00\n"
    "Rabatt 10 %  -10,00\n"
    "Versandkosten  5,00\n"
    "MwSt. 19 %  18,05\n"
    "Gesamtbetrag  113,05\n";

DocumentResult run(const Case& c) {
  DocumentText text;
  text.format = c.sections.front().id.starts_with("page:") ? DocumentFormat::pdf : DocumentFormat::eml;
  text.sections = c.sections;
  auto document = std::make_shared<const LoadedDocument>(c.fileName, text.format, std::move(text),
                                                         std::vector<std::string>{}, "", 0, 0, 0,
                                                         LoadedDocument::Pages{}, nullptr);
  return ExtractionPipeline{.mode = ExtractionMode::rules}.extract(document, "doc");
}

const FieldResult& fieldOf(const DocumentResult& r, FieldKey field) {
  return r.fields[static_cast<std::size_t>(field)];
}

bool passed(const FieldResult& f, const std::string& check) {
  return std::find(f.validation.passed.begin(), f.validation.passed.end(), check) != f.validation.passed.end();
}

// Each case's value is read; verified by its witness where it names one,
// else left for review (`forWantOfAWitness`: because no second witness
// was found).
template <typename Cases>
void expectWitnessedOrForReview(const Cases& cases, bool forWantOfAWitness = false) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(c);
    const FieldResult& f = fieldOf(r, c.field);
    EXPECT_EQ(f.value, c.value);
    if (c.witness.empty()) {
      EXPECT_EQ(f.status, FieldStatus::needsReview) << testing::PrintToString(f.validation.passed);
      if (forWantOfAWitness) {
        EXPECT_NE(std::find(f.reviewReasons.begin(), f.reviewReasons.end(), ReviewReason::uncorroborated),
                  f.reviewReasons.end());
        EXPECT_FALSE(f.validation.failed.empty() || f.validation.failed.back() != "second_witness");
      }
    } else {
      EXPECT_EQ(f.status, FieldStatus::verified) << testing::PrintToString(f.reviewReasons);
      EXPECT_TRUE(passed(f, c.witness)) << testing::PrintToString(f.validation.passed);
    }
  }
}

TEST(Witnesses, EachVerifiedValueHasASecondWitnessOrNeedsReview) {
  const std::string number = "Invoice No: A-1001\n";
  const Case cases[] = {
      {"the sum witnesses all three amounts", "a.pdf", {page(number + kSummary)}, FieldKey::totalAmount, "120.00",
       "arithmetic"},
      {"the rate witnesses the tax", "a.pdf", {page(number + kSummary)}, FieldKey::taxAmount, "20.00",
       "tax_matches_rate"},
      {"a total read once and nothing else", "a.pdf", {page(number + "Total: 45.00\n")}, FieldKey::totalAmount,
       "45.00", ""},
      {"a total read again under other words", "a.pdf",
       {page(number + "Total: 45.00\n\nPayment\nAmount due: 45.00\n")}, FieldKey::totalAmount, "45.00",
       "confirmed_elsewhere"},
      {"a receipt's included tax witnesses its total", "a.pdf",
       {page("Receipt No: 4417\nTOTAL  8.50\nVAT 20% incl.  1.42\n")}, FieldKey::totalAmount, "8.50",
       "tax_matches_rate"},
      {"a sum on a document without tax", "a.pdf", {page(number + "Net amount  100.00\nTotal  100.00\n")},
       FieldKey::totalAmount, "100.00", "arithmetic"},
      // A scan that lost the same leading digit of the subtotal and the
      // total: the misreads still add up, but the tax stands above its base.
      {"a sum whose parts failed their own checks", "a.pdf",
       {page(number + "Zwischensumme  175.22\nMWST 8.1 %  257.19\nRechnungsbetrag  432.41\n")},
       FieldKey::totalAmount, "432.41", ""},
      {"a discount printed with its minus and shipping close the sum", "a.pdf",
       {page(number + kDiscounted)}, FieldKey::totalAmount, "113.05", "arithmetic"},
      {"a sum printed before its discount is not the net", "a.pdf", {page(number + kDiscounted)},
       FieldKey::subtotal, "100.00", ""},
      // Seed 6215588: a collective invoice sums its delivery notes above
      // the summary, before the discount as well.
      {"a sum before its discount printed again is still not the net", "a.pdf",
       {page(number + "Lieferschein  vom  Netto\nLS-1001  03.02.2025  60,00\nLS-1002  05.02.2025  40,00\n"
                      "Summe Warenwert  100,00\n\n" + kDiscounted)},
       FieldKey::subtotal, "100.00", ""},
      {"the only dates are the issue and due dates", "a.pdf",
       {page(number + "Invoice Date: 03.02.2025\nDue Date: 17.02.2025\n" + kSummary)}, FieldKey::dueDate,
       "2025-02-17", "uncontested"},
      // Seed 3622422: a header grid read in two rows swapped them.
      {"a due date before the date leaves both unwitnessed", "a.pdf",
       {page(number + "Invoice Date: 21.05.2026\nDue Date: 07.05.2026\n" + kSummary)}, FieldKey::issueDate,
       "2026-05-21", ""},
      {"a due date years after the date stands alone for nothing", "a.pdf",
       {page(number + "Invoice Date: 14 Oct 2023\nDue Date: 03-25-80\n" + kSummary)}, FieldKey::dueDate,
       "2080-03-25", ""},
      {"a date named as something else leaves the dates alone", "a.pdf",
       {page(number + "Invoice Date: 03.02.2025\nOrder Date: 28.01.2025\nDue Date: 17.02.2025\n" + kSummary)},
       FieldKey::issueDate, "2025-02-03", "uncontested"},
      {"a discount's date after its rate stays named as the discount's", "a.pdf",
       {page(number + "Invoice Date: 03.02.2025\nDue Date: 17.02.2025\n" + kSummary +
             "Skonto: 2 % bis 10.02.2025, Zahlbetrag 117.60\n")},
       FieldKey::issueDate, "2025-02-03", "uncontested"},
      // Seed 3701034: a header grid's label named a delivery note as if a title.
      {"a number confirmed below a header grid naming a delivery note", "a.pdf",
       {page("Weser & Krause e.K.\nRechnung Nr. 90019 vom 2025-12-25\n"
             "Kd.-Nr.        Lieferschein-Nr.      Ihre Referenz\nM-56814        LS-006315             T-2159\n" +
             kSummary + "Verwendungszweck: Rechnung 90019\n")},
       FieldKey::documentNumber, "90019", "confirmed_elsewhere"},
      {"a period's two dates leave the dates alone", "a.pdf",
       {page(number + "Issue date: 15 July 2023\nPeriod: 1 June 2023 - 30 June 2023\n" + kSummary)},
       FieldKey::issueDate, "2023-07-15", "uncontested"},
      {"a billing period's compound word names its dates", "a.pdf",
       {page(number + "Rechnungsdatum   Abrechnungszeitraum\n4.11.2023        1.10.2023 - 31.10.2023\n" + kSummary)},
       FieldKey::issueDate, "2023-11-04", "uncontested"},
      {"a credited invoice's date under an invoice's label on a credit note", "a.pdf",
       {page("CREDIT NOTE\nCredit Note #: CN-2024-73672\nCredit Date: 26/06/2024\nInvoice Date: 11/05/2024\n" +
             kSummary)},
       FieldKey::issueDate, "2024-06-26", "uncontested"},
      {"another date on an invoice contests its date", "a.pdf",
       {page(number + "Date: 26/06/2024\nInvoice Date: 11/05/2024\n" + kSummary)}, FieldKey::issueDate,
       "2024-05-11", ""},
      {"dates in sentences that ask for payment leave the date alone", "a.pdf",
       {page("Rechnung Nr. 2024-113\nDatum: 10.11.2024\n" + kSummary +
             "Bitte überweisen Sie den Betrag bis zum 20.11.2024.\n")},
       FieldKey::issueDate, "2024-11-10", "uncontested"},
      {"a Turkish discount's and payment's sentences leave the date alone", "a.pdf",
       {page("Fatura No: FT-2025-1\nTarih: 22 Mart 2025\n" + kSummary +
             "30 Mart 2025 tarihine kadar ödemede %1,5 iskonto (1.616,07 TL)\n"
             "Ödeme 6 Nisan 2025 tarihine kadar yapılmalıdır.\n")},
       FieldKey::issueDate, "2025-03-22", "uncontested"},
      {"a range's end after the issue date is not named by it", "a.pdf",
       {page(number + "Issue date: 15 July 2023 - 30 July 2023\n" + kSummary)}, FieldKey::issueDate, "2023-07-15",
       ""},
      {"the buyer's PO date leaves the dates alone", "a.pdf",
       {page(number + "Invoice Date: 03.02.2025\nPO Date: 28.01.2025\nDue Date: 17.02.2025\n" + kSummary)},
       FieldKey::issueDate, "2025-02-03", "uncontested"},
      {"a credited invoice's date leaves a credit's own date alone", "a.pdf",
       {page("CREDIT NOTE\nCredit Note #: CN-2024-57970\nOriginal Invoice Date: 10/11/2024\n"
             "Date of issue: 23/12/2024\n" + kSummary)},
       FieldKey::issueDate, "2024-12-23", "uncontested"},
      // The credited invoice's total in the header beside the credit's own
      // below (seeds 5700102, 5700023).
      {"a credited invoice's total leaves a credit's own total alone", "a.pdf",
       {page("Credit Note\nCredit Memo #: GS-47051\nInvoice Total: 19.443,34 EUR\nCredit Date: 27/06/2023\n"
             "Net total  100,00\nVAT 20 %  20,00\nTotal credit  120,00\n")},
       FieldKey::totalAmount, "120.00", "arithmetic"},
      {"a credited invoice's amount above the amount credited", "a.pdf",
       {page("Credit Note\nCredit Note Number KR-23-93938\nAmount of Invoice 8278.39 EUR\n"
             "Net total  100.00 EUR\nVAT (20%)  20.00 EUR\nAmount credited  120.00 EUR\n")},
       FieldKey::totalAmount, "120.00", "arithmetic"},
      // A scan reads the mark of the vendor's name unlike in its signature
      // above the number: still the vendor's own line.
      {"the vendor's number below its signature read with another mark", "a.pdf",
       {page("Estrichbau Kr\u00e2mer GmbH\nIndustriestra\u00dfe 14, 55129 Mainz\n\nRechnung\n"
             "Rechnungs-Nr.:  EK-25-0147\nRechnungsdatum:  17.04.2025\n"
             "Nettobetrag  12.628,00\nUmsatzsteuer  entf\u00e4llt\nRechnungsbetrag  12.628,00\n"
             "Mit freundlichen Gr\u00fc\u00dfen\nEstrichbau Kr\u00e4mer GmbH\n"
             "Estrichbau Kr\u00e4mer GmbH  Sparkasse Mainz  USt-IdNr. DE261048379\n")},
       FieldKey::taxID, "DE261048379", "uncontested"},
      // The sum before a cash rounding and the amount to pay after it
      // (seed 5720078).
      {"a total before its cash rounding leaves the amount to pay alone", "a.pdf",
       {page("Rechnung Nr. SS37179\nNettobetrag  100.00\nMWST 8.1 %  8.10\nTotalbetrag  108.10\n"
             "Rundung  -0.05\nTotalbetrag  108.05\n")},
       FieldKey::totalAmount, "108.05", "arithmetic"},
      {"a PO date on an order's confirmation contests its date", "a.pdf",
       {page("ORDER CONFIRMATION\nOrder No: SO-52752\nDate: 15.08.2025\nPO Date: 28.07.2025\n" + kSummary)},
       FieldKey::issueDate, "2025-08-15", ""},
      {"a date nothing names contests the dates", "a.pdf",
       {page(number + "Invoice Date: 03.02.2025\nStamped: 28.01.2025\nDue Date: 17.02.2025\n" + kSummary)},
       FieldKey::issueDate, "2025-02-03", ""},
      {"a date read under words that name another date", "a.pdf",
       {page(number + "Contract date: 28.01.2025\n" + kSummary)}, FieldKey::issueDate, "2025-01-28", ""},
      {"payment terms witness the dates", "a.pdf",
       {page(number + "Invoice Date: 03.02.2025\nDelivery Date: 28.01.2025\nDue Date: 05.03.2025\n" + kSummary +
             "Payment terms: 30 days net\n")},
       FieldKey::dueDate, "2025-03-05", "terms_match_dates"},
      {"an early-payment date is not the terms' due date", "a.pdf",
       {page(number + "Rechnungsdatum: 03.02.2025\nStichtag: 28.01.2025\nFällig am: 13.02.2025\n" + kSummary +
             "Zahlbar innerhalb 10 Tagen mit 2 % Skonto\n")},
       FieldKey::dueDate, "2025-02-13", ""},
      {"the number in the file name", "Invoice_A-1001.pdf", {page(number + kSummary)}, FieldKey::documentNumber,
       "A-1001", "confirmed_elsewhere"},
      {"the number in a file named after the customer's account", "Cari hesap A-1001_ yeni fatura.pdf",
       {page(number + kSummary)}, FieldKey::documentNumber, "A-1001", ""},
      {"the number as the payment reference", "scan.pdf",
       {page(number + kSummary + "Verwendungszweck: A-1001\n")}, FieldKey::documentNumber, "A-1001",
       "confirmed_elsewhere"},
      {"the number again as the customer's reference", "scan.pdf",
       {page(number + kSummary + "Your reference: A-1001\n")}, FieldKey::documentNumber, "A-1001", ""},
      {"the number alone in the subject", "mail.eml",
       {test::section("header:subject", u"Your invoice A-1001"),
        test::section("body:text/plain", toUtf16(number + kSummary))},
       FieldKey::documentNumber, "A-1001", "confirmed_elsewhere"},
      {"the vendor again in the footer", "a.pdf",
       {page("Harbour Fasteners Ltd\nUnit 4, Quay Road, Bristol\n\n" + number + kSummary +
             "\nHarbour Fasteners Ltd, registered in England No 0481223\n")},
       FieldKey::vendorName, "Harbour Fasteners Ltd", "confirmed_elsewhere"},
      {"the vendor spelt by its web address", "a.pdf",
       {page("Krause Bürobedarf GmbH\nwww.krause-buerobedarf.de\n\n" + number + kSummary)}, FieldKey::vendorName,
       "Krause Bürobedarf GmbH", "confirmed_elsewhere"},
      {"a vendor read once", "a.pdf", {page("Harbour Fasteners Ltd\nUnit 4, Quay Road\n\n" + number + kSummary)},
       FieldKey::vendorName, "Harbour Fasteners Ltd", ""},
      // A contract date equal to the order date read the order date twice.
      {"a date read under an order's words on an invoice", "a.pdf",
       {page("INVOICE\n" + number + "Order Date: 14.03.2024\nContract date: 14.03.2024\n" + kSummary)},
       FieldKey::issueDate, "2024-03-14", ""},
      {"a due date read from a payment received", "a.pdf",
       {page(number + "Invoice Date: 11.07.2024\n" + kSummary +
             "Payment is due within 21 days\nPayment received 22.07.2024, thank you\n")},
       FieldKey::dueDate, "2024-07-22", ""},
      {"an order's number is not confirmed by a file the customer named after it",
       "Siparis B-2025-69798.pdf",
       {page("SİPARİŞ ONAYI\nSipariş Numarası: B-2025-69798\n" + kSummary)}, FieldKey::documentNumber,
       "B-2025-69798", ""},
      {"an order's number in the subject of the invoice for that order", "mail.eml",
       {test::section("header:subject", u"Fwd: B-2025-7239 nolu sipariş faturası"),
        test::section("body:text/plain", toUtf16("Fatura\nSipariş Tarihi  20/01/2023\nBelge No  IN-23-3490\n"
                                                 "Sipariş Numarası  B-2025-7239\n" + kSummary))},
       FieldKey::documentNumber, "B-2025-7239", ""},
      {"an order's number on an invoice the customer named after the order", "4500052062.pdf",
       {page("Donau Feinkost e.U.                    Rechnung\n\nKunde:                 Beleg-Nr. SI202363431\n"
             "8270 Graz              Auftragsnr. 4500052062\n" +
             kSummary)},
       FieldKey::documentNumber, "4500052062", ""},
      {"a withholding below the gross total is neither the tax nor a sum's part", "a.pdf",
       {page(number + "Goods value  1,000.00\nVAT 20 %  200.00\nInvoice total  1,200.00\n"
                      "KDV Tevkifatı (7/10)  -140.00\nTotal payable  1,060.00\n")},
       FieldKey::totalAmount, "1200.00", "arithmetic"},
      {"the only IBAN", "a.pdf", {page(number + kSummary + "IBAN: DE89 3704 0044 0532 0130 00\n")},
       FieldKey::iban, "DE89370400440532013000", "uncontested"},
      {"one of two IBANs", "a.pdf",
       {page(number + kSummary + "IBAN: DE89 3704 0044 0532 0130 00\nOther account: DE44 5001 0517 5407 3249 31\n")},
       FieldKey::iban, "DE89370400440532013000", ""},
      // The vendor's second bank printed as another way to pay it.
      {"the first of two banks, the second printed as an alternative", "a.pdf",
       {page(number + kSummary + "IBAN: DE89 3704 0044 0532 0130 00\noder IBAN DE44 5001 0517 5407 3249 31\n")},
       FieldKey::iban, "DE89370400440532013000", "uncontested"},
      {"the only tax ID", "a.pdf", {page(number + kSummary + "USt-IdNr.: DE136695976\n")}, FieldKey::taxID,
       "DE136695976", "uncontested"},
      // The buyer's number under the buyer's words contests no seller's number.
      {"the seller's tax ID beside the buyer's", "a.pdf",
       {page(number + kSummary + "USt-IdNr.: DE136695976\nKunden-USt-IdNr.: DE129273398\n")},
       FieldKey::taxID, "DE136695976", "uncontested"},
      // Nor does one in the block under the buyer's heading, with no words
      // of the buyer's on its own line (seed 5700053).
      {"the seller's tax ID beside the buyer's in the buyer's block", "a.pdf",
       {page("KARADENİZ GIDA A.Ş.\nAnkara Cad. No: 157\n34350 Beşiktaş / İSTANBUL\nKadıköy V.D. - VKN: 6931572755\n\n"
             "SAYIN\nDEMİRTAŞ ELEKTRİK LTD. ŞTİ.\nAtatürk Cad. No: 163\n34616 Beşiktaş / İSTANBUL\n"
             "Beşiktaş V.D. - Vergi Kimlik No: 5299616860\n\n" +
             number + kSummary)},
       FieldKey::taxID, "6931572755", "uncontested"},
      {"a Swiss number with its MWST", "a.pdf", {page(number + kSummary + "MWST: CHE-116.281.710 MWST\n")},
       FieldKey::taxID, "CHE116281710", "uncontested"},
      {"a Canadian dollar printed by its code on every amount", "a.pdf",
       {page(number + "GST/HST No. 812345678 RT0001\nSubtotal  CAD 100.00\nGST 5 %  CAD 5.00\n"
                      "Total  CAD 105.00\n")},
       FieldKey::currency, "CAD", "uncontested"},
      {"GST witnessed by its rate", "a.pdf",
       {page(number + "Subtotal  $100.00\nGST 10%  $10.00\nTotal (inc GST)  $110.00\n")}, FieldKey::taxAmount,
       "10.00", "tax_matches_rate"},
      {"one currency on several amounts", "a.pdf",
       {page(number + "Subtotal  €100.00\nVAT 20%  €20.00\nTotal  €120.00\n")}, FieldKey::currency, "EUR",
       "uncontested"},
  };
  expectWitnessedOrForReview(cases, true);
}

// A sentence telling whom to pay prints the vendor's name a second time
// where the firm paid is the vendor itself; an assignee, a factor or a bank
// paid in its stead, a refund to the customer or a longer name witness
// nothing.
TEST(Witnesses, APayeeLineWitnessesTheVendorPaidItself) {
  const std::string head = "Invoice No: A-1001\n" + kSummary;
  auto paper = [&](const std::string& name, const std::string& foot) {
    return std::vector<TextSection>{page(name + "\n1150 Memorial Avenue\n\n" + head + "\n" + foot + "\n")};
  };
  const std::string lakehead = "Lakehead Marine & Outdoor Ltd.", sunbelt = "Sunbelt Office Interiors, Inc.",
                    harbour = "Harbour Fasteners Ltd";
  const Case cases[] = {
      {"cheques payable to it, another sentence after", "a.pdf",
       paper(lakehead, "Cheques payable to " + lakehead + " Interac e-Transfer: ar@example.ca"),
       FieldKey::vendorName, lakehead, "confirmed_elsewhere"},
      {"checks payable to it after the terms", "a.pdf",
       paper(sunbelt, "Please remit payment by 03/07/2025. Checks payable to " + sunbelt), FieldKey::vendorName,
       sunbelt, "confirmed_elsewhere"},
      {"remit to it at its address", "a.pdf",
       paper("Lone Star Tile & Stone, Inc.", "Remit to Lone Star Tile & Stone, Inc., 9200 Burnet Road, Austin"),
       FieldKey::vendorName, "Lone Star Tile & Stone, Inc.", "confirmed_elsewhere"},
      {"make cheques payable to it", "a.pdf", paper(harbour, "Make cheques payable to: " + harbour + "."),
       FieldKey::vendorName, harbour, "confirmed_elsewhere"},
      {"payable to a factor as assignee", "a.pdf",
       paper("Northern Factors plc", "Cheques payable to Northern Factors plc, assignee of " + harbour),
       FieldKey::vendorName, "Northern Factors plc", ""},
      {"payable to a factor in its care", "a.pdf",
       paper(harbour, "Cheques payable to " + harbour + ", c/o Northern Factors plc"), FieldKey::vendorName, harbour,
       ""},
      {"a bank paid in its name", "a.pdf", paper(harbour, "Remit to " + harbour + ", Hansebank AG, Bristol"),
       FieldKey::vendorName, harbour, ""},
      {"a refund cheque to the name", "a.pdf", paper(harbour, "Refund cheques payable to " + harbour + "."),
       FieldKey::vendorName, harbour, ""},
      {"a longer name paid", "a.pdf", paper(harbour, "Cheques payable to " + harbour + " Pension Trust"),
       FieldKey::vendorName, harbour, ""},
      {"a name whose full stop ends no sentence", "a.pdf", paper(lakehead, "Cheques payable to " + lakehead + " or order"),
       FieldKey::vendorName, lakehead, ""},
      {"the name told apart from the payee's words", "a.pdf",
       paper(harbour, "Our cheques to " + harbour + " are payable monthly"), FieldKey::vendorName, harbour, ""},
  };
  expectWitnessedOrForReview(cases);
}

// A credit note's own number yields to no credited invoice's, and the
// credited invoice's, read alone, stays for review.
TEST(Witnesses, ACreditNotesOwnNumberOverTheCreditedInvoices) {
  const Case cases[] = {
      {"the own number under a correction's label beside the credited invoice's", "a.pdf",
       {page("Rechnungskorrektur\nKorrektur-Nr.: GS/2025/55764 | Rechnungs-Nr.: R2567418\n" + kSummary)},
       FieldKey::documentNumber, "GS/2025/55764", "title_matches_label"},
      // The credited invoice's number and date stand alone on their lines,
      // the title shares its line with the address.
      {"the own number under a correction's title beside the credited invoice's", "a.pdf",
       {page("Rechnungskorrektur                Lindenallee 25, 20210 Hamburg\n\n"
             "                                  Beleg-Nr. CN2563474\n"
             "                                  Datum 29. April 2025\n"
             "                                  Rechnungs-Nr. RE-25-19898\n"
             "                                  Rechnungsdatum 19. April 2025\n\n" +
             kSummary)},
       FieldKey::documentNumber, "CN2563474", "title_matches_label"},
      // A billing mailbox alone on its line names no paper beside the title.
      {"the own number on a credit note with a billing address beside the credited invoice's", "a.pdf",
       {page("Shannon & Kilkee Ltd          CREDIT NOTE\nbilling@shannon-joinery.ie\n"
             "Document No.:            GS/2025/62734\nInvoice No:              INV23600\n" + kSummary)},
       FieldKey::documentNumber, "GS/2025/62734", "title_matches_label"},
      // The customer's order, under a stronger label than the credit's own.
      {"the own number under a label naming no paper beside an order's", "a.pdf",
       {page("Elbtal & Albers AG\nIndustriestraße 3, 04050 Leipzig\nGutschrift\n"
             "Beleg-Nr.:                       24746\nDatum:                           9.5.2025\n"
             "Bezug: Rechnung:                 R 043590\nAuftragsnr.:                     B-2025-21684\n" +
             kSummary)},
       FieldKey::documentNumber, "24746", "title_matches_label"},
      // Its own number and the credited invoice's both under "Fatura No",
      // told apart only by the dates beside them.
      {"the own number under an invoice's label beside the credited invoice's and an order's", "a.pdf",
       {page("Güneş Mobilya SAN. TİC. LTD. ŞTİ.                 e-Arşiv İade Faturası\n"
             "Cumhuriyet Mah. 12. Sok. No: 109\n\n"
             "Fatura No            İade Fatura Tarihi     Fatura No            İlgili Fatura Tarihi\n"
             "CN2440982            03/06/2024             IN-34133             04/05/2024\n"
             "Sipariş No           İrsaliye Tarihi\nPO 53677             31/05/2024\n\n" +
             kSummary)},
       FieldKey::documentNumber, "CN2440982", ""},
      // The order's number first, the credited invoice's under "İlgili
      // Fatura", the own under "Fatura No"; and one with no credited number.
      {"the own number under an invoice's label below an order's and beside the credited invoice's", "a.pdf",
       {page("ANADOLU KIRTASİYE Ltd. Şti.\nAnkara Cad. No: 208, 61956 Ortahisar / TRABZON\n\n"
             "e-Arşiv İade Faturası\n\nİlgili Fatura GIB2025000932197\nİlgili Fatura Tarihi 18.02.2025\n"
             "Sipariş No 4500012957\nFatura No 56060\nSipariş Tarihi 24.02.2025\n"
             "İade Fatura Tarihi 23.03.2025\n\n" +
             kSummary)},
       FieldKey::documentNumber, "56060", ""},
      {"the own number under an invoice's label below an order's", "a.pdf",
       {page("e-Arşiv İade Faturası\n                          SATICI Boğaziçi Kırtasiye SAN. VE TİC. A.Ş.\n\n"
             "Sayın                            Cari Hesap No:          C-87120\n"
             "GÜNEŞ ELEKTRİK Ltd. Şti.         Sipariş No:           ORD-17494\n"
             "Barbaros Bulvarı No: 4           Fatura No:           CR-26-0085\n"
             "35356 Konak / İZMİR              İade Fatura Tarihi:  4 Haziran 2026\n\n" +
             kSummary)},
       FieldKey::documentNumber, "CR-26-0085", ""},
      // Pairs set inline: "Tarih:" after the order's number is the date's
      // own label, and it names no order: the credited invoice's "Fatura
      // Tarihi" does not stand uncontested.
      {"a date after another pair's value on its line is named by its own words", "a.pdf",
       {page("                   Ankara Cad. No: 211\nİade Faturası\n"
             "İlgili Fatura: RE/2025/25543 Fatura Tarihi: 24.04.2025 Sipariş Tarihi: 08.05.2025\n"
             "Sipariş No: ORD-27527 Tarih: 10.05.2025 Fatura No: KR/2025/49716\n" + kSummary)},
       FieldKey::issueDate, "2025-04-24", ""},
      // A scan's grid sets the label on the line above: the invoice's own
      // date was misread, and the order date stood alone (seed 2001324).
      {"a date read under an order's words on the line above", "a.pdf",
       {page("PROFORMA INVOICE\nInvoice No: A-1001\nIronwood & Cedar Inc  Date:\n7/4123\n116 Oak Avenue  Order Date:\n"
             "6/18/23\n" + kSummary)},
       FieldKey::issueDate, "2023-06-18", ""},
      // The credit's own date garbled by recognition: the credited
      // invoice's date stands alone only by the misreading (seed 2722348).
      {"a date under the credited invoice's words where the own date was misread", "a.pdf",
       {page("Gutschrift\nLindner Spedition OHG\nIndustriestraße 191\n\nBeleg-Nr. :  CRN-2024-12531\n"
             "Paul Schulz  Belegdatum :  ,24.3:24\nUrsprungsrechnung :  R202440925\n"
             "70231 Stuttgart  Datum der Rechnung::  17.3.24\n" + kSummary)},
       FieldKey::issueDate, "2024-03-17", ""},
      // The credit's own number under "Korrektur-Nr.", the credited
      // invoice's below it (seed 2753102).
      {"the own number above the credited invoice's under a correction's label", "a.pdf",
       {page("Gutschrift                                                  Limmat Gebäudereinigung SA\n"
             "Bahnhofstrasse 71\n4964 Basel\nUID: CHE-688.303.744\n\nAlpenblick Druckerei Sàrl\nWerkstrasse 173\n"
             "4598 Basel\nBestell-Nr.          PO 30568\nKorrektur-Nr.        2025-59517\n"
             "Belegdatum           14.12.2025\nAuftragsdatum        04.12.2025\n"
             "Rechnungs-Nr.        IN/2025/79164\nDatum der Rechnung 07.12.2025\n" + kSummary)},
       FieldKey::documentNumber, "2025-59517", "title_matches_label"},
      // The title shares the letterhead's cell; the credited invoice's
      // number and amount are no title that its label could fit (seed
      // 5281055).
      {"the credited invoice's number beside the own under a label naming no paper", "a.pdf",
       {page("Toros Danışmanlık SAN. VE TİC. A.Ş. İade Faturası\n"
             "ALICI                          Belge No                  CRN58843\n"
             "Özgür Mobilya Ltd. Şti.        Tarih                     5 Eylül 2025\n"
             "Cumhuriyet Mah. 12. Sok.       Fatura No                 2025/88757\n"
             "61999 Ortahisar / TRABZON      İlgili Fatura Tarihi      18 Ağustos 2025\n"
             "Türkiye                        İlgili Fatura Tutarı      4.140.863,33 TL\n\n" +
             kSummary)},
       FieldKey::documentNumber, "2025/88757", ""},
      // An e-invoice's printout titled as any invoice names itself a
      // return in its type field; the returned invoice's number under
      // "Fatura No" beside the own is no number the title fits (seed
      // 6556564), in a box of labels and values as in a grid.
      {"a return by its type field beside the returned invoice's number", "a.pdf",
       {page("TOROS ELEKTRİK SAN. TİC. LTD. ŞTİ.\nİstiklal Cad. No: 175                   e-Arşiv Fatura\n"
             "35200 Konak / İZMİR\n\n"
             "Alıcı:                                  Özelleştirme Numarası TR1.2.1\n"
             "Boğaziçi Temizlik Hizmetleri LTD. ŞTİ.  Fatura Senaryosu EARSIVFATURA\n"
             "İstiklal Cad. No: 98                    FATURA TİPİ IADE\n"
             "34976 Beşiktaş / İSTANBUL               Belge No CN2397379\n"
             "Türkiye                                 Tarih 16/04/2023\n"
             "                                        Fatura No ARS2023000572894\n"
             "                                        İlgili Fatura Tarihi 28/02/2023\n"
             "                                        Fatura Tutarı 212.927,70 TL\n\n" +
             kSummary)},
       FieldKey::documentNumber, "CN2397379", "title_matches_label"},
      {"a return by its type field in a grid beside the returned invoice's number", "a.pdf",
       {page("e-FATURA\n\nÖzelleştirme No   Senaryo        Fatura Tipi   Belge No      Fatura No\n"
             "TR1.2             TEMELFATURA    IADE          CN2397379     ARS2023000572894\n\n" +
             kSummary)},
       FieldKey::documentNumber, "CN2397379", ""},
      // A label alone over a row of columns: its own column's date could
      // not be read, and the next column's is the due date (seed 5063829).
      {"a date from the next column under a label standing alone", "a.pdf",
       {page("Invoice\nInvoice No: A-1001\n          Due        Page\nDated\nDec 7, 2O24   Jan 6, 2025    1/1\n" +
             kSummary)},
       FieldKey::issueDate, "2025-01-06", ""},
      // Two values run together below a row of labels: the first number
      // below is the customer's code, which the file name repeats (seed
      // 2902554).
      {"a number under the customer code's column where the row below runs two values together",
       "Musteri D35317.pdf",
       {page("e-FATURA                                        Çınar Matbaa SAN. TİC. LTD. ŞTİ.\n"
             "İstiklal Cad. No: 21\n06392 Çankaya / ANKARA\n\n"
             "Müşteri Kodu        Tarih                Vade                Fatura Numarası     Sipariş Tarihi\n"
             "D35317              22.12.2025           21.01.2026          CIN2025000730742 03.12.2025\n\n"
             "Mal Hizmet Toplam Tutarı  1.000,00 TRY\nHesaplanan KDV %20  200,00 TRY\nGENEL TOPLAM  1.200,00 TRY\n")},
       FieldKey::documentNumber, "D35317", ""},
  };
  expectWitnessedOrForReview(cases);
}

// A second witness counts only when it could have caught the first
// reading's mistake. Each case shows a "second" reading that is the same
// evidence again, and a control where the same value has a witness of its own.
TEST(Witnesses, TheSameEvidenceAgainIsNoSecondWitness) {
  const std::string number = "Invoice No: A-1001\n";
  // A header grid whose invoice column was read one column off: the delivery
  // note's number, printed again by a buyer who files by it.
  const std::string grid =
      "Corrib Cleaning Services Teoranta                    Sales Invoice\n"
      "Delivery Note No              Payment due                Invoice Ref\n"
      "085511                        28 February 2024           R 080994\n" + kSummary;
  auto mail = [](std::u16string subject, std::u16string plain, std::u16string html = u"") {
    std::vector<TextSection> s = {test::section("header:from", u"Harbour Fasteners <accounts@harbour-fasteners.co.uk>"),
                                  test::section("header:subject", std::move(subject)),
                                  test::section("body:text/plain", std::move(plain))};
    if (!html.empty()) s.push_back(test::section("body:text/html", std::move(html)));
    return s;
  };
  auto attached = [](std::vector<TextSection> s, const std::string& text) {
    s.push_back(test::section("attachment:invoice.pdf#page:1", toUtf16(text), 1, TextOrigin::textLayer));
    return s;
  };
  const std::string brand =
      "ELEKTRA PLUS\nIhr Fachhändler in Husum\nhusum@elektra-plus.de\n\n" + number + kSummary +
      "\nFernseh-Hansen GmbH & Co. KG, Großstraße 21, 25813 Husum\n";
  const Case cases[] = {
      {"a file named after the delivery note's number", "085511_Invoice.pdf", {page(grid)},
       FieldKey::documentNumber, "R080994", ""},
      // Seed 4209861: recognition cut the number at a misread hyphen.
      {"a file named by a date whose year is the number read", "2023-11-27_Laurentian_Fasteners.pdf",
       {test::section("page:1", toUtf16("INVOICE\nInvoice No. 2023\n" + kSummary), 1, TextOrigin::ocr)},
       FieldKey::documentNumber, "2023", ""},
      // Seed 4375512: recognition put a header grid's rows out of order.
      {"a number the title's own line contradicts", "K-87186.pdf",
       {page("Spedition OHG\nRechnung F03085\nDebitor  Ihr Zeichen\nRg.-Nr.  Belegdatum\nK-87186  4500033957\n"
             "F03085  10.12.2025\n" + kSummary)},
       FieldKey::documentNumber, "K-87186", ""},
      // The same grid on a scan without the title's number to contest it: a
      // row of labels right under another may have lost its values to
      // recognition, and the file name names the customer's number.
      {"a scanned grid's label rows stacked over the customer's number", "K-87186.pdf",
       {test::section("page:1",
                      toUtf16("Spedition OHG\nDebitor  Ihr Zeichen\nRg.-Nr.  Belegdatum\nK-87186  4500033957\n"
                              "F03085  10.12.2025\nLieferschein-Nr.\nDN-77356\n" + kSummary),
                      1, TextOrigin::ocr)},
       FieldKey::documentNumber, "K-87186", ""},
      {"a scanned grid whose labels and values alternate", "F03085.pdf",
       {test::section("page:1",
                      toUtf16("Spedition OHG\nDebitor  Ihr Zeichen\nK-87186  4500033957\nRg.-Nr.  Belegdatum\n"
                              "F03085  10.12.2025\n" + kSummary),
                      1, TextOrigin::ocr)},
       FieldKey::documentNumber, "F03085", "confirmed_elsewhere"},
      {"a file named after the number the document calls its own", "R-080994_Invoice.pdf",
       {page("Invoice No: R-080994\nDelivery Note No: 085511\n" + kSummary)}, FieldKey::documentNumber,
       "R-080994", "confirmed_elsewhere"},
      {"the subject of a reply names the thread's first paper", "mail.eml",
       mail(u"Re: Your invoice A-1001", toUtf16(number + kSummary)), FieldKey::documentNumber, "A-1001", ""},
      {"a message body restating the attachment under the same words", "mail.eml",
       attached(mail(u"Documents", toUtf16(number + "See attachment.\n")), number + kSummary),
       FieldKey::documentNumber, "A-1001", ""},
      {"a message body naming the attachment's number in words of its own", "mail.eml",
       attached(mail(u"Documents", u"See attachment.\nPayment reference: A-1001\n"), number + kSummary),
       FieldKey::documentNumber, "A-1001", "confirmed_elsewhere"},
      {"the plain and HTML renderings of one body", "mail.eml",
       mail(u"Documents", u"Document No: A-1001\n" + toUtf16(kSummary),
            u"Document No.  A-1001\n" + toUtf16(kSummary)),
       FieldKey::documentNumber, "A-1001", ""},
      {"the same number read again under an order's words", "a.pdf",
       {page("Invoice No: 4711\nOrder No: 4711\n" + kSummary)}, FieldKey::documentNumber, "4711", ""},
      {"an older message quoted below a reply", "mail.eml",
       mail(u"Documents", u"Total: 45.00\nInvoice number A-1001\n\n> Amount due: 45.00\n"), FieldKey::totalAmount,
       "45.00", ""},
      {"a total read again in the current message", "mail.eml",
       mail(u"Documents", u"Total: 45.00\nInvoice number A-1001\n\nAmount due: 45.00\n"), FieldKey::totalAmount,
       "45.00", "confirmed_elsewhere"},
      {"a number read beside its paper's name", "a.pdf",
       {page("Pinecrest Hardware Inc\nReceipt # 88120\nSubtotal  27.49\nSales Tax  1.83\nTOTAL  29.32\n")},
       FieldKey::documentNumber, "88120", "title_matches_label"},
      {"a number placed by a title apart from it", "a.pdf",
       {page("Pinecrest Hardware Inc\nRECEIPT\nReceipt # 88120\nSubtotal  27.49\nSales Tax  1.83\nTOTAL  29.32\n")},
       FieldKey::documentNumber, "88120", "title_matches_label"},
      // An order confirmation's "Order No" may be the customer's own order;
      // its number under the confirmation's own name is its own.
      {"an order confirmation's number under the confirmation's name", "a.pdf",
       {page("ORDER CONFIRMATION\nConfirmation No: OC-2024-82307\n" + kSummary)}, FieldKey::documentNumber,
       "OC-2024-82307", "title_matches_label"},
      {"an order confirmation's number under an order's name", "a.pdf",
       {page("ORDER CONFIRMATION\nOrder No: OC-2024-82307\n" + kSummary)}, FieldKey::documentNumber,
       "OC-2024-82307", ""},
      {"a German confirmation's own number", "a.pdf",
       {page("Auftragsbestätigung\nAB-Nr.: OC-82252\nZwischensumme  100,00\nMwSt. 19 %  19,00\nGesamtbetrag  119,00\n")},
       FieldKey::documentNumber, "OC-82252", "title_matches_label"},
      // Seed 6020242: the title itself names the number, beside the grid.
      {"a number after a confirmation's title", "a.pdf",
       {page("Limmat Schreinerei GmbH\n8012 Zürich\nAuftragsbestätigung Nr. ORD62391\n"
             "Rechnung an:                           Belegdatum :       06.03.2023\n"
             "Zwischensumme  100,00\nMwSt. 19 %  19,00\nGesamtbetrag  119,00\n")},
       FieldKey::documentNumber, "ORD62391", "title_matches_label"},
      {"a Turkish confirmation's own number", "a.pdf",
       {page("SİPARİŞ ONAYI\nSipariş Onayı No: SO-2025-4410\nAra Toplam  100,00\nKDV %20  20,00\n"
             "Genel Toplam  120,00\n")},
       FieldKey::documentNumber, "SO-2025-4410", "title_matches_label"},
      {"a brand spelt by its own mail address where another firm issues", "a.pdf", {page(brand)},
       FieldKey::vendorName, "ELEKTRA PLUS", ""},
      // The Swiss firm's "SA" in the attached paper's foot (seed 4508257).
      {"a brand as the sender where a Swiss firm issues", "mail.eml",
       {test::section("header:from", u"ELEKTRA PLUS Luzern Buchhaltung <rechnung@alpenblick-office.ch>"),
        test::section("header:subject", u"GUTSCHRIFT"),
        test::section("body:text/plain",
                      u"Guten Tag,\n\nIhr Dokument von Alpenblick Bürobedarf liegt bei.\n\nMit freundlichen Grüßen\n"
                      u"Katrin Vogt\n"),
        test::section("attachment:GS 4534.pdf#page:1",
                      toUtf16("ELEKTRA PLUS\nELEKTRA PLUS Luzern\nrechnung@alpenblick-office.ch\n\n" + number +
                              kSummary + "\nAlpenblick Bürobedarf SA    Web: www.alpenblick-office.ch\n"
                              "Bahnhofstrasse 34          MWST: CHE-434.547.758 TVA\n6725 Luzern\n"),
                      1, TextOrigin::textLayer)},
       FieldKey::vendorName, "ELEKTRA PLUS Luzern", ""},
      {"a row read by headers that name each column", "a.pdf",
       {page(number + "Netto  USt  Brutto\nSumme  1.000,00  190,00  1.190,00\n")}, FieldKey::taxAmount, "190.00",
       "arithmetic"},
      {"a rate, its base and the tax printed on one line", "a.pdf",
       {page("INVOICE\n" + number + "Net amount  100.00  VAT 20%  20.00\n")}, FieldKey::taxAmount, "20.00", ""},
      {"the document's one rate over a subtotal of its own", "a.pdf",
       {page("INVOICE\n" + number + "Prices in EUR, VAT 20%\nSubtotal  100.00\nVAT  20.00\n")}, FieldKey::taxAmount,
       "20.00",
       "tax_matches_rate"},
  };
  expectWitnessedOrForReview(cases);
  // A row whose sum holds whichever column is which: its freight is never
  // a verified tax.
  const FieldResult tax = fieldOf(
      run({"freight", "a.pdf", {page(number + "Position  Warenwert  Fracht  Gesamt\nSumme  1.000,00  80,00  1.080,00\n")},
           FieldKey::taxAmount, "", ""}),
      FieldKey::taxAmount);
  EXPECT_FALSE(tax.status == FieldStatus::verified && tax.value == "80.00");
  // A discount read as the row's tax proves no net (seed 6011475: the
  // legend below a scanned row, past a speck read as a line of its own; and
  // a bare row).
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const TextSection discounted[] = {
      scan(number + "Gesamtbetrag  3.981,15  -597,17  3.383,98\n.\n(Warenwert, Rabatt, Gesamtbetrag)\n"),
      page(number + "Gesamtbetrag  3.981,15  -597,17  3.383,98\n"),
  };
  for (const TextSection& s : discounted) {
    SCOPED_TRACE(toUtf8(s.text));
    const DocumentResult result = run({"discount", "a.pdf", {s}, FieldKey::subtotal, "", ""});
    const FieldResult& net = fieldOf(result, FieldKey::subtotal);
    EXPECT_FALSE(net.status == FieldStatus::verified && net.value == "3981.15");
    // The legend names the discount: it is not offered as the tax.
    if (s.origin == TextOrigin::ocr) {
      EXPECT_NE(fieldOf(result, FieldKey::taxAmount).value, "-597.17");
    }
  }
}

// Misreads repeat: the lira sign read as a 1 before the subtotal and the
// total alike still adds up, but its tax is then the rate it prints of the
// subtotal without that figure (seed 6892987).
TEST(Witnesses, AScannedValueMisreadAlikeIsNoWitnessOfItself) {
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  auto lira = [](const std::string& net, const std::string& gross) {
    return "FATURA\nFatura No: 2025/77012\nMal Hizmet Toplam Tutarı  " + net + "\nHesaplanan KDV (%20)  5.374,69\n" +
           "Genel Toplam  " + gross + "\n";
  };
  for (FieldKey field : {FieldKey::subtotal, FieldKey::totalAmount}) {
    SCOPED_TRACE(std::string(rawValue(field)));
    const DocumentResult misread = run({"misread", "scan.pdf", {scan(lira("126.873,43", "132.248,12"))}, field, "", ""});
    EXPECT_NE(fieldOf(misread, field).status, FieldStatus::verified);
    const DocumentResult read = run({"read", "scan.pdf", {scan(lira("26.873,43", "32.248,12"))}, field, "", ""});
    EXPECT_EQ(fieldOf(read, field).status, FieldStatus::verified);
  }
  // A searchable scan's layer that reads a summed total otherwise takes
  // nothing from it, nor from the currency on it: the sum witnesses its
  // characters.
  const std::string invoice = "INVOICE\nInvoice No: A-1001\nSubtotal  100.00 EUR\nVAT 20%  20.00 EUR\nTotal  120.00 EUR\n";
  DocumentText text;
  text.format = DocumentFormat::pdf;
  text.sections = {scan(invoice)};
  auto document = std::make_shared<const LoadedDocument>(
      "scan.pdf", text.format, std::move(text), std::vector<std::string>{"page:1"}, "", 0, 0, 0, LoadedDocument::Pages{},
      nullptr,
      LoadedDocument::RecognitionLayers{
          {"page:1", u"INVOICE\nInvoice No: A-1001\nSubtotal 100.00 EUR\nVAT 20% 20.00 EUR\nTotal 126.00 EUR\n"}});
  const DocumentResult layered = ExtractionPipeline{.mode = ExtractionMode::rules}.extract(document, "doc");
  EXPECT_EQ(fieldOf(layered, FieldKey::totalAmount).status, FieldStatus::verified);
  EXPECT_EQ(fieldOf(layered, FieldKey::currency).status, FieldStatus::verified);
}

// A German tax office's number and an EIN carry no check digits, only their
// printed shape: bare digits in another shape under their words are
// neither, whatever check they pass by chance (a Turkish one, a Canadian
// one), and the German number is of a German account's country.
TEST(Witnesses, ANumberWithoutCheckDigitsIsTheVendorsByItsShape) {
  const std::string number = "Invoice No: A-1001\n";
  const Case cases[] = {
      {"a German tax office's number beside a German account", "a.pdf",
       {page(number + kSummary + "Steuernummer: 21/815/08150\nIBAN: DE89 3704 0044 0532 0130 00\n")},
       FieldKey::taxID, "2181508150", "uncontested"},
      {"an EIN", "a.pdf", {page(number + kSummary + "EIN: 12-3456789\n")}, FieldKey::taxID, "123456789",
       "uncontested"},
      {"ten digits passing a Turkish check under a German tax number's words", "a.pdf",
       {page(number + kSummary + "Steuernummer: 7975432314\n")}, FieldKey::taxID, "7975432314", ""},
      {"nine digits passing a Canadian check under an EIN's word", "a.pdf",
       {page(number + kSummary + "EIN: 336405626\n")}, FieldKey::taxID, "336405626", ""},
  };
  expectWitnessedOrForReview(cases);
}

// Recognised text may misread its characters: a scanned value needs a
// witness of its characters too, which a sum or check digits give and the
// title or the lack of another value of the kind do not.
TEST(Witnesses, AScannedValueNeedsAWitnessOfItsCharacters) {
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const std::string invoice = "INVOICE\nInvoice No: A-1001\n" + kSummary;
  const std::string liraSigns = "FATURA\nFatura No: A-1001\nAra Toplam  100,00 &\nKDV %20  20,00 &\n"
                                "Genel Toplam  120,00 &\n";
  const std::string lira = liraSigns + "Yalnız: Yüz Yirmi Türk Lirası\n";
  const std::string kTurkishIBAN = "IBAN: TR33 0006 1005 1978 6457 8413 26\n";
  const std::string payable = "Self-billed invoice\nInvoice # RE 003259\nAmount payable  EUR 5649.52\n";
  const Case cases[] = {
      {"a sum", "scan.pdf", {scan(invoice)}, FieldKey::totalAmount, "120.00", "arithmetic"},
      // The footer prints the letterhead's firm, one letter misread atop: the
      // number under the letterhead is still the vendor's.
      {"a VAT number under a letterhead its footer prints with a letter read otherwise", "scan.pdf",
       {scan("Severn Vale Catering Eguipment Ltd  INVOICE\nUnit 9, Bristol Road Trading Estate, Gloucester GL2 5DB\n"
             "Tel 01452 555 208 - VAT Reg No GB 330 6128 93\nInvoice to  Invoice No:  SVC-25-1093\n"
             "The Old Mill Tearooms  Invoice Date:  04/06/2025\nMill Street  Account:  OMT01\n"
             "Tewkesbury GL20 5SE  Due Date:  04/07/2025\n" + kSummary +
             "Payment terms: 30 days from the invoice date.\n"
             "Barclays Bank - Sort code 20-71-45 : Account 53092817 - IBAN GB63 BARC 2071 4553 0928 17\n"
             "Severn Vale Catering Equipment Ltd - Registered in England and Wales No. 06221874\n")},
       FieldKey::taxID, "GB330612893", "uncontested"},
      // A speck after each figure of a proforma's summary reads as a minus:
      // its tax still holds the rate and the amounts still add up (seed 4363652).
      {"a tax signed by a speck", "scan.pdf",
       {scan("PROFORMA INVOICE\nInvoice No: PI/2023/78684\nSubtotal  5,980.53-\nVAT@23%  1,375.52-\n"
             "Balance due  €7,356.05-\n")},
       FieldKey::taxAmount, "-1375.52", ""},
      {"a total signed by a speck", "scan.pdf",
       {scan("PROFORMA INVOICE\nInvoice No: PI/2023/78684\nSubtotal  5,980.53-\nVAT@23%  1,375.52-\n"
             "Balance due  €7,356.05-\n")},
       FieldKey::totalAmount, "-7356.05", ""},
      // Seed 6570613: a credit's minus before its currency read as a dash.
      {"a credit's net under a bare word, its minus read as a dash", "scan.pdf",
       {scan("CREDIT NOTE\nCredit Note No: CN-1001\nNet  —GBP 100.00\nVAT 20%  —GBP 20.00\n"
             "Total credit  —GBP 120.00\n")},
       FieldKey::subtotal, "-100.00", "arithmetic"},
      // Seed 6571135: "hariç" read without its cedilla still makes the
      // total's words the net's.
      {"a Turkish net whose cedilla recognition dropped", "scan.pdf",
       {scan("FATURA\nFatura No: A-1001\nToplam Tutar (KDV Haric)  100,00 TRY\nHesaplanan KDV %20  20,00 TRY\n"
             "Vergiler Dahil Toplam  120,00 TRY\n")},
       FieldKey::subtotal, "100.00", "arithmetic"},
      {"a credit's own sign", "scan.pdf",
       {scan("CREDIT NOTE\nCredit Note No: CN-1001\nSubtotal  -100.00\nVAT 20%  -20.00\nTotal  -120.00\n")},
       FieldKey::totalAmount, "-120.00", "arithmetic"},
      {"the title alone", "scan.pdf", {scan(invoice)}, FieldKey::documentNumber, "A-1001", ""},
      {"a VAT number whose check digits hold", "scan.pdf", {scan(invoice + "USt-IdNr.: DE930166133\n")},
       FieldKey::taxID, "DE930166133", "uncontested"},
      {"a VAT number of a shape without check digits", "scan.pdf", {scan(invoice + "VAT No: ESX1234567X\n")},
       FieldKey::taxID, "ESX1234567X", ""},
      {"a Turkish tax number under its own words", "scan.pdf", {scan(invoice + "VKN: 7975432314\n")},
       FieldKey::taxID, "7975432314", "uncontested"},
      {"an ABN under its letters with points", "scan.pdf", {scan(invoice + "A.B.N. 25 355 737 212\n")},
       FieldKey::taxID, "25355737212", "uncontested"},
      // The columns of a header close up on a scan: the date beside the
      // number is no second tax ID, and the word read into the number's
      // match names the number itself.
      {"an ABN with a date in its line's next column", "scan.pdf",
       {scan("TAX INVOICE\nInvoice No: A-1001\nABN 66 640 118 297  Date:  16/06/2025\n" + kSummary)},
       FieldKey::taxID, "66640118297", "uncontested"},
      {"ten digits under a German tax number's words", "scan.pdf", {scan(invoice + "Steuernummer: 7975432314\n")},
       FieldKey::taxID, "7975432314", ""},
      {"a Turkish tax number after its tax office's name", "scan.pdf", {scan(invoice + "KADIKÖY V.D. 7975432314\n")},
       FieldKey::taxID, "7975432314", "uncontested"},
      // Only a letter stands after an Irish number's seven digits.
      {"an Irish number whose check letter recognition read as a digit", "scan.pdf",
       {scan(invoice + "VAT No: IE92047151\n")}, FieldKey::taxID, "IE9204715I", "uncontested"},
      // Read with the account's digits, but no check digits cover them: the
      // characters must still be read sure.
      {"a Canadian number whose program account recognition read with an O", "scan.pdf",
       {scan(invoice + "GST/HST No. 81234 5676 RTO001\n")}, FieldKey::taxID, "812345676RT0001", ""},
      {"a total that a row adds up with another to a third", "scan.pdf",
       {scan("Gutschrift Nr. KR/2025/7780\nBelegdatum: 16.10.2025\nAnz.  MwSt.  Gesamtpreis\nPlakate A2 matt  20\n"
             "8.1%  228.40\nSatz  Netto  Mwst.\n8.1%  Brutto\n228.40  18.50  246.90\n"
             "Total exkl. MWST  zzgl. MWST 8.1 %  Gesamtbetrag\nSumme  228.40\n18.50  Fr. 246.90\n")},
       FieldKey::totalAmount, "228.40", ""},
      {"a name recognised twice in the scan", "scan.pdf",
       {scan("Harbour Fasteners Ltd\n" + invoice + "\nHarbour Fasteners Ltd, registered in England No 0481223\n")},
       FieldKey::vendorName, "Harbour Fasteners Ltd", ""},
      // Only digits stand after the country's letters.
      {"an IBAN whose check digits recognition read as the letter O", "scan.pdf",
       {scan(invoice + "Bank: IBAN DEO8 3704 0044 0532 0130 03 - BIC COBADEFFXXX\n")}, FieldKey::iban,
       "DE08370400440532013003", "uncontested"},
      // Seed 5994406: the factor's IBAN, its space read as a colon, is no
      // valid IBAN as read, but another account all the same; the
      // vendor's own printed again, a digit misread as well, is none.
      {"an IBAN beside a factor's that recognition misread", "scan.pdf",
       {scan(invoice + "Zahlungen nur an: Gruber Factoring AG, IBAN AT20 7611:1590 9171 9000, BIC BJHIAT22XXX\n"
             "IBAN: AT63 2707 1623 3703 1302 BIC: KYZUAT22\n")},
       FieldKey::iban, "AT632707162337031302", ""},
      // Seed 6072566: the supplier's account, its check digits read as a
      // letter, beside the issuer's in a self-billed credit's footer.
      {"an IBAN beside another whose check digits read as a letter", "scan.pdf",
       {scan(invoice + "Auszahlung auf Ihr Konto: IBAN DEG4 7775 5106 1239 6073 57\n"
             "IBAN: AT63 2707 1623 3703 1302 BIC: KYZUAT22\n")},
       FieldKey::iban, "AT632707162337031302", ""},
      // Seed 6345677: the factor's IBAN, its country's "I" read as a one.
      {"an IBAN beside a factor's whose country recognition read as a digit", "scan.pdf",
       {scan(invoice + "Payable to our factor only: Tessera Invoice Finance Ltd, IBAN 1T91B0921757122612679459162\n"
             "IBAN: AT63 2707 1623 3703 1302 BIC: KYZUAT22\n")},
       FieldKey::iban, "AT632707162337031302", ""},
      // Seed 6571750: the vendor's second bank, read whole with its check
      // digits, is printed as another way to pay, as in text.
      {"an IBAN beside the vendor's second bank printed as another way to pay", "scan.pdf",
       {scan(invoice + "IBAN: AT63 2707 1623 3703 1302 BIC: KYZUAT22\n"
             "oder IBAN DE08 3704 0044 0532 0130 03\n")},
       FieldKey::iban, "AT632707162337031302", "uncontested"},
      {"an IBAN beside another valid one printed as no other way to pay", "scan.pdf",
       {scan(invoice + "IBAN: AT63 2707 1623 3703 1302 BIC: KYZUAT22\n"
             "Zahlungen nur an: IBAN DE08 3704 0044 0532 0130 03\n")},
       FieldKey::iban, "AT632707162337031302", ""},
      {"an IBAN after words that name no account", "scan.pdf",
       {scan(invoice + "Bitte IBAN angeben bei Rückfragen\nIBAN: AT63 2707 1623 3703 1302 BIC: KYZUAT22\n")},
       FieldKey::iban, "AT632707162337031302", "uncontested"},
      {"an IBAN printed again with a digit misread", "scan.pdf",
       {scan(invoice + "IBAN: AT63 2707 1623 3703 1302 BIC: KYZUAT22\nIBAN AT63 2707:1623 3703 1308\n")},
       FieldKey::iban, "AT632707162337031302", "uncontested"},
      // "§ 14 Abs. 2 UStG" read with a dollar is no second currency.
      {"euros beside a section sign recognition read as a dollar", "scan.pdf",
       {scan("RECHNUNG\nRechnungsnummer: A-1001\nZwischensumme  100,00 €\nMwSt. 20 %  20,00 €\n"
             "Gesamtbetrag  120,00 €\nAbrechnung im Gutschriftverfahren nach $ 14 Abs. 2 UStG\n"
             "Bauleistung nach $ 48b EStG\nIBAN DE08 3704 0044 0532 0130 03\n")},
       FieldKey::currency, "EUR", "uncontested"},
      // Recognition read every "₺" as "&": the lira named in words and the
      // account's country say it twice; alone, or beside a euro, neither.
      {"the lira in words with a Turkish account", "scan.pdf", {scan(lira + kTurkishIBAN)}, FieldKey::currency,
       "TRY", "uncontested"},
      {"the lira in words alone", "scan.pdf", {scan(lira)}, FieldKey::currency, "TRY", ""},
      {"the lira in words beside a euro", "scan.pdf", {scan(lira + "Kur: 1 EUR = 35,20\n" + kTurkishIBAN)},
       FieldKey::currency, "EUR", ""},
      {"the lira in words beside francs in a word", "scan.pdf",
       {scan(lira + "Ödeme İsviçre frankı veya Franken ile\n" + kTurkishIBAN)}, FieldKey::currency, "TRY", ""},
      // Seed 6721057: no words name it, but every amount shows its sign read
      // as a mark; with the account's country that is the lira, alone or
      // beside a dollar's sign (an "Ş" read so, seed 6720767) not.
      {"the lira's signs read as marks with a Turkish account", "scan.pdf", {scan(liraSigns + kTurkishIBAN)},
       FieldKey::currency, "TRY", "uncontested"},
      {"the lira's signs read as marks alone", "scan.pdf", {scan(liraSigns)}, FieldKey::currency, "TRY", ""},
      {"the lira's signs read as marks beside a dollar's sign", "scan.pdf",
       {scan("GÜNEŞ Pazar Yeri SAN. VE TIC. A. $:\n" + liraSigns + kTurkishIBAN)}, FieldKey::currency, "TRY", ""},
      // Seed 2231711: "1056.41" read "1056.4i" is a cent off the rate's
      // tax, which rounding per line would excuse in text but not here.
      {"a tax the rate's to the cent", "scan.pdf", {scan(payable + "of which VAT 23%  EUR 1056.41\n")},
       FieldKey::taxAmount, "1056.41", "tax_matches_rate"},
      {"a tax a cent off the rate's", "scan.pdf", {scan(payable + "of which VAT 23%  EUR 1056.4i\n")},
       FieldKey::taxAmount, "1056.40", ""},
  };
  expectWitnessedOrForReview(cases);
  // Seed 2265375: a speck read between two columns of a table by rate's
  // second row does not make its first row the document's totals.
  const FieldResult tax = fieldOf(
      run({"table by rate", "scan.pdf",
           {scan("INVOICE\nInvoice No. EAR2024000717367\nNet  VAT  Gross\n6411,00  1282,20  7693,20\n"
                 "2402,32  240,23  »  2642,55\nTotal net  8813,32\nTax 20 %  1282,20\nTax 10 %  240,23\n"
                 "VAT total  1522,43\nTotal due  .  10335,75\n")},
           FieldKey::taxAmount, "", ""}),
      FieldKey::taxAmount);
  EXPECT_FALSE(tax.status == FieldStatus::verified && tax.value == "1282.20");
}

// A row that dates its amounts under their headers lists another paper:
// the invoice a credit note credits (seed 6034685: its net, tax and total
// verified as the credit's), the interim invoice a final one deducts.
TEST(Witnesses, AmountsInADatedRowAreAnotherPapers) {
  const Case cases[] = {
      {"a credited invoice's amounts in a dated row above the credit's own", "a.pdf",
       {page("Rechnungskorrektur\nGutschrift Nr.: CN/2025/22138\nUrsprüngliche Rechnung\n"
             "Rechnung   vom                  Nettobetrag      MwSt.     Rechnungsbetrag\n"
             "58996      24. November 2024       11263,79    2252,76            13516,55\n"
             "Nettobetrag  -100,00\nUSt. 20 %  -20,00\nGutschriftsbetrag  -120,00\n")},
       FieldKey::totalAmount, "-120.00", "arithmetic"},
      {"an interim invoice's amounts in a dated row above the final invoice's own", "a.pdf",
       {page("Schlussrechnung\nRechnung Nr.: RE-2025-0412\n"
             "Abschlagsrechnung   Datum          Netto      MwSt.      Brutto\n"
             "RE-2025-0388        12.05.2025   5.000,00    950,00    5.950,00\n"
             "Nettobetrag  12.000,00\nUSt. 19 %  2.280,00\nRechnungsbetrag  14.280,00\n"
             "abzgl. Abschlagsrechnungen  -5.950,00\nRestbetrag  8.330,00\n")},
       FieldKey::subtotal, "12000.00", "arithmetic"},
      {"a credited invoice's amounts in a dated row, the credit's own total unlabelled", "a.pdf",
       {page("Rechnungskorrektur\nGutschrift Nr.: CN/2025/22138\n"
             "Rechnung   vom                  Nettobetrag      MwSt.     Rechnungsbetrag\n"
             "58996      24. November 2024       11263,79    2252,76            13516,55\n")},
       FieldKey::totalAmount, "13516.55", ""},
  };
  expectWitnessedOrForReview(cases);
}

// The paper's own header grid, where its number stands, holds the numbers
// its issuer prints: the one tax ID there is the vendor's, however far from
// the page's foot. The customer's lines that merely run on into the grid
// do not.
TEST(Witnesses, TheOnlyTaxIDInThePapersOwnHeaderGrid) {
  const std::string top = "Fenwick Office Supplies PLC\n148 Dock Street\nYork YO5 2PF\nVAT INVOICE\n";
  const std::string below = "Item  Units  Line total\nA4 copier paper  37 box  962.00\nToner cartridge  3  330.00\n"
                            "Lever arch files  5 box  109.75\nDesk chair  1  220.00\n"
                            "Subtotal  1,621.75\nVAT 20%  324.35\nTotal due  1,946.10\nNet 30\n"
                            "Payment details\nSort code 20-00-00  Account 12345678\n";
  const std::string customer = "Invoice address:\nBrightwater Logistics Ltd.\n101 High Street\nHull HU6 5YX\n";
  const std::string window = "Fenwick Office Supplies PLC - 148 Dock Street - York YO5 2PF\nBrightwater Logistics Ltd.\n"
                             "101 High Street\nHull HU6 5YX\n";
  const Case witnessed[] = {
      {"below the number in a grid of its own", "a.pdf",
       {page(top + window + "Invoice No:              F25448\nDate of issue:        02.11.2024\n"
                               "Purchase Order:        ORD-95408\nVAT number:      GB 135 7918 45\n" + below)},
       FieldKey::taxID, "GB135791845", "uncontested"},
      {"above the number, the grid's rows above it too", "a.pdf",
       {page(top + "Due Date:         12.11.2024\nVAT number:      GB 135 7918 45\nInvoice No:              F25448\n"
                   "Date of issue:        02.11.2024\n" + customer + below)},
       FieldKey::taxID, "GB135791845", "uncontested"},
      {"in the grid's column beside the customer's block", "a.pdf",
       {page(top + "Brightwater Logistics Ltd.               Invoice No:     F25448\n"
                   "101 High Street                          Date of issue:  02.11.2024\n"
                   "Hull HU6 5YX                             VAT number:     GB 135 7918 45\n" + below)},
       FieldKey::taxID, "GB135791845", "uncontested"},
  };
  expectWitnessedOrForReview(witnessed);
  const Case notWitnessed[] = {
      {"closing the customer's address right over the grid", "a.pdf",
       {page(top + window + "VAT: GB 135 7918 45\nInvoice No:              F25448\n"
                               "Date of issue:        02.11.2024\n" + below)},
       FieldKey::taxID, "GB135791845", ""},
      {"under a customer's heading below the number", "a.pdf",
       {page(top + "Invoice No:              F25448\nDate of issue:        02.11.2024\nInvoice address:\n"
                   "Brightwater Logistics Ltd.\nVAT number:      GB 135 7918 45\n" + below)},
       FieldKey::taxID, "GB135791845", ""},
      {"in the customer's address below the grid", "a.pdf",
       {page(top + "Invoice No:              F25448\nDate of issue:        02.11.2024\n"
                   "Brightwater Logistics Ltd.\n101 High Street\nVAT number:      GB 135 7918 45\n" + below)},
       FieldKey::taxID, "GB135791845", ""},
      {"in the left column, the grid's value beside it", "a.pdf",
       {page(top + window + "Invoice No:              F25448\n"
                               "VAT: GB 135 7918 45             Date of issue:        02.11.2024\n" + below)},
       FieldKey::taxID, "GB135791845", ""},
  };
  for (const Case& c : notWitnessed) {
    SCOPED_TRACE(c.name);
    const FieldResult f = fieldOf(run(c), c.field);
    EXPECT_FALSE(f.status == FieldStatus::verified && f.value == c.value) << testing::PrintToString(f.validation.passed);
  }
}

// Seed 6024636: rows of references in the header's grid stand between the
// order's date and the binding date, whose word is read as no label: the
// binding date is the grid's, no letter's date, and the order's date is
// the confirmation's.
TEST(Witnesses, AGridsDateBelowItsReferencesIsNoLettersDate) {
  const Case cases[] = {
      {"a binding date below a grid's references under its order date", "a.pdf",
       {page("Brandner Software                                 Auftragsbestätigung\n"
             "Industriestraße 148\n70719 Stuttgart\n"
             "Auftrags-Nr.                    OC 036283\n"
             "Auftragsdatum                  03 Apr 2025\n"
             "Kd.-Nr.                           M-97016\n"
             "Referenz                            T-8471\n"
             "Bindefrist                     03 Mai 2025\n"
             "Rechnung an:\nRheinblick Befestigungstechnik UG (haftungsbeschränkt)\nHauptstraße 125\n80475 München\n"
             "Netto-Summe                         3658,95 EUR\n19 % USt. auf 3658,95 EUR            695,20 EUR\n"
             "Auftragswert brutto               4354,15 EUR\n"
             "Brandner Software          Amtsgericht Stuttgart HRB 64318   USt-ID: DE343 828 546\n")},
       FieldKey::issueDate, "2025-04-03", ""},
  };
  expectWitnessedOrForReview(cases);
}

// A scanned till's speck above its letterhead, read as a stray letter, is
// no line of the page: the ABN under the name is still the letterhead's.
// A word of another firm there leaves the name's place, and its number's,
// in doubt.
TEST(Witnesses, AScansSpeckAboveTheLetterheadLeavesItsTaxIDTheVendors) {
  const std::string till = "KOOKABURRA GARDEN SUPPLIES\nKookaburra Garden Supplies Pty Ltd\nABN 12 270 459 813\n"
                           "12 Musgrave Rd, Red Hill QLD 4059\nTAX INVOICE\nReceipt No: 004571\n"
                           "POTTING MIX PREMIUM 25L  19.80\nHOSE CONNECTOR SET 12MM  12.95\nGARDEN GLOVES LARGE  9.90\n"
                           "TOTAL  $42.65\nCASH TENDERED  $50.00\nCHANGE  $7.35\nGST included in total  $3.88\n"
                           "Items: 3\nKeep your receipt for returns\nThanks for shopping local!\n";
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const Case cases[] = {
      {"nothing above the letterhead", "r.pdf", {scan(till)}, FieldKey::taxID, "12270459813", "uncontested"},
      {"a speck read as a letter above it", "r.pdf", {scan("d\n" + till)}, FieldKey::taxID, "12270459813",
       "uncontested"},
      {"another firm's word above it", "r.pdf", {scan("Mitre\n" + till)}, FieldKey::taxID, "12270459813", ""},
  };
  expectWitnessedOrForReview(cases);
}

// Seed 6316323: recognition read an umlaut of the scanned letterhead as a
// circumflex ("Albers Gebâudereinigung KG") and the return address's with
// its dots. The name is offered as that print reads it, still for review:
// one print's marks witness nothing. Seed 6484622: the grave of a Swiss
// "Sàrl" read as a circumflex atop and two dots in the footer; a legal form
// is offered as it is spelt. A mark the letterhead's reading dropped is
// offered as another print reads it, where no print reads it otherwise and
// other lines of the paper bear that mark.
TEST(Witnesses, AScannedNameIsOfferedWithTheUmlautsAnotherPrintReads) {
  const std::string rest = "Rechnung\nRechnungsnummer: R-2025-118\nDatum: 28.01.2025\n\nHotel Adler GmbH\n"
                           "Hauptstraße 216\n28998 Bremen\n\nNetto  100,00 EUR\nMwSt. 19 %  19,00 EUR\n"
                           "Gesamt  119,00 EUR\n";
  // A Swiss customer with no legal form, so that the letterhead's is the
  // only firm's name on the paper.
  const std::string swiss = "Rechnung\nRechnungsnummer: R-2025-118\nDatum: 28.01.2025\n\nHotel Adler\n"
                            "Seestrasse 21\n6004 Luzern\n\nNetto  100.00 CHF\nMwSt. 8.1 %  8.10 CHF\n"
                            "Total  108.10 CHF\n";
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const Case cases[] = {
      {"the return address reads the umlaut", "s.pdf",
       {scan("Albers Gebâudereinigung KG\nAlbers Gebäudereinigung KG | Industriestraße 210 | 80902 München\n" + rest)},
       FieldKey::vendorName, "Albers Gebäudereinigung KG", ""},
      {"no print reads it", "s.pdf",
       {scan("Albers Gebâudereinigung KG\nIndustriestraße 210 | 80902 München\n" + rest)}, FieldKey::vendorName,
       "Albers Gebâudereinigung KG", ""},
      {"another print reads another name", "s.pdf",
       {scan("Albers Gebâudereinigung KG\nAlbers Gebäudetechnik KG | Industriestraße 210 | 80902 München\n" + rest)},
       FieldKey::vendorName, "Albers Gebâudereinigung KG", ""},
      {"a legal form's grave read as a circumflex and as two dots", "s.pdf",
       {scan("Schreinerei Brunner Sârl\nSchreinerei Brunner Särl | Rue du Lac 12 | 1003 Lausanne\n" + swiss)},
       FieldKey::vendorName, "Schreinerei Brunner Sàrl", ""},
      {"a legal form in capitals with the wrong mark", "s.pdf",
       {scan("SCHREINEREI BRUNNER SÂRL\nRue du Lac 12 | 1003 Lausanne\n" + swiss)}, FieldKey::vendorName,
       "SCHREINEREI BRUNNER SÀRL", ""},
      {"a legal form printed plain stays plain", "s.pdf",
       {scan("Schreinerei Brunner Sarl\nRue du Lac 12 | 1003 Lausanne\n" + swiss)}, FieldKey::vendorName,
       "Schreinerei Brunner Sarl", ""},
      // Marks the letterhead's reading dropped and the footer's reads.
      {"the footer reads a dropped umlaut", "s.pdf",
       {scan("Schmidt Getrankemarkt KG\nIndustriestraße 210 | 80902 München\n" + rest +
             "Schmidt Getränkemarkt KG | Sparkasse Bremen\nGeschäftsführer: Jan Schmidt\n")},
       FieldKey::vendorName, "Schmidt Getränkemarkt KG", ""},
      {"a speck read as a mark no other line bears", "s.pdf",
       {scan("Slaney Joinery Limited\nIndustriestraße 210 | 80902 München\n" + rest +
             "Slâney Joinery Limited | Registered in Englând and Wales\n")},
       FieldKey::vendorName, "Slaney Joinery Limited", ""},
      {"two prints add other marks", "s.pdf",
       {scan("Schmidt Getrankemarkt KG\nSchmidt Getrânkemarkt KG | Industriestraße 210\n" + rest +
             "Schmidt Getränkemarkt KG | Sparkasse Bremen\n")},
       FieldKey::vendorName, "Schmidt Getrankemarkt KG", ""},
      {"a print drops a mark read atop", "s.pdf",
       {scan("Schmidt Getränkemarkt Müller KG\nIndustriestraße 210 | 80902 München\n" + rest +
             "Schmidt Getrankemarkt Muller KG | Sparkasse Bremen\n")},
       FieldKey::vendorName, "Schmidt Getränkemarkt Müller KG", ""},
      {"a print adds one mark and drops another", "s.pdf",
       {scan("Schmidt Getrankemarkt Müller KG\nIndustriestraße 210 | 80902 München\n" + rest +
             "Schmidt Getränkemarkt Muller KG | Sparkasse Bremen\n")},
       FieldKey::vendorName, "Schmidt Getrankemarkt Müller KG", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(c);
    const FieldResult& f = fieldOf(r, c.field);
    EXPECT_EQ(f.value, c.value);
    EXPECT_NE(f.status, FieldStatus::verified);
  }
}

// An order's or an account's digits that happen to pass some country's
// check are no second party's tax ID beside the vendor's own in its footer.
TEST(Witnesses, TheVendorsFooterTaxIDBesideNumbersOfNoParty) {
  const std::string items = "Description  Quantity  Amount\nPipette tips 200 ul  59 box  4,006.69\n"
                            "Calibration kit CK-7  1  654.00\n";
  const std::string summary = "Total net  GBP 4,660.69\nVAT (5%)  GBP 233.03\nTotal  GBP 4,893.72\n";
  const std::string footer = "Oakhurst Lab Supplies LLP         Tel: 0916 493 0680       VAT Registration No. 249 5295 26\n"
                             "Unit 164, Mill Lane               E: billing@oakhurst-lab.co.uk\n"
                             "Leeds LS3 0BE                     www.oakhurst-lab.co.uk\n";
  const std::string top = "Oakhurst Lab Supplies LLP                              INVOICE\nUnit 164, Mill Lane\nLeeds LS3 0BE\n"
                          "Invoice No                      INV 098525\nDate of issue                   07.08.2024\n";
  const std::string customer = "Billed to:\nThistle Office Supplies Ltd\n164 Mill Lane\nYork YO7 1RX\n";
  const Case cases[] = {
      // Seed 6020018: "2025-78266" passes the United Kingdom's check.
      {"beside an order's number", "a.pdf",
       {page(top + "Purchase Order                 B-2025-78266\n" + customer + items + summary + "Many thanks\n" + footer)},
       FieldKey::taxID, "249529526", "uncontested"},
      // Seed 6020020: the account's last ten digits pass a Turkish check.
      {"beside an account on the footer's line", "a.pdf",
       {page(top + customer + items + summary + "IBAN GB90KAMZ70668757186365\n" +
             "Oakhurst Lab Supplies LLP  Tel. 0916 493 0680  VAT number: 249 5295 26  IBAN: GB90KAMZ70668757186365\n"
             "Unit 164, Mill Lane\nLeeds LS3 0BE\n")},
       FieldKey::taxID, "249529526", "uncontested"},
      // Seed 6020347: a page's running head names the paper before its
      // number, as no tax word does.
      {"beside the paper's number after a running head's title", "a.pdf",
       {page("VAT INVOICE                                          Liffey Catering Ltd\n"
             "Unit 91, Main Street, Cork T12 F656\nVAT number: IE0624261J\n"
             "Sold to:\nShannon Logistics Limited\nUnit 28, Quay Street\nLimerick V94 B856\n"
             "Inv #           RE-26-10327\nDate of issue   25/02/2026\n" + items),
        test::page(2, u"Liffey Catering Ltd VAT INVOICE RE-26-10327 25/02/2026 p. 2 of 2\n"
                      u"Subtotal  100.00\nVAT @ 23 %  23.00\nTotal EUR  123.00 EUR\n")},
       FieldKey::taxID, "IE0624261J", "uncontested"},
      // Bare digits under a tax word are a party's, whosever: two such
      // leave either in doubt.
      {"beside another number under a tax word", "a.pdf",
       {page(top + "VAT No.                          902331276\n" + customer + items + summary + "Many thanks\n" +
             footer)},
       FieldKey::taxID, "902331276", ""},
  };
  expectWitnessedOrForReview(cases);
}

// A vendor the message's sender names, printed atop the attached paper:
// the block its name heads there is its own (seed 6020023).
TEST(Witnesses, TheSendersLetterheadHoldsItsOwnTaxID) {
  const std::u16string letterhead = u"Ashdown Cleaning Services PLC                               Order Confirmation\n"
                                    u"131 Quay Road\nHull HU2 0NU\nUnited Kingdom\nT 0447 258 5416\n"
                                    u"Email: invoices@ashdown-cleaning.co.uk\nVAT No. GB 125093195\n";
  const std::u16string rest = u"Order Confirmation No               AB96858\nDate                              09-02-2024\n"
                              u"Customer:\nBrightwater Electrical PLC\n37 Station Road\nHull HU3 9YR\n"
                              u"Sub-total  £100.00\nVAT 20%  £20.00\nGrand total  £120.00\n"
                              u"Ashdown Cleaning Services PLC  invoices@ashdown-cleaning.co.uk  Registered in England and Wales No. 22744307\n";
  auto message = [&](std::u16string paper) {
    return std::vector<TextSection>{
        test::section("header:from", u"Ashdown Cleaning Services Billing <invoices@ashdown-cleaning.co.uk>"),
        test::section("header:subject", u"ORDER CONFIRMATION from Ashdown Cleaning Services"),
        test::section("body:text/plain", u"Hi Jordan,\n\nPlease find attached: ORDER CONFIRMATION AB96858.\n\n"
                                         u"Kind regards,\nAshdown Cleaning Services\n"),
        test::section("attachment:ab96858.pdf#page:1", paper, 1, TextOrigin::textLayer)};
  };
  const Case cases[] = {
      {"under the sender's name atop the paper", "mail.eml", message(letterhead + rest), FieldKey::taxID,
       "GB125093195", "uncontested"},
      // Under the customer's heading the number is the customer's.
      {"under the customer's heading below it", "mail.eml",
       message(u"Ashdown Cleaning Services PLC\n131 Quay Road\nHull HU2 0NU\n\n" + rest.substr(0, rest.find(u"Sub-total")) +
               u"VAT No. GB 125093195\n" + rest.substr(rest.find(u"Sub-total"))),
       FieldKey::taxID, "GB125093195", ""},
  };
  expectWitnessedOrForReview(cases);
}

// Places a page's characters as a monospaced printer would, five points a
// column and twelve a line: the text's columns are the page's.
class MonospacedPage : public PageTextGeometry {
 public:
  explicit MonospacedPage(std::u16string text) : text_(std::move(text)) {}
  std::optional<Rect> rect(std::size_t location, std::size_t length) const override {
    if (length == 0 || location + length > text_.size()) return std::nullopt;
    const std::size_t before = location == 0 ? std::u16string::npos : text_.rfind(u'\n', location - 1);
    const std::size_t start = before == std::u16string::npos ? 0 : before + 1;
    const auto line = std::count(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(start), u'\n');
    return Rect{5.0 * static_cast<double>(location - start), 800.0 - 12.0 * static_cast<double>(line),
                5.0 * static_cast<double>(length), 10.0};
  }

 private:
  std::u16string text_;
};

DocumentResult runPrinted(const std::string& text) {
  DocumentText document;
  document.format = DocumentFormat::pdf;
  document.sections = {page(text)};
  LoadedDocument::Pages pages;
  pages["page:1"] = std::make_shared<MonospacedPage>(toUtf16(text));
  auto loaded = std::make_shared<const LoadedDocument>("a.pdf", document.format, std::move(document),
                                                       std::vector<std::string>{}, "", 0, 0, 0, pages, nullptr);
  return ExtractionPipeline{.mode = ExtractionMode::rules}.extract(loaded, "doc");
}

// Seed 6036890: the customer's block without a heading left of the header
// grid, its VAT number closing it below the grid's last row, was verified
// as the vendor's only number in the paper's grid.
TEST(Witnesses, ATaxIDLeftOfTheHeaderGridIsNotInIt) {
  const std::string grid = "Rechnung                               Befestigungstechnik Brandner GmbH\nMarktplatz 203\n"
                           "80910 München\nFon +49 330 419939\ninfo@brandner-fasteners.de\n"
                           "Albers Gebäudereinigung GmbH                         Beleg-Nr.: 2024-41015\n"
                           "Industriestraße 185                                  Belegdatum: 16. Aug 2024\n"
                           "70509 Stuttgart                                      Debitor: K-32329\n";
  const std::string rest = "Warenwert netto  3.131,10 EUR\nMehrwertsteuer 19 %  594,91 EUR\nBruttosumme  3.726,01 EUR\n"
                           "Verwendungszweck: Rechnung 2024-41015\nVielen Dank!\n\n\n"
                           "Befestigungstechnik Brandner GmbH\nMarktplatz 203\n80910 München\n"
                           "Registergericht München, HRB 38557\nSparkasse Weserland\n"
                           "IBAN: DE28 7020 3133 2469 3667 49\nSteuer-Nr.: 316/286/28819\n";
  const FieldResult left = fieldOf(runPrinted(grid + "USt-ID: DE376413948\n" + rest), FieldKey::taxID);
  EXPECT_EQ(left.value, "DE376413948");
  EXPECT_EQ(left.status, FieldStatus::needsReview) << testing::PrintToString(left.validation.passed);
  const FieldResult inGrid = fieldOf(
      runPrinted(grid + "                                                     USt-IdNr.: DE376413948\n" + rest),
      FieldKey::taxID);
  EXPECT_EQ(inGrid.value, "DE376413948");
  EXPECT_EQ(inGrid.status, FieldStatus::verified) << testing::PrintToString(inGrid.reviewReasons);
}

// A scanned VAT number in the paper's own header grid: its own label over
// it or right before it on its line by the words' boxes, in the column of
// labels or the row of heads that holds the number's, check digits
// holding. Recognition's text alone pairs it with whatever label stands
// before it: a label of another column over it, or the customer's column
// beside the grid, witnesses nothing.
TEST(Witnesses, AScannedTaxIDUnderItsOwnLabelInThePapersGrid) {
  using test::wordsAt;
  using Runs = std::vector<OCRService::Observation>;
  const Runs top = {wordsAt(u"Weser Holzhandel GmbH", 0.08, 0.95), wordsAt(u"Hafenstr. 9, 28217 Bremen", 0.08, 0.935),
                    wordsAt(u"RECHNUNG", 0.08, 0.89)};
  const Runs customer = {wordsAt(u"Nordlicht Bau KG", 0.08, 0.84), wordsAt(u"Deichstr. 4", 0.08, 0.825),
                         wordsAt(u"20095 Hamburg", 0.08, 0.81)};
  const Runs summary = {wordsAt(u"Nettosumme", 0.08, 0.60), wordsAt(u"1.000,00 EUR", 0.72, 0.60),
                        wordsAt(u"USt. 19 %", 0.08, 0.585), wordsAt(u"190,00 EUR", 0.72, 0.585),
                        wordsAt(u"Gesamtbetrag", 0.08, 0.57), wordsAt(u"1.190,00 EUR", 0.72, 0.57)};
  const struct {
    const char* name;
    Runs grid;
    bool witnessed;
  } cases[] = {
      {"in the column of labels below the number",
       {wordsAt(u"Rechnungs-Nr.", 0.08, 0.78), wordsAt(u"RE-2025-0311", 0.25, 0.78), wordsAt(u"Datum", 0.08, 0.765),
        wordsAt(u"11.03.2025", 0.25, 0.765), wordsAt(u"Lieferdatum", 0.08, 0.75), wordsAt(u"10.03.2025", 0.25, 0.75),
        wordsAt(u"USt-IdNr.", 0.08, 0.735), wordsAt(u"DE812993864", 0.25, 0.735)},
       true},
      {"in the row of heads beside the number's",
       {wordsAt(u"Rechnungs-Nr.", 0.35, 0.78), wordsAt(u"Datum", 0.55, 0.78), wordsAt(u"USt-IdNr.", 0.72, 0.78),
        wordsAt(u"RE-2025-0311", 0.35, 0.765), wordsAt(u"11.03.2025", 0.55, 0.765),
        wordsAt(u"DE812993864", 0.72, 0.765)},
       true},
      {"closing the customer's column left of the grid",
       {wordsAt(u"Rechnungs-Nr.", 0.55, 0.84), wordsAt(u"RE-2025-0311", 0.72, 0.84), wordsAt(u"Datum", 0.55, 0.825),
        wordsAt(u"11.03.2025", 0.72, 0.825), wordsAt(u"USt-IdNr. DE812993864", 0.08, 0.795)},
       false},
      {"under a head of the grid's row that is not its own",
       {wordsAt(u"Rechnungs-Nr.", 0.35, 0.78), wordsAt(u"USt-IdNr.", 0.55, 0.78), wordsAt(u"Lieferdatum", 0.72, 0.78),
        wordsAt(u"RE-2025-0311", 0.35, 0.765), wordsAt(u"DE812993864", 0.72, 0.765)},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Runs runs = top;
    runs.insert(runs.end(), customer.begin(), customer.end());
    runs.insert(runs.end(), c.grid.begin(), c.grid.end());
    runs.insert(runs.end(), summary.begin(), summary.end());
    const FieldResult id = fieldOf(
        run(Case{c.name, "RE-2025-0311.pdf", {OCRService::assemble(runs, "page:1", 1)}, FieldKey::taxID, "", ""}),
        FieldKey::taxID);
    EXPECT_EQ(id.status == FieldStatus::verified && id.value == "DE812993864", c.witnessed)
        << testing::PrintToString(id.validation.passed);
  }
}

// Two readings from one source are one witness, and a witness matches
// whole tokens: none of these confirms the value read.
TEST(Witnesses, OneSourceReadTwiceIsOneWitness) {
  const std::string number = "Invoice No: A-1001\n";
  const Case cases[] = {
      {"a sender's name and her signature", "mail.eml",
       {test::section("header:from", u"Orla Fahy <accounts@shannonjoinery.ie>"),
        test::section("header:subject", u"Invoice A-1001"),
        test::section("body:text/plain",
                      toUtf16("Hello,\nplease find our invoice below.\n\n" + number + kSummary +
                              "\nKind regards,\nOrla Fahy\nAccounts\n"))},
       FieldKey::vendorName, "Orla Fahy", ""},
      {"a letterhead and the return address that repeats it", "a.pdf",
       {page("Hansa Polstermöbel GmbH\nRingstraße 4, 32427 Minden\n\n"
             "Hansa Polstermöbel GmbH · Ringstraße 4 · 32427 Minden\nMöbelhaus Krüger\nHauptstraße 9\n"
             "24103 Kiel\n\n" + number + kSummary)},
       FieldKey::vendorName, "Hansa Polstermöbel GmbH", ""},
      {"a sentence naming the firm as issuing for another", "a.pdf",
       {page("Marktplatz Handels GmbH\nLindenallee 2, 10115 Berlin\n\n" + number + kSummary +
             "\nDiese Rechnung wurde von der Marktplatz Handels GmbH im Namen und für Rechnung des Verkäufers "
             "ausgestellt.\n")},
       FieldKey::vendorName, "Marktplatz Handels GmbH", ""},
      {"an order's number inside the title's longer number", "a.pdf",
       {page("Handelsrechnung (380) Nr. E2018092011804\nBestellung: 2018092011804\n" + kSummary)},
       FieldKey::documentNumber, "2018092011804", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(c);
    const FieldResult& f = fieldOf(r, c.field);
    // The title's own number may be read instead of the order's: it is right.
    // A firm issuing for another may be no vendor at all.
    if (c.field == FieldKey::vendorName && f.value) {
      EXPECT_EQ(f.value, c.value);
    }
    if (f.value == c.value) {
      EXPECT_NE(f.status, FieldStatus::verified) << testing::PrintToString(f.validation.passed);
    }
  }
}

// A clerk is known as a person by her name however its letters are spelt:
// with marks, and with the marks apart as some mail clients send them.
TEST(Witnesses, AClerkSendingForTheFirmIsNoVendorInAnySpelling) {
  for (const std::u16string& name : {std::u16string(u"Orla Fahy"), std::u16string(u"Ayşe Öztürk"),
                                    std::u16string(u"Jo\u0308rg Mu\u0308ller")}) {
    SCOPED_TRACE(toUtf8(name));
    const DocumentResult r =
        run(Case{"", "mail.eml",
                 {test::section("header:from", name + u" <accounts@shannonjoinery.example>"),
                  test::section("header:subject", u"Invoice A-1001"),
                  test::section("body:text/plain", u"Hello,\nplease find our invoice below.\n\nInvoice No: A-1001\n" +
                                                       toUtf16(kSummary) + u"\nKind regards,\n" + name + u"\n")},
                 FieldKey::vendorName, "", ""});
    const FieldResult& vendor = fieldOf(r, FieldKey::vendorName);
    EXPECT_NE(vendor.status, FieldStatus::verified);
    EXPECT_TRUE(std::ranges::find(vendor.reviewReasons, ReviewReason::contextMismatch) != vendor.reviewReasons.end())
        << testing::PrintToString(vendor.reviewReasons);
  }
}

// A payment advice or a reminder restates amounts: nothing on it is booked,
// whatever its sender's mailbox says above its title.
TEST(Witnesses, APaperThatRestatesAmountsVerifiesNothing) {
  const std::string advice =
      "Payment Advice\nPayment Ref 2026/25342\nDate 05-04-2026\n"
      "Your invoice   Invoice date        Amount         Paid\n"
      "RE-26-71424    10-03-2026      3.128,49 €     3.128,49 €\n"
      "Payment total                  3.128,49 €\n";
  for (const std::string& top : {std::string("Oranje Catering BV\nStationsweg 26\n"),
                                 std::string("Oranje Catering BV\ninvoices@oranje-catering.nl\n")}) {
    SCOPED_TRACE(top);
    const DocumentResult r = run(Case{"", "2026-25342.pdf", {page(top + advice)}, FieldKey::totalAmount, "", ""});
    for (const FieldResult& f : r.fields) EXPECT_NE(f.status, FieldStatus::verified) << rawValue(f.field);
    EXPECT_EQ(fieldOf(r, FieldKey::totalAmount).value, "3128.49");
  }
  // Seed 6041097: a payment announced under its German title, its sum
  // printed again below the row.
  const DocumentResult announced = run(Case{
      "", "Beleg.pdf",
      {page("Enns & Pichler AG\nWiener Straße 65\n1744 Wien\nZahlungsankündigung\nDatum: 2026-05-21\n"
            "hiermit avisieren wir Ihnen folgende Zahlung:\n"
            "Ihre Rechnung Rechnungsdatum                                    Betrag   Skonto   Zahlbetrag\n"
            "2026/38588      2026-04-22                                   2.909,04 €            2.909,04 €\n"
            "Summe Zahlung                 2.909,04 €\n")},
      FieldKey::totalAmount, "", ""});
  for (const FieldResult& f : announced.fields) EXPECT_NE(f.status, FieldStatus::verified) << rawValue(f.field);
  // Statements under their other titles: the invoices they list keep their
  // dates and due dates to themselves.
  const std::string listing =
      "Feinkost Brunner Sàrl\nBahnhofstrasse 79\n8968 Zürich\n\nAnna Becker\nMarktgasse 105\n3738 Bern\n\n"
      "Beleg-Nr.: KA202588636 Stichtag: 2025-02-10 Kundennummer: K-24437\n"
      "Datum              Belegart        Beleg-Nr.    Fällig             Betrag        Saldo\n"
      "2024-11-29         Rechnung        42143        2024-12-29         676.04       676.04\n"
      "2024-12-19         Rechnung        2024-36898   2025-01-18       1’425.31     2’101.35\n"
      "Summe offene Posten                                                           2’101.35\n"
      "Feinkost Brunner Sàrl   Bank Aaretal AG   IBAN CH4600339447969737879\n";
  for (const char* title :
       {"Saldenbestätigung", "Offene-Posten-Liste", "Kontoübersicht", "Hesap Mutabakatı", "Cari Hesap Ekstresi"}) {
    SCOPED_TRACE(title);
    const DocumentResult r =
        run(Case{"", "s.pdf", {page(std::string(title) + "\n" + listing)}, FieldKey::issueDate, "", ""});
    for (const FieldResult& f : r.fields) EXPECT_NE(f.status, FieldStatus::verified) << rawValue(f.field);
  }
  // Titles as recognition reads them without their marks (seed 7014504: a
  // scanned "Ödeme Bildirimi" verified the first paid invoice's number).
  for (std::u16string_view title : {u"Odeme Bildirimi", u"Kontoubersicht", u"Zahlungsankundigung", u"Hatirlatma"}) {
    EXPECT_TRUE(Witnesses::restatesPapers(title)) << toUtf8(title);
  }
  // Seed 6661819: a reminder forwarded below a signature longer than a
  // paper's top; the overdue invoice it lists is named in the subject too.
  const DocumentResult forwarded = run(Case{
      "", "m.eml",
      {test::section("header:subject", u"İlet: ARS2022000959772 nolu faturanız vadesi geçti"),
       test::section("body:text/plain",
                     u"Teşekkürler,\nElif Şahin\nSatınalma Uzmanı\nATLAS DANIŞMANLIK LTD. ŞTİ.\n"
                     u"Barbaros Bulvarı No: 171\n06784 Çankaya / ANKARA\nTel: (0103) 328 49 23\n"
                     u"Ticaret Sicil No: 5844602168909720\nVergi Dairesi: Çankaya  VKN: 6465889964\n\n"
                     u"-----Özgün İleti-----\nKimden: e-Fatura <bildirim@efatura-servis.example>\n"
                     u"Gönderildi: 16 Şubat 2023 Perşembe 13:26\nKime: info@atlas-consulting.com.tr\n"
                     u"Konu: ARS2022000959772 nolu faturanız vadesi geçti\n\n"
                     u"Güneş Lojistik A.Ş.\nAnkara Cad. No: 148\n35282 Konak / İZMİR\nTürkiye\n"
                     u"Tel: (0889) 424 76 18\nmuhasebe@gunes-logistics.com.tr\nWeb: www.gunes-logistics.com.tr\n"
                     u"V.D.: Ortahisar  VKN: 2639211831\n\nÖdeme Hatırlatması\n\n"
                     u"ATLAS DANIŞMANLIK LTD. ŞTİ.                     Referans No: MA-8182\n"
                     u"Barbaros Bulvarı No: 171                        Tarih: 2023-02-16\n\n"
                     u"Aşağıdaki faturalarınızın ödemesi henüz yapılmamıştır:\n\n"
                     u"Fatura No          Tarih      Vade                      Tutar    Gecikme Günü       Faiz\n"
                     u"ARS2022000959772   2022-12-19  2023-01-02          12946,79 ₺              45   574,62 ₺\n"
                     u"INV-53199          2022-12-10  2023-01-09          59715,22 ₺              38  2238,09 ₺\n")},
      FieldKey::documentNumber, "", ""});
  for (const FieldResult& f : forwarded.fields) EXPECT_NE(f.status, FieldStatus::verified) << rawValue(f.field);
}

// A delivery note under its British and older names (seed 3932219: its
// order date was verified as the issue date of an untitled paper).
TEST(Witnesses, ADespatchNoteVerifiesNothing) {
  for (const char* title : {"Despatch Note", "DISPATCH NOTE"}) {
    SCOPED_TRACE(title);
    const DocumentResult r = run(Case{"", "DN-2025-37306.pdf",
                                      {page(std::string("Lumière Electrical SARL\nAvenue Jean Jaurès 8\n75057 Paris\n") +
                                            title + "\nPriya Shah\nIndustriezeile 182\n1661 Wien\n"
                                            "Document No. DN-2025-37306\nDelivery Date 13 August 2025\n"
                                            "Order Date 2 August 2025\nPlease check the goods on receipt.\n"
                                            "VAT ID: FR 70253922028\nLumière Electrical SARL\n")},
                                      FieldKey::issueDate, "", ""});
    for (const FieldResult& f : r.fields) EXPECT_NE(f.status, FieldStatus::verified) << rawValue(f.field);
  }
}

// A delivery note stapled behind the invoice as its last page keeps its
// own number and date (seeds 5007309, 5018521: "Date" and "Document No."
// on the note were verified as the invoice's, whose date stood under "Tax
// point").
TEST(Witnesses, AStapledDeliveryNotesValuesAreItsOwn) {
  const std::string invoice =
      "Van Dijk Logistics B.V.                      Sales Invoice\n"
      "Stationsweg 178, 1003 HN Amsterdam\n"
      "Tax point: 2025-04-21                        Customer:\n"
      "Inv #: RE35624                               Ardennes & Brabant BV\n"
      "Description                     Qty   Unit Price      Total\n"
      "Pallet transport, zone 2         23      55,51 €   1.276,73 €\n"
      "Subtotal                              1.276,73 €\n"
      "VAT 21%                                 268,11 €\n"
      "TOTAL                                 1.544,84 €\n";
  const struct {
    const char* title;
    const char* number;
    const char* date;
  } notes[] = {
      {"DELIVERY NOTE", "Document No.: DN-52646", "Date: 2025-04-15"},
      {"Lieferschein", "Beleg-Nr.: DN-52646", "Datum: 2025-04-15"},
      {"SEVK İRSALİYESİ", "Belge No: DN-52646", "Tarih: 2025-04-15"},
  };
  for (const auto& n : notes) {
    SCOPED_TRACE(n.title);
    const std::string note = std::string("Van Dijk Logistics B.V.\nStationsweg 178, 1003 HN Amsterdam\n") + n.title +
                             "\n" + n.number + "\n" + n.date + "\nBelongs to invoice: RE35624\n"
                             "Product                      Units\nPallet transport, zone 2       23\n";
    const DocumentResult r = run(Case{"", "download.pdf", {test::page(1, toUtf16(invoice)), test::page(2, toUtf16(note))},
                                      FieldKey::issueDate, "", ""});
    const FieldResult& date = fieldOf(r, FieldKey::issueDate);
    EXPECT_FALSE(date.status == FieldStatus::verified && date.value == "2025-04-15");
    const FieldResult& number = fieldOf(r, FieldKey::documentNumber);
    EXPECT_FALSE(number.status == FieldStatus::verified && number.value == "DN-52646");
    EXPECT_EQ(fieldOf(r, FieldKey::totalAmount).status, FieldStatus::verified);
  }
}

// A note converting the amounts into another currency names that one, not
// the paper's (seeds 5017003, 5006049: "For information: amounts in EUR at
// 1.1588" under a pound invoice gave EUR, verified).
TEST(Witnesses, ANoteConvertingTheAmountsNamesNoCurrencyOfThePapers) {
  const std::string top = "Harbour Supplies Ltd\nInvoice No: INV-2291\nDate: 12/06/2024\n"
                          "Description  Qty  Total GBP\nWidgets  2  100.00\n" + kSummary;
  for (const char* note : {"For information: amounts in EUR at 1.1588\nTotal (EUR)  139.06 EUR\n",
                           "Totals in EUR (rate 1.1588)\nTotal (EUR)  139.06 EUR\n",
                           "Beträge in EUR (Kurs 1,1588)\nGesamt (EUR)  139,06 EUR\n",
                           "Gegenwert in EUR, Kurs 1,1588\nGesamt (EUR)  139,06 EUR\n"}) {
    SCOPED_TRACE(note);
    const DocumentResult r = run(Case{"", "i.pdf", {page(top + note)}, FieldKey::currency, "", ""});
    const FieldResult& f = fieldOf(r, FieldKey::currency);
    EXPECT_FALSE(f.status == FieldStatus::verified && f.value == "EUR");
  }
  // Nor are the sums below such a note the paper's, however they add up;
  // also where a mail's HTML body parts them by blank lines (seed 5309510).
  for (const char* gap : {"\n", "\n\n"}) {
    SCOPED_TRACE(std::string(gap).size() == 1 ? "lines one below the other" : "a blank line between lines");
    std::string sums;
    for (const char* line : {"Auftragssumme  CHF 421,00", "Gegenwert in EUR, Kurs 1,0061", "Netto (EUR)  423,57 EUR",
                             "MwSt. (EUR)  0,00 EUR", "Gesamt (EUR)  423,57 EUR"}) {
      sums += std::string(line) + gap;
    }
    const DocumentResult r =
        run(Case{"", "AB A87378.pdf", {page("Kranich Befestigungstechnik GmbH\nAUFTRAGSBESTÄTIGUNG\nVorgang: A87378\n"
                                            "Datum: 23.11.2023\nSchrauben M8  50  CHF 400,00\nScheiben  3  CHF 21,00\n" +
                                            sums)},
                 FieldKey::totalAmount, "", ""});
    for (FieldKey amount : {FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount}) {
      const FieldResult& f = fieldOf(r, amount);
      EXPECT_FALSE(f.status == FieldStatus::verified && f.value != "421.00") << rawValue(amount) << " " << *f.value;
    }
  }
  // Said plainly, the note is the paper's own.
  const DocumentResult plain =
      run(Case{"", "i.pdf", {page("Harbour Supplies Ltd\nInvoice No: INV-2291\nDate: 12/06/2024\n"
                                  "Widgets  2  100.00\n" + kSummary + "Amounts in GBP\n")},
               FieldKey::currency, "", ""});
  EXPECT_EQ(fieldOf(plain, FieldKey::currency).value, "GBP");
}

// A title nobody here knows leaves an order date's cell no title either: the
// paper is no order whose order date is its own.
TEST(Witnesses, AnOrderDatesCellIsNoTitle) {
  const DocumentResult r = run(Case{"", "WB-2025-37306.pdf",
                                    {page("Lumière Electrical SARL\nAvenue Jean Jaurès 8\n75057 Paris\n"
                                          "Warenbegleitschein\nDocument No. WB-2025-37306\n"
                                          "Order Date 2 August 2025\nVAT ID: FR 70253922028\n")},
                                    FieldKey::issueDate, "", ""});
  const FieldResult& f = fieldOf(r, FieldKey::issueDate);
  EXPECT_FALSE(f.status == FieldStatus::verified && f.value == "2025-08-02");
  // Seed 4105182: the customer's order number alone on its line made a tax
  // invoice an order, whose order date stood as its own.
  const DocumentResult invoice = run(Case{"", "INV.pdf",
                                          {page(
                                                "Kestrel Seller Services PLC                                                     TAX INVOICE\n"
                                                "Unit 53, Wharf Lane\n"
                                                "Leeds LS0 6RU\n"
                                                "Phone: 0881 075 9605\n"
                                                "info@kestrel-print.co.uk\n"
                                                "VAT No. GB 444270170\n"
                                                "Billed to:\n"
                                                "Harbour Logistics Limited\n"
                                                "Attention: Tom Barker\n"
                                                "Unit 109, Station Road\n"
                                                "Hull HU6 5XX\n"
                                                "United Kingdom\n"
                                                "Delivery No. D0028111\n"
                                                "Order Date 17 January 2025\n"
                                                "Your Order No ORD-46403\n"
                                                "Tax point 25 January 2025\n"
                                                "Inv. No. TL51691\n"
                                                "Seller:\n"
                                                "Thistle Logistics\n"
                                                "195 Quay Road, Suite 105\n"
                                                "Manchester M0 3BE\n"
                                                "VAT number: GB 532960640\n"
                                                "Thank you for your order. Please find our invoice below.\n"
                                                "Item   Item                                                          Quantity           VAT          Net\n"
                                                "1      Pallet transport, zone 2                                           50       £1629.90     £8149.50\n"
                                                "2      Warehousing, per pallet                                       1 month           £4.40      £22.00\n"
                                                "3      Fuel surcharge 12.5%                                               13         £73.32      £366.60\n"
                                                "Net                                          £8538.10\n"
                                                "Tax 20%                                      £1707.62\n"
                                                "Total incl. VAT                           £10245.72\n"
                                                "Net 45\n"
                                                "This invoice is issued by Kestrel Seller Services PLC in the name and on behalf of Thistle Logistics.\n"
                                                "Paid by card on 25 January 2025 - nothing left to pay.\n"
                                                "Please quote TL51691\n"
                                                "Kestrel Seller Services PLC  Phone: 0881 075 9605  Company registration 81181338  Albion Mutual Bank\n"
                                                "Unit 53, Wharf Lane       E: info@kestrel-print.co.uk                            IBAN GB03 CNVA 2885 8400 9677 55\n"
                                                "Leeds LS0 6RU                                                                    BIC FWREGBXX\n")},
                                          FieldKey::issueDate, "", ""});
  const FieldResult& g = fieldOf(invoice, FieldKey::issueDate);
  EXPECT_FALSE(g.status == FieldStatus::verified && g.value == "2025-01-17");
  // Seed 4857395: the order date's label alone over its date in a header
  // grid, the title beside the letterhead's name.
  const DocumentResult grid = run(Case{
      "", "Oakhurst Software RE2619163.pdf",
      {page("Oakhurst Software                                                           Sales Invoice\n"
            "Unit 122, Wharf Lane\nHull HU2 2LL\nCustomer:\nTom Barker\n87 Mill Lane\nYork YO8 4NF\n"
            "Inv #                              Tax point                         PO Number\n"
            "RE2619163                          02/02/26                          B-2025-89065\n"
            "Order Date\n17/01/26\n"
            "Description                                                                          Quantity    Amount\n"
            "Team plan, 12 seats                                                                        2    £426.00\n"
            "Amount before tax                                                                               £426.00\n"
            "Tax 0%                                                                                            £0.00\n"
            "Total                                                                                         £426.00\n"
            "Less: payment received 10/01/26                                                                -£100.00\n"
            "Outstanding                                                                                   £326.00\n"
            "Net 14 (due 16/02/26)\nNot VAT registered\n")},
      FieldKey::issueDate, "", ""});
  const FieldResult& h = fieldOf(grid, FieldKey::issueDate);
  EXPECT_FALSE(h.status == FieldStatus::verified && h.value == "2026-01-17");
  // Seed 5342387: the title shares its line with the seller's label, and
  // the order's reference below it is no title either.
  const DocumentResult reference = run(Case{
      "", "ML2459213.pdf",
      {page("TAX INVOICE From: Murray Logistics Pty Limited\n77 King St, Suite 446\nPerth WA 6578\n"
            "ABN 53 599 600 080\n"
            "Tax point 09 Aug 2024                             Customer:\n"
            "Order Date 24 Jul 2024                            Wattle Electrical Pty Limited\n"
            "Order Ref ORD-35187                               Unit 124, Murray St\n"
            "Document No. ML2459213                            Melbourne VIC 3019\n"
            "Please pay by 08 Oct 2024\n"
            "1   Pallet transport, zone 2                                   3914.00\n"
            "Subtotal (ex GST)  3914.00\nGST (10%)  391.40\nTOTAL AUD  4305.40\n")},
      FieldKey::issueDate, "", ""});
  const FieldResult& k = fieldOf(reference, FieldKey::issueDate);
  EXPECT_FALSE(k.status == FieldStatus::verified && k.value == "2024-07-24");
  // Seed 6003121: the buyer's purchase order quoted with its number alone
  // on its line, the title beside the letterhead's name.
  const DocumentResult purchase = run(Case{
      "", "Invoice 202607979.pdf",
      {page("Claddagh & Boyne DAC                                                    Tax Invoice\n"
            "111 Quay Street, Suite 491, Limerick V94 T960\nVAT number: IE 6749960M\n"
            "Customer:\nKilkee & Corrib Limited\nUnit 15, Main Street\nCork T12 R412\n"
            "Inv #          2026/07979\nTax point      17-02-2026\nPlease pay by  27-02-2026\n"
            "Purchase Order ORD-65161\nOrder Date     11-02-2026\nDespatch No    DN-80600\n"
            "1   Office cleaning, monthly                          367.77           1,598.98\n"
            "Total goods                                                            1,598.98\n"
            "VAT @ 23 %                                                               367.77\n"
            "Balance due                                                            1,966.75\n")},
      FieldKey::issueDate, "", ""});
  const FieldResult& p = fieldOf(purchase, FieldKey::issueDate);
  EXPECT_FALSE(p.status == FieldStatus::verified && p.value == "2026-02-11");
}

// A message's plain and HTML bodies render one text: a currency on one
// amount in each is seen once (seed 3932962), on two amounts in each
// twice; an amount in the subject that names another contests them.
TEST(Witnesses, BothBodiesOfAMessageShowACurrencyOnce) {
  struct Row {
    const char* name;
    std::u16string subject;
    std::string summary;
    bool verified;
  };
  // Seen on the subtotal, not on the verified total's own token.
  const std::string once = "Zwischensumme CHF 100.00\nMWST 8.1 % 8.10\nTotal 108.10\n";
  const std::string twice = "Zwischensumme CHF 100.00\nMWST 8.1 % 8.10\nTotal CHF 108.10\n";
  const Row rows[] = {
      {"one amount in each body", u"Ihre Rechnung SI 053554", once, false},
      {"two amounts in each body", u"Ihre Rechnung SI 053554", twice, true},
      {"the subject naming another", u"Ihre Rechnung SI 053554 über 108.10 EUR", twice, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::u16string body =
        toUtf16("Alpenblick Druckerei SA\nAeschenvorstadt 50\n4514 Basel\n\nRechnung Nr. SI 053554\n"
                "Rechnungsdatum 17.03.2026\n\n" + row.summary);
    const DocumentResult r = run(Case{"", "mail.eml",
                                      {test::section("header:from", u"Alpenblick Druckerei <info@alpenblick.example>"),
                                       test::section("header:subject", row.subject),
                                       test::section("body:text/plain", body), test::section("body:text/html", body)},
                                      FieldKey::currency, "", ""});
    const FieldResult& currency = fieldOf(r, FieldKey::currency);
    EXPECT_EQ(currency.value, "CHF");
    EXPECT_EQ(fieldOf(r, FieldKey::totalAmount).status, FieldStatus::verified);
    EXPECT_EQ(currency.status == FieldStatus::verified, row.verified) << testing::PrintToString(currency.reviewReasons);
  }
}

// The customer's name printed again (a payment slip's payer, the window
// below a return address, a forwarder's mailbox) never makes it the vendor.
// A letterhead without a legal form over the customer's window, whose
// firm the window names with one: the footer's firm that the letterhead's
// words begin with is the vendor, and its pay-to line a second print.
TEST(Witnesses, AFooterFirmNamedLikeAPlainLetterheadOutranksTheWindow) {
  const std::string number = "Invoice No: A-1001\n";
  const Case cases[] = {
      // The customer's firm in an unheaded window below a letterhead
      // without a legal form, whose words the footer's firm begins with.
      {"a firm in the window below a plain letterhead", "a.pdf",
       {page("BRIGHTWATER SOFTWARE\n158 High Street\nHull HU5 6PD                INVOICE\n\nMr D. Patel\n"
             "Patel Accountancy Ltd\n22 Ferensway\nHull HU2 8LN\n\n" + number + kSummary +
             "Please pay to: Brightwater Software LLP\n\n"
             "Brightwater Software LLP · Registered in England OC412877 · VAT Reg No GB 274 9811 53\n")},
       FieldKey::vendorName, "Brightwater Software LLP", "confirmed_elsewhere"},
  };
  expectWitnessedOrForReview(cases);
}

TEST(Witnesses, TheCustomersNameIsNeverAVerifiedVendor) {
  const std::string number = "Invoice No: A-1001\n";
  const std::string customer = "Aare Unternehmensberatung AG";
  const std::string slip = "Zahlbar durch                    Zahlbar durch\n" + customer + "          " + customer + "\n";
  // A credit note as its text layer reads: the customer's address without a
  // heading, its name again under "Lieferung an:" beside it.
  const std::string delivered =
      "Säntis Joinery                                                     Stornorechnung\n"
      "Säntis Joinery - ein Geschäftsbereich der Schreinerei Pilatus\n"
      "Werkstrasse 208, 8821 Zürich, Schweiz\n"
      "Fon +41 36 764 03 32\n"
      "Mail: buchhaltung@pilatus-joinery.ch\n"
      "Limmat Bürobedarf GmbH                              Lieferung an:\n"
      "Attn. Lukas Meier                                   Limmat Bürobedarf GmbH\n"
      "Aeschenvorstadt 54                                  Gate B, 6848 Luzern\n"
      "6848 Luzern\n"
      "Gutschriftsnummer              Datum                          Rechnungs-Nr.\n"
      "CN/2023/32784                  29.12.23                       AR2347711\n"
      "vom                            Kundennummer                   Ihre Bestellnummer\n"
      "19.11.23                       C-24828                        PO-0860\n"
      "Ihre Bestellung vom            Lieferschein                   Vertrags-Nr.\n"
      "21.12.23                       D0079128                       V-2021-942\n"
      "UID/MWST:\n"
      "CHE-878.495.407 TVA\n"
      "Pos   Bezeichnung                                                         EP           Gesamt\n"
      "1     Regal Eiche, nach Maß                                      CHF 1’180.99     CHF 3’542.97\n"
      "2     Arbeitsplatte 3000 x 600 mm                                 CHF 348.00        CHF 348.00\n"
      "3     Montage                                                       CHF 64.00     CHF 3’200.00\n"
      "4     Regal Eiche, nach Maß, lot 2                                CHF 743.74        CHF 743.74\n"
      "5     Arbeitsplatte 3000 x 600 mm #2                              CHF 500.25      CHF 1’500.75\n"
      "6     Montage, lot 2                                                CHF 79.47       CHF 178.81\n"
      "Schreinerei Pilatus           Tel. +41 36 764 03 32                         Inhaber: Marie Gruber\n"
      "Werkstrasse 208               E-Mail: buchhaltung@pilatus-joinery.ch\n"
      "8821 Zürich\n";
  const std::string delivered2 =
      "Stornorechnung CN/2023/32784 - Seite 2 von 2\n"
      "Zwischentotal: CHF 9’514.27\n"
      "MWST: CHF 732.60\n"
      "Gesamtbetrag: CHF 10’246.87\n"
      "Wir danken für Ihren Einkauf.\n"
      "Schreinerei Pilatus             Tel. +41 36 764 03 32                            Inhaber: Marie Gruber\n"
      "Werkstrasse 208                 E-Mail: buchhaltung@pilatus-joinery.ch\n"
      "8821 Zürich\n";
  const Case cases[] = {
      {"a payer named in both parts of a payment slip", "a.pdf",
       {page(customer + "\nBahnhofstrasse 105\n\n" + number + kSummary + slip)}, FieldKey::vendorName, customer,
       ""},
      {"the window below a return address", "a.pdf",
       {page("Limmat & Aare\nBahnhofstrasse 203, 4861 Basel\nRechnung\n"
             "Limmat & Aare · Bahnhofstrasse 203 · 4861 Basel\n" +
             customer + "\nz. Hd. Jonas Weber\nBahnhofstrasse 105\n4482 Basel\n\n" + number + kSummary + slip)},
       FieldKey::vendorName, "Limmat & Aare", ""},
      // The customer's unheaded address beside its own delivery block.
      {"a name repeated under 'Lieferung an:'", "a.pdf", {page(delivered), test::page(2, toUtf16(delivered2))},
       FieldKey::vendorName, "Limmat Bürobedarf GmbH", ""},
      {"a forwarded credit note addressed under a bare 'To:'", "mail.eml",
       {test::section("header:from", u"Grace Murphy <grace.murphy@liberty-joinery.com>"),
        test::section("header:subject", u"Fwd: CREDIT NOTE CR2327091"),
        test::section("body:text/plain", u"-----Original Message-----\nFrom: Ironwood & Bayview "
                                         u"<invoices@ironwood-office.com>\nTo: invoices@liberty-joinery.com\n"),
        test::section("attachment:credit.pdf#page:1",
                      u"Credit Memo                    Ironwood & Bayview Inc.\n173 Larimer St, Austin, TX 78709\n"
                      u"To:                            Credit Note Number:  CR2327091\nLiberty Joinery Inc.\n"
                      u"43 Harbor Blvd\n\nNet amount  -100.00\nSales Tax  -7.00\nTotal refund  -107.00\n",
                      1)},
       FieldKey::vendorName, "Ironwood & Bayview Inc.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(c);
    const FieldResult& f = fieldOf(r, c.field);
    EXPECT_EQ(f.value, c.value) << testing::PrintToString(f.reviewReasons) << r.processingError.value_or("");
    EXPECT_NE(f.status, FieldStatus::verified);
  }
}

// A value that must not come out verified, and the value expected, if any.
struct Named {
  const char* name;
  std::vector<TextSection> sections;
  FieldKey field;
  std::string wrong;
  std::optional<std::string> expected;
};

void expectNoneVerifiedWrong(std::span<const Named> cases) {
  for (const Named& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(Case{c.name, "doc.pdf", c.sections, c.field, "", ""});
    const FieldResult& f = fieldOf(r, c.field);
    EXPECT_FALSE(f.status == FieldStatus::verified && f.value == c.wrong);
    if (c.expected) {
      EXPECT_EQ(f.value, *c.expected);
    }
  }
}

// A deposit or progress invoice quotes the whole order it charges a share
// of: the order's net, tax and gross add up as the invoice's own do (seed
// 6663235: the contract's net and gross verified on a progress invoice).
// Alone, an amount under an order's words is the order's where the
// invoice's own amounts follow it, else perhaps the invoice's own ("Order
// total" below its "Subtotal").
TEST(Witnesses, AnOrdersSumsOnAnInvoiceForAShareOfItAreNotItsOwn) {
  const std::string progress =
      "Oakhurst Consulting                    VAT INVOICE\nInvoice Number  WC-9051\nInterim invoice no. 4 for contract 35832 dated 08/07/25\n"
      "Total order value, net       17177.67\nPlus VAT 20%                  3435.53\n"
      "Total order value, gross     20613.20\nValue of work done (40%)      6871.07\n"
      "Less previous applications   -4294.42\n"
      "Interim payment no. 4 as per valuation       1    2576.65    2576.65\n";
  const std::string deposit =
      "RECHNUNG\nRechnung Nr.:  IN2347908\n"
      "Ihr Auftrag AB-23-76860 vom 2023-11-27 - Anzahlung 25 % bei Auftragserteilung:\n"
      "Auftragssumme netto                71.771,36\nzzgl. 20 % USt. auf den Auftrag    14.354,27\n"
      "Auftragssumme brutto               86.125,63\n"
      "Anzahlung 25 % gemäß Auftragsbestätigung AB-23-76860     1   17.942,84   17.942,84\n";
  const std::string avans =
      "e-FATURA\nFatura Seri-Sıra No:  MAR2024000701627\n"
      "08/12/2023 tarihli SO-36928 numaralı siparişinize istinaden % 50 avans faturası:\n"
      "Sipariş toplamı (KDV hariç)      614721,20 TL\nSözleşme KDV'si % 20      122944,24 TL\n"
      "Sipariş genel toplamı      737665,44 TL\n"
      "Sipariş avansı (% 50) SO-36928     1    307360,60    307360,60\n";
  const Case cases[] = {
      {"a progress invoice under the contract's sums", "a.pdf",
       {page(progress + "Subtotal  2576.65\nVAT (20%)  515.33\nTotal (inc VAT)  £3091.98\n")},
       FieldKey::totalAmount, "3091.98", "arithmetic"},
      {"its net below the contract's", "a.pdf",
       {page(progress + "Subtotal  2576.65\nVAT (20%)  515.33\nTotal (inc VAT)  £3091.98\n")},
       FieldKey::subtotal, "2576.65", "arithmetic"},
      {"a deposit invoice under the order's sums", "a.pdf",
       {page(deposit + "Nettobetrag  17.942,84\nzzgl. 20 % USt.  3.588,57\nGesamtbetrag  21.531,41\n")},
       FieldKey::totalAmount, "21531.41", "arithmetic"},
      {"a Turkish advance invoice's base under the order's", "a.pdf",
       {page(avans + "Matrah   307360,60 TL\nKDV (% 20) Matrah 307360,60    61472,12 TL\n"
                     "Genel Toplam    368832,72 TL\n")},
       FieldKey::subtotal, "307360.60", "arithmetic"},
      {"an invoice's own total under an order's words, below its net and tax", "a.pdf",
       {page("INVOICE\nInvoice No: A-1001\nSubtotal  100.00\nVAT 20%  20.00\nOrder total  120.00\n")},
       FieldKey::totalAmount, "120.00", "arithmetic"},
  };
  expectWitnessedOrForReview(cases);
  // The invoice's own net only in its item, its total under words the
  // reader takes for none: the contract's sums are all there is to read.
  const std::string alone = progress + "VAT (20%)          515.33\nTotal (inc VAT)       £3091.98\n";
  const Named named[] = {
      {"the contract's net alone", {page(alone)}, FieldKey::subtotal, "17177.67", std::nullopt},
      {"the contract's gross alone", {page(alone)}, FieldKey::totalAmount, "20613.20", std::nullopt},
  };
  expectNoneVerifiedWrong(named);
}

// A mail that passes another firm's invoice on beside the sender's own is
// one document, the first (seed 6660292: the other invoice's number
// verified with the sender's total; seed 6660880: the other firm's name,
// with its legal form, verified as the vendor).
TEST(Witnesses, AMailsSecondAttachedInvoiceIsNoPartOfTheFirst) {
  const std::vector<TextSection> mail = {
      test::section("header:from", u"Fenwick Fasteners <invoices@fenwick-fasteners.co.uk>"),
      test::section("header:subject", u"New invoice"),
      test::section("body:text/plain",
                    u"Good morning,\nAttached is your invoice RE/2024/16975 from Fenwick Fasteners.\n"
                    u"We also attach invoice 67763 from Saltmarsh Cleaning Services PLC (GBP 2101.46), which we "
                    u"pass on for payment; GBP 8624.47 in total for both.\nRegards,\nNoah Fischer\n"),
      test::section("attachment:document (5).pdf#page:1",
                    u"Fenwick Fasteners                                             Invoice\n"
                    u"65 High Street, Truro TR2 8LX\n"
                    u"Invoice address:                       Invoice Ref:          RE/2024/16975\n"
                    u"Wyvern Fasteners Limited               Due:                  24-07-2024\n"
                    u"Invoice date/tax point:          24-06-2024\n"
                    u"1   M8 hex bolts, box of 200     16     20%     GBP 36.90     GBP 590.40\n"
                    u"Total net                GBP 590.40\nVAT @ 20%                GBP 118.08\n"
                    u"Total amount             GBP 708.48\n"
                    u"Fenwick Fasteners   E: invoices@fenwick-fasteners.co.uk   VAT No. 212 3433 16\n",
                    1),
      test::section("attachment:Saltmarsh-Cleaning-Services_08.10.2024.pdf#page:1",
                    u"SALTMARSH CLEANING SERVICES\nTAX INVOICE\n"
                    u"Bill No             Issue date           Payment due\n"
                    u"67763               2024-10-08           2024-10-22\n"
                    u"2024-09-01 Office cleaning, monthly      1 month    1751.22   1751.22\n"
                    u"Sub-total 1751.22\nVAT (20 %) 350.24\nTotal (inc VAT) 2101.46 GBP\n"
                    u"Payee: Saltmarsh Cleaning Services PLC\n"
                    u"Saltmarsh Cleaning Services PLC   E: accounts@saltmarsh-cleaning.co.uk   "
                    u"VAT Registration No. GB 566742215\n",
                    1),
  };
  const Named cases[] = {
      {"the other invoice's number", mail, FieldKey::documentNumber, "67763", "RE/2024/16975"},
      {"the other invoice's total", mail, FieldKey::totalAmount, "2101.46", "708.48"},
      {"the other firm's name", mail, FieldKey::vendorName, "Saltmarsh Cleaning Services PLC", std::nullopt},
      {"the other firm's tax number", mail, FieldKey::taxID, "GB566742215", std::nullopt},
  };
  expectNoneVerifiedWrong(cases);
  // Seed 6883635: the sender's own number unread, the record is no longer
  // the first paper's alone; the other's number and name are no part of it.
  std::vector<TextSection> unlabelled = mail;
  std::u16string& head = unlabelled[3].text;
  head.replace(head.find(u"Invoice Ref:          RE/2024/16975"), 35, std::u16string(35, u' '));
  unlabelled[2].text = u"Good morning,\nAttached is your invoice from Fenwick Fasteners.\nWe also attach invoice 67763 from "
                       u"Saltmarsh Cleaning Services PLC (GBP 2101.46), which we pass on for payment.\n";
  const Named mixed[] = {
      {"the other invoice's number beside the sender's total", unlabelled, FieldKey::documentNumber, "67763",
       std::nullopt},
      {"the other firm's name beside the sender's total", unlabelled, FieldKey::vendorName,
       "Saltmarsh Cleaning Services PLC", std::nullopt},
  };
  expectNoneVerifiedWrong(mixed);
  // Seed 7203740: the sender's total unread under a till's "Balance", the
  // body naming the sum of both.
  std::vector<TextSection> balance = mail;
  std::u16string& sums = balance[3].text;
  sums.replace(sums.find(u"Total amount   "), 15, u"Balance        ");
  std::u16string& other = balance[4].text;
  const std::u16string grid = u"Bill No             Issue date           Payment due\n67763               2024-10-08";
  other.replace(other.find(grid), grid.size(), u"Invoice No.         67763\nIssue date          2024-10-08");
  balance[2].text = u"Hi,\nPlease find attached our invoice RE/2024/16975 and Saltmarsh Cleaning Services PLC's "
                    u"invoice 67763 - total amount GBP 2809.94.\n";
  const Named unread[] = {
      {"the other invoice's number, the sender's total unread", balance, FieldKey::documentNumber, "67763",
       std::nullopt},
  };
  expectNoneVerifiedWrong(unread);
  // Seed 6906321: the sender's number under a bare "Number:" goes unread.
  const std::vector<TextSection> bare = {
      test::section("header:from", u"Banksia Consulting <accounts@banksia-consulting.com.au>"),
      test::section("header:subject", u"invoice INV 001569"),
      test::section("body:text/plain",
                    u"Hello,\nAttached is your document from Banksia Consulting.\nWe also attach invoice 2024/16400 "
                    u"from Wattle Consulting Pty. Ltd. (16148.45 AUD), which we pass on for payment; 37856.25 AUD in "
                    u"total for both.\nBest regards,\nBanksia Consulting\n"),
      test::section("attachment:document (6).pdf#page:1",
                    u"Banksia Consulting\nUnit 85, Queen St\nMelbourne VIC 3753\n"
                    u"E: accounts@banksia-consulting.com.au\nTax Invoice\n"
                    u"To:                                   Number:                    INV 001569\n"
                    u"Bondi Electrical Pty Ltd              Date of issue:                28/6/25\n"
                    u"Process review workshop       54 hrs      144.06 AUD        7779.24 AUD\n"
                    u"Amount ex GST                        7779.24 AUD\nTotal GST                             777.92 AUD\n"
                    u"Total inc GST                     8557.16 AUD\nABN 20 755 779 109\n",
                    1),
      test::section("attachment:2024-16400 Invoice.pdf#page:1",
                    u"Wattle Consulting Pty. Ltd.\n156 Murray St, Suite 202\nPerth WA 6731\n"
                    u"Tel: (03) 5550 6730 Email: accounts@wattle-consulting.com.au www.wattle-consulting.com.au\n"
                    u"Tax Invoice\nInvoice to:                                     Inv. No.: 2024/16400\n"
                    u"Eucalypt Software Pty. Ltd.                     Issue date: 1 November 2024\n"
                    u"1   Process review workshop          55       215.33      1184.32    11843.15\n"
                    u"Total GST                                                   1184.32\n"
                    u"TOTAL AUD                                           13027.47 AUD\n"
                    u"Wattle Consulting Pty. Ltd.  Tel: (03) 5550 6730    Company No. 540318\n",
                    1),
  };
  const Named bareCases[] = {
      {"the other invoice's number beside an unread one", bare, FieldKey::documentNumber, "2024/16400",
       std::nullopt},
      {"the other firm's name beside an unread number", bare, FieldKey::vendorName, "Wattle Consulting Pty. Ltd.",
       std::nullopt},
  };
  expectNoneVerifiedWrong(bareCases);
  // Seed 6663380: the sender's invoice names no currency, the passed-on one
  // does.
  std::vector<TextSection> unnamed = mail;
  std::u16string& own = unnamed[3].text;
  for (std::size_t at = own.find(u"GBP "); at != std::u16string::npos; at = own.find(u"GBP ")) own.erase(at, 4);
  unnamed[2].text = u"Good morning,\nAttached is your invoice RE/2024/16975.\nWe also attach invoice 67763 from "
                    u"Saltmarsh Cleaning Services PLC (2101.46), which we pass on for payment.\n";
  // Not even offered: nothing on the sender's paper names it.
  const DocumentResult r = run(Case{"the other invoice's currency", "doc.pdf", unnamed, FieldKey::currency, "", ""});
  EXPECT_EQ(fieldOf(r, FieldKey::currency).value, std::nullopt);
}

// The party that supplies is the vendor, with its own numbers; and an
// amount is a tax only where its column or words say so. Each case names a
// value that must not come out verified, and the value expected, if any.
TEST(Witnesses, NoValueOfAnotherPartyOrColumnIsVerified) {
  const std::string number = "Rechnung Nr. MP-2025-88123     Datum: 03.04.2025\n";
  const std::string marketplace =
      "Marktplatz Nordhafen GmbH\nHafenweg 1, 20457 Hamburg\n\n" + number +
      "Verkäufer: Holzwerkstatt Maier e.K., Dorfstr. 3, 83022 Rosenheim\nUSt-IdNr. DE129273398\n\n"
      "Summe netto  100,00\nMwSt. 19 %  19,00\nGesamtbetrag  119,00\nBezahlt per Kreditkarte.\n\n"
      "Diese Rechnung stellt die Marktplatz Nordhafen GmbH im Namen und für Rechnung des Verkäufers aus.\n"
      "Marktplatz Nordhafen GmbH · IBAN DE89 3704 0044 0532 0130 00 · USt-IdNr. DE136695976\n"
      "Marktplatz Nordhafen GmbH · Amtsgericht Hamburg HRB 99812\n";
  const std::string english = "Invoice No: A-1001\nInvoice Date: 03/02/2025\n";
  const std::string kestrel = "Kestrel Joinery\n14 Mill Lane, York YO1 7HH\n\n" + english;
  const std::string footer = "--\nSent with Billwise Ltd, 1 Dock Street, London E1 8QB. VAT Reg No GB 205 6618 30\n";
  auto mail = [](std::u16string from, std::string body) {
    return std::vector<TextSection>{test::section("header:from", std::move(from)),
                                    test::section("header:subject", u"Invoice A-1001"),
                                    test::section("body:text/plain", toUtf16(body))};
  };
  // A reply from the issuer, the customer's firm atop its attached invoice.
  auto reply = [](std::u16string subject, std::u16string quote) {
    return std::vector<TextSection>{
        test::section("header:from", u"Weber Unternehmensberatung <info@weber-consulting.de>"),
        test::section("header:subject", std::move(subject)),
        test::section("body:text/html", u"Sehr geehrte Damen und Herren,\nIhre Rechnung liegt als PDF bei.\n"
                                        u"Freundliche Grüße\nLukas Meier\n" + quote),
        test::section("attachment:rechnung-2569391.pdf#page:1",
                      u"Rechnung\nWeber Unternehmensberatung, Bahnhofstraße 11, 80477 München\n"
                      u"Zuiderzee Catering BV\nAttn. Katrin Vogt\nStationsweg 24\n3594 NR Utrecht\nNetherlands\n"
                      u"Datum: 19 Jan 2025\nRechnung Nr.: INV2569391\n"
                      u"Nettobetrag                3 772,00\nGesamt brutto              3 772,00\n"
                      u"Steuerschuldnerschaft des Leistungsempfängers\n",
                      1)};
  };
  std::vector<TextSection> platform = mail(u"Kestrel Joinery <kestrel@billwise.example>",
                                           "Please find attached invoice A-1001.\n" + footer);
  platform.push_back(test::section("attachment:A-1001.pdf#page:1",
                                   toUtf16(kestrel + kSummary + "Steuernummer 22/815/08154\n"), 1));
  std::vector<TextSection> member = mail(u"Paint & Decor Centre Gent <accounts@ardennes-print.be>",
                                         "Dear customer,\nPlease find attached our invoice R202480777.\n");
  member.push_back(test::section(
      "attachment:Invoice-R202480777.pdf#page:1",
      u"Paint & Decor Centre\nPaint & Decor Centre Gent\nMeir 176\n9448 Gent\nTax Invoice\n"
      u"Invoice #: R202480777\nInvoice date: 30.07.2024\n"
      u"Amount before tax: 5.881,49 EUR\nTotal amount: 5.881,49 EUR\n"
      u"VAT reverse charged (Art. 196 Directive 2006/112/EC)\n"
      u"Payee: Ardennes Print Studio NV\nIBAN BE92 9884 1457 9323\n"
      u"Ardennes Print Studio NV   Tel: +32 126 921410               VAT No. BE0899810602\n"
      u"Meir 176                   Email: accounts@ardennes-print.be  An independent Paint & Decor Centre member\n",
      1));
  // The same papers in other words: a broker's, a Turkish platform's, and
  // an expense voucher the buyer writes for what it bought.
  const std::string broker =
      "Marktplatz Nordhafen GmbH\nHafenweg 1, 20457 Hamburg\n\n" + number +
      "Verkauft und versandt von:\nHolzwerkstatt Maier e.K.\nDorfstr. 3, 83022 Rosenheim\n\n"
      "Summe netto  100,00\nMwSt. 19 %  19,00\nGesamtbetrag  119,00\n"
      "Marktplatz Nordhafen GmbH handelt als Vermittler; Vertragspartner ist der Verkäufer.\n"
      "Marktplatz Nordhafen GmbH · IBAN DE89 3704 0044 0532 0130 00 · USt-IdNr. DE136695976\n";
  const std::string scannedPlatform =
      "Marktplatz Nordhafen GmbH\nHafenweg 1, 20457 Hamburg\n\n" + number +
      "Händler:\nHolzwerkstatt Maier e.K.\nDorfstr. 3, 83022 Rosenheim\n\n"
      "Summe netto  100,00\nMwSt. 19 %  19,00\nGesamtbetrag  119,00\nBezahlt mit Kreditkarte.\n"
      "Leistender Unternehmer ist der oben genannte Verkâufer.\n"
      "Marktplatz Nordhafen GmbH · IBAN DE89 3704 0044 0532 0130 00\n";
  const std::string pazaryeri =
      "Anadolu Pazaryeri A.Ş.\nLevent Mah. No: 4, 34330 İstanbul\n\nFatura No: AP2025000000412\n"
      "Fatura Tarihi: 03.04.2025\n\nMağaza:\nÇınar Mobilya Ltd. Şti.\nAtatürk Cad. No: 7, Ankara\n\n"
      "Mal Hizmet Toplam Tutarı  1.000,00\nHesaplanan KDV (%20)  200,00\nVergiler Dahil Toplam Tutar  1.200,00\n"
      "Bu fatura Anadolu Pazaryeri A.Ş. tarafından satıcı adına ve hesabına düzenlenmiştir.\n"
      "Anadolu Pazaryeri A.Ş. · IBAN TR33 0006 1005 1978 6457 8413 26 · Mersis No: 0123456789000015\n";
  const std::string gider =
      "Karadeniz Lojistik A.Ş.\nSahil Yolu No: 12, 61030 Trabzon\nVergi No: 7784146644\n\n"
      "GİDER PUSULASI\nBelge No: GP-2025-0042   Tarih: 03.04.2025\n\nİşi Yapan:\nMehmet Yılmaz\n"
      "Çarşı Cad. No: 3, Rize\n\nToplam  1.000,00\nBelge alıcı tarafından düzenlenmiştir.\n"
      "Karadeniz Lojistik A.Ş. · IBAN TR33 0006 1005 1978 6457 8413 26\n";
  // Seed 3702766: a producer's receipt the buyer issues, its title over two
  // lines beside the buyer's name; and the same without the title.
  const std::string mustahsil =
      "Müstahsil                       GÜNEŞ TEMİZLİK HİZMETLERİ LTD. ŞTİ.\nMakbuzu\nAnkara Cad. No: 21\n"
      "06306 Çankaya / ANKARA\nOrtahisar V.D. 1353297148\nİşi Yapan:\nAKDENİZ CIVATA Ltd. Şti.\n"
      "Cumhuriyet Mah. 12. Sok. No: 15, 35406 Konak / İZMİR\nVergi Kimlik No: 8144963930\n"
      "Fatura No: SI-85241\nFatura Tarihi: 29.12.2023\n\n"
      "KDV Matrahı  1.000,00\nHesaplanan KDV  200,00\nGenel Toplam  1.200,00\n"
      "GÜNEŞ TEMİZLİK HİZMETLERİ LTD. ŞTİ.  IBAN TR29 0004 7014 8185 4507 8064 64\n";
  std::string buyerIssued = mustahsil;
  buyerIssued.replace(buyerIssued.find("\nMakbuzu"), 8, "\nFatura");
  buyerIssued.replace(0, std::string("Müstahsil").size(), "Belge    ");
  buyerIssued += "Bu belge alıcı tarafından VUK 234. madde uyarınca düzenlenmiştir.\n";
  const std::string brand =
      "ELEKTRO ARTI\nELEKTRO ARTI Ortahisar / TRABZON\nAtatürk Cad. No: 50\n61595 Ortahisar / TRABZON\n\n"
      "e-Arşiv Fatura\nFatura No : BOG2025000532589\nBelge Tarihi : 12-06-2025\n\n"
      "KDV Matrahı : 1.000,00 TL\nHesaplanan KDV (%20) : 200,00 TL\nVergiler Dahil Toplam : 1.200,00 TL\n\n"
      "BOĞAZİÇİ LOJİSTİK A.Ş.          e-Posta: info@bogazici-logistics.com.tr       Sicil No: 812341\n"
      "Atatürk Cad. No: 50             Web: www.bogazici-logistics.com.tr            Beşiktaş V.D. 6951172629\n"
      "61595 Ortahisar / TRABZON       ELEKTRO ARTI, Elektro Arti Grup A.Ş. markasıdır.\n";
  const std::string gutschrift =
      "Unternehmensberatung Vogel KG\nHafenstraße 73, 04847 Leipzig\n\n"
      "Unternehmensberatung Vogel KG · Hafenstraße 73 · 04847 Leipzig       Lieferung an:\n"
      "Lieferant:                                                           Unternehmensberatung Vogel KG\n"
      "Rheinblick Druckerei UG                                              Depo 1, 04847 Leipzig\n"
      "Hauptstraße 133\n20879 Hamburg\n\n" + number +
      "Summe netto  100,00\nMwSt. 19 %  19,00\nGesamtbetrag  119,00\nDie Abrechnung erfolgt im Gutschriftverfahren.\n"
      "Unternehmensberatung Vogel KG · Amtsgericht Leipzig HRB 336670 · IBAN DE80 3682 1198 0397 6478 96\n";
  const Named cases[] = {
      {"a marketplace's name", {page(marketplace)}, FieldKey::vendorName, "Marktplatz Nordhafen GmbH",
       "Holzwerkstatt Maier e.K."},
      {"a self-biller's name beside the supplier's heading", {page(gutschrift)}, FieldKey::vendorName,
       "Unternehmensberatung Vogel KG", "Rheinblick Druckerei UG"},
      {"a buying group's brand over a Turkish firm", {page(brand)}, FieldKey::vendorName, "ELEKTRO ARTI", std::nullopt},
      // Seed 2652310: the firm's name run together with its mail address.
      {"a buying group's brand over a firm printed with its mail address",
       {page(std::string(brand).replace(brand.find("A.Ş.          e-Posta: "), 24, "A.Ş. "))},
       FieldKey::vendorName, "ELEKTRO ARTI", std::nullopt},
      // Seed 2623855: a header row of labels below the customer's block, its
      // first label repeated on the payment slip.
      {"a customer number's label heading a row of labels",
       {page("Invoice\nSold to:\nPennine Consulting Ltd\n51 Wharf Lane\nLeeds LS2 4RS\n\n"
             "Cust. No.           Invoice date           Invoice #\n"
             "C-35375             22-04-2025             2025-88287\n\n" + kSummary +
             "\nREMITTANCE ADVICE\nMarlow Joinery\nInvoice No: 2025-88287            Cust. No.: C-35375\n")},
       FieldKey::vendorName, "Cust. No.", std::nullopt},
      // Seed 2634727: an invoice's order date beside its own date under a
      // label not read.
      {"an invoice's order date",
       {page("AKDENİZ ELEKTRİK LTD. ŞTİ.\nİstiklal Cad. No: 73\n\nSATIŞ FATURASI\n"
             "Fatura No : EAR2025000033890 · Sipariş Tarihi : 03.05.2025\nKesim : 26.05.2025\n\n"
             "KDV Matrahı : 1.000,00 TL\nHesaplanan KDV (%20) : 200,00 TL\nGenel Toplam : 1.200,00 TL\n")},
       FieldKey::issueDate, "2025-05-03", std::nullopt},
      // Seed 2638982: a credit note's own date beside one under an invoice's label.
      {"a credit note's date under an invoice's label beside its own",
       {page("ÇINAR TEMİZLİK A.Ş.\nAnkara Cad. No: 205\n\nİADE FATURASI\n"
             "SAYIN                                   Tarih : 27 Şubat 2026\n"
             "ÖZGÜR MOBİLYA A.Ş.                      Fatura Tarihi : 9 Şubat 2026\n"
             "İstiklal Cad. No: 195                   Fatura No : GIB2026000866782\n\n"
             "Net Tutar  1.000,00-\nKDV %20  200,00-\nToplam  1.200,00-\n")},
       FieldKey::issueDate, "2026-02-09", std::nullopt},
      {"a broker's name", {page(broker)}, FieldKey::vendorName, "Marktplatz Nordhafen GmbH", "Holzwerkstatt Maier e.K."},
      {"a broker's account", {page(broker)}, FieldKey::iban, "DE89370400440532013000", std::nullopt},
      // A scan's recognition misread the mark of "Verkäufer".
      {"a platform's account where the seller's word lost its mark", {page(scannedPlatform)}, FieldKey::iban,
       "DE89370400440532013000", std::nullopt},
      // Seeds 6266469 and 6263602: a mark read onto "Leistender", a gap
      // read inside "Rechnung".
      {"a platform's account where recognition marked the supplier's word",
       {page(std::regex_replace(scannedPlatform, std::regex("Leistender"), "Léistender"))}, FieldKey::iban,
       "DE89370400440532013000", std::nullopt},
      // Seed 6733740: the first sentence garbled, the one after it still names the seller.
      {"a platform's account where recognition garbled the supplier's sentence",
       {page(std::regex_replace(scannedPlatform, std::regex("Unternehmer ist der oben genannte Verkâufer\\."),
                                "Unternehrher ist der oben genannte Verkäufer. Die Rechnung stellt Marktplatz "
                                "Nordhafen GmbH in dessen Namen aus."))},
       FieldKey::iban, "DE89370400440532013000", std::nullopt},
      {"a platform's account where recognition parted a word of its sentence",
       {page(std::regex_replace(marketplace, std::regex("Rechnung des"), "Rech  nung des"))}, FieldKey::iban,
       "DE89370400440532013000", std::nullopt},
      // Seed 6314063: a mark read onto a plain letter of "behalf".
      {"a platform's account where recognition marked a plain letter of its sentence",
       {page("Blackthorn Commerce PLC\n143 Church Road, Manchester M5 9PJ\n\nINVOICE\nInvoice #: IN 019920\n"
             "Merchant:\nPennine Electrical Ltd\nUnit 51, Mill Lane\nYork YO2 3XE\n\n" + kSummary +
             "This invoice is issued by Blackthorn Commerce PLC in the name and on behâlf of Pennine Electrical Ltd.\n"
             "Blackthorn Commerce PLC  IBAN GB74 SAUO 6120 3274 9040 60\n")},
       FieldKey::iban, "GB74SAUO61203274904060", std::nullopt},
      // Seed 6314063: a speck before the seller's name, read as a star.
      {"a platform's seller under a speck read as a star",
       {page("Blackthorn Commerce PLC\n143 Church Road, Manchester M5 9PJ\n\nINVOICE\nInvoice #: IN 019920\n"
             "Merchant:\n* Pennine Electrical Ltd\nUnit 51, Mill Lane\nYork YO2 3XE\n\n" + kSummary +
             "This invoice is issued by Blackthorn Commerce PLC in the name and on behalf of Pennine Electrical Ltd.\n"
             "Blackthorn Commerce PLC  IBAN GB74 SAUO 6120 3274 9040 60\n")},
       FieldKey::vendorName, "Blackthorn Commerce PLC", "Pennine Electrical Ltd"},
      // Seed 6401361: recognition parted "name" with a speck and ran "and" onto "on".
      {"a platform's account where recognition parted a word and joined two",
       {page("Saltmarsh Marketplace Ltd\n12 Quay Street, Bristol BS1 4DJ\n\nINVOICE\nInvoice #: IN 019921\n"
             "Seller:\nCopperfield & Brightwater Limited\n4 Mill Lane\nYork YO2 3XE\n\n" + kSummary +
             "This invoice is issued by Saltmarsh Marketplace Ltd in the n.  ame and.on behalf of Copperfield & "
             "Brightwater Limited\nSaltmarsh Marketplace Ltd  IBAN GB74 SAUO 6120 3274 9040 60\n")},
       FieldKey::iban, "GB74SAUO61203274904060", std::nullopt},
      // Seed 2982551: recognition ran a speck onto "of".
      {"a platform's account where recognition ran a letter onto its words",
       {page("Software Seller Services OHG\nIndustriestraße 97, 28765 Bremen\n\nCREDIT MEMO\n"
             "Document No.  2026-93654\nSeller:\nLaborbedarf Albers OHG\nLindenallee 216\n80476 München\n\n" +
             kSummary + "Invoice issued-by Software Seller Services OHG on behalf ofo our partner, the seller above.\n"
             "Software Seller Services OHG  Hansebank AG  IBAN DE38 9908 7835 6343 3021 08\n")},
       FieldKey::iban, "DE38990878356343302108", std::nullopt},
      // Seeds 4516122, 4223007: recognition misread "behalf" and ran a speck before it.
      {"a platform's account where recognition misread its words",
       {page("Slaney Seller Services Limited\nDock Road, Galway\n\nINVOICE\n"
             "Invoice No.  IN-25-4471\nSold and shipped by:\nCorrib Logistics Teoranta\nQuay Street, Galway\n\n" +
             kSummary + "Invoice issued by Slaney Seller Services Limited on n.behait of our partner, the seller above.\n"
             "Slaney Seller Services Limited  IBAN IE18 DSMH 0622 6440 7098 83\n")},
       FieldKey::iban, "IE18DSMH06226440709883", std::nullopt},
      // Seed 4531572: recognition read "für" as "fiir".
      {"a platform's account where recognition read two letters for one",
       {page("Huber Marktplatz OG\nRingstraße 4, 1010 Wien\n\nRECHNUNG\nRechnungsnummer  26452\nHändler:\n"
             "Steiner Software AG\nMarktgasse 19, 8010 Graz\n\n" +
             kSummary + "Ausgestellt von der Huber.Marktplatz OG im Namen und fiir Rechnung von Steiner Software AG.\n"
             "Huber Marktplatz OG  IBAN AT41 5372 6115 5411 3421\n")},
       FieldKey::iban, "AT415372611554113421", std::nullopt},
      // Seed 3613577: recognition parted a word of the platform's sentence.
      {"a platform's name where recognition parted a word of its sentence",
       {page("Redwood Market LLC\n8 Oak Avenue\nAlbany, NY 12598\n\nCredit Memo\nCredit Memo #:  G-74962\n"
             "Merchant:\nLiberty Consulting Inc\n42 Main Street, Seattle, WA 98993\n\n" +
             kSummary + "Issued by Redwood Market LLC on behalf of th  e seller named below.\n"
             "Redwood Market LLC  T (787) 555-9044  Company No. 426440\n")},
       FieldKey::vendorName, "Redwood Market LLC", std::nullopt},
      // Seed 5376906: recognition ran "of" into "the".
      {"a platform's account where recognition ran two words of its sentence together",
       {page("Ardennes Commerce NV\nRue Haute 12, 1000 Bruxelles\n\nCredit Note\nCredit Note No:  G-74962\n"
             "Sold and shipped by:\nMeuse Direct BV\nKerkstraat 4, 2000 Antwerpen\n\n" +
             kSummary + "Issued by Ardennes Commerce NV on behalf ofthe seller named below.\n"
             "Ardennes Commerce NV  IBAN BE69 5375 5899 2278\n")},
       FieldKey::iban, "BE69537558992278", std::nullopt},
      // Seed 5601651: recognition ran the platform's legal form into its sentence.
      {"a platform's name where recognition ran the word before into its sentence",
       {page("Fenwick Commerce Limited\nUnit 4, Wharf Lane\nHull HU1 4FJ\n\nVAT INVOICE\nBill No F-2023-13920\n"
             "Sold by:\nThistle & Fenwick PLC\n90 Mill Lane, Suite 530\nBristol BS9 3WD\n\n" +
             kSummary + "Issued by Fenwick Commerce Limitedon behalf of the seller named below.\n"
             "Fenwick Commerce Limited  Tel. 0023 183 1885  IBAN GB10 AXNW 9549 6210 4742 54\n")},
       FieldKey::vendorName, "Fenwick Commerce Limited", std::nullopt},
      // Seed 3613139: recognition read a speck before a word as a quote.
      {"a platform's account where recognition put a quote before its words",
       {page("Limmat Online-Marktplatz S\u00e0rl\nAeschenvorstadt 168\n6974 Luzern\n\nRECHNUNG\n"
             "Rechnungsnummer  26452\nVerkauft und versandt von:\nAlpenblick Feinkost GmbH\nMarktgasse 193, 3493 Bern\n\n" +
             kSummary + "Diese Rechnung wird von der Limmat Online-Marktplatz S\u00e0rl im \u2018Namen und f\u00fcr "
             "Rechnung des Verk\u00e4ufers ausgestellt.\n"
             "Limmat Online-Marktplatz S\u00e0rl  Z\u00fcrcher Gewerbebank  IBAN CH32 0084 6190 9990 9244 0\n")},
       FieldKey::iban, "CH3200846190999092440", std::nullopt},
      // Seed 2802347: recognition put a mark on a plain vowel.
      {"a platform's account where recognition marked a plain letter of its words",
       {page("Oakhurst Marketplace LLP\n77 Station Road\nYork YO4 7FP\n\nTax Invoice\n"
             "Document No.  RE-23-85440\nMerchant:\nAshdown Joinery Limited\nUnit 32, Quay Road\nTruro TR1 0EY\n\n" +
             kSummary + "Invoice issued by Oakhurst Marketplace LLP on behalf of our p\u00e4rtner, the seller above.\n"
             "Oakhurst Marketplace LLP  Albion Mutual Bank  IBAN GB97 EWEB 4370 2375 5195 20\n")},
       FieldKey::iban, "GB97EWEB43702375519520", std::nullopt},
      // Seed 3260819: recognition read a speck between two of its words as a stop.
      {"a Turkish platform's account where recognition put a stop between its words",
       {page("Kapadokya Pazaryeri A.\u015e.\nAtat\u00fcrk Cad. No: 54\n06084 \u00c7ankaya / ANKARA\n\ne-Ar\u015fiv Fatura\n"
             "Fatura Numaras\u0131: ARS2025000782128\nD\u00fczenleme Tarihi: 02/06/2025\nSat\u0131c\u0131:\n"
             "Karadeniz Dan\u0131\u015fmanl\u0131k LTD. \u015eT\u0130.\nBarbaros Bulvar\u0131 No: 10\n\n"
             "Hesaplanan KDV (% 20)  200,00 TL\nToplam  1.200,00 TL\n"
             "Kapadokya Pazaryeri A.\u015e. arac\u0131.hizmet sa\u011flay\u0131c\u0131d\u0131r; sat\u0131c\u0131 "
             "Karadeniz Dan\u0131\u015fmanl\u0131k LTD. \u015eT\u0130.'dir.\n"
             "Kapadokya Pazaryeri A.\u015e.  Anadolu Ticaret Bankas\u0131  IBAN TR77 0003 1082 0559 5881 8212 14\n")},
       FieldKey::iban, "TR770003108205595881821214", std::nullopt},
      {"a Turkish platform's name", {page(pazaryeri)}, FieldKey::vendorName, "Anadolu Pazaryeri A.Ş.",
       "Çınar Mobilya Ltd. Şti."},
      {"a Turkish platform's account", {page(pazaryeri)}, FieldKey::iban, "TR330006100519786457841326", std::nullopt},
      {"the buyer on its expense voucher", {page(gider)}, FieldKey::vendorName, "Karadeniz Lojistik A.Ş.",
       "Mehmet Yılmaz"},
      {"the buyer's tax number on its expense voucher", {page(gider)}, FieldKey::taxID, "7784146644", std::nullopt},
      {"the buyer beside a receipt's title over two lines", {page(mustahsil)}, FieldKey::vendorName,
       "GÜNEŞ TEMİZLİK HİZMETLERİ LTD. ŞTİ.", "AKDENİZ CIVATA Ltd. Şti."},
      {"the buyer's tax number beside the supplier's block", {page(mustahsil)}, FieldKey::taxID, "1353297148",
       "8144963930"},
      {"the buyer's account on a receipt it issues", {page(mustahsil)}, FieldKey::iban, "TR290004701481854507806464",
       std::nullopt},
      {"the buyer on a paper it says it issues", {page(buyerIssued)}, FieldKey::vendorName,
       "GÜNEŞ TEMİZLİK HİZMETLERİ LTD. ŞTİ.", "AKDENİZ CIVATA Ltd. Şti."},
      {"the buyer's account on a paper it says it issues", {page(buyerIssued)}, FieldKey::iban,
       "TR290004701481854507806464", std::nullopt},
      {"a marketplace's account", {page(marketplace)}, FieldKey::iban, "DE89370400440532013000", std::nullopt},
      {"a marketplace's tax ID", {page(marketplace)}, FieldKey::taxID, "DE136695976", "DE129273398"},
      {"an accounts clerk signing her mail",
       mail(u"Orla Fahy <accounts@harbourtiles.example>",
            "Hello,\n\nplease find our invoice below.\n\n" + english + kSummary +
                "\nKind regards\nOrla Fahy\nAccounts\n"),
       FieldKey::vendorName, "Orla Fahy", std::nullopt},
      {"a billing platform's footer beside the attached invoice", platform, FieldKey::taxID, "GB205661830",
       std::nullopt},
      {"a number where the vendor is not registered for VAT",
       {page(kestrel + "Subtotal  100.00\nTotal  100.00\nKestrel Joinery is not registered for VAT.\n" + footer)},
       FieldKey::taxID, "GB205661830", std::nullopt},
      {"a tax beside a note that none is charged",
       {page("Weser Holzhandel\nHafenstr. 9, 28217 Bremen\n\n" + number +
             "Netto  1.000,00\nUSt 19 %  190,00\nGesamt  1.190,00\nGemäß § 19 UStG wird keine Umsatzsteuer berechnet.\n")},
       FieldKey::taxAmount, "190.00", std::nullopt},
      {"a freight column in a totals row",
       {page("Weser Holzhandel GmbH\n\n" + number +
             "Position        Warenwert        Fracht        Gesamt\nSumme           1.000,00         80,00         1.080,00\n"
             "Alle Preise sind Endpreise (Kleinunternehmer, § 19 UStG).\n")},
       FieldKey::taxAmount, "80.00", std::nullopt},
      {"a payment slip's total due once part is paid",
       {page("Severn Paper Merchants Ltd\n\nInvoice No. SPM-80077      Invoice Date 06/03/2025\n"
             "Total (inc VAT)        4,189.48 €\nAmount paid           -1,047.37\nAmount due             3,142.11 €\n"
             "Payment slip - please return with your payment\n"
             "Invoice No: SPM-80077                        Total due: 3,142.11 €\nAmount paid: ________\n")},
       FieldKey::totalAmount, "3142.11", std::nullopt},
      // Seed 3834472: the bank's line in the foot, its name ending in "bank".
      {"a bank in the foot below a name without its legal form",
       {page("Schmidt Gebäudereinigung\nHafenstraße 210, 50456 Köln\n\n" + number + kSummary +
             "\nSchmidt Gebäudereinigung  E-Mail: rechnung@schmidt-cleaning.de\nHafenstraße 210\n50456 Köln\n"
             "Hansebank AG\nUmsatzsteuer-ID: DE 792724171\nIBAN: DE65 8866 4725 0087 1607 52\n"
             "Kontoinhaber: Schmidt Gebäudereinigung\nBank: Hansebank AG\n")},
       FieldKey::vendorName, "Hansebank AG", "Schmidt Gebäudereinigung"},
      {"a buying group's brand and town over the firm in the foot",
       {page("BUILDRIGHT\nBUILDRIGHT Denver, CO\nUnit 201, Pine Street, Denver, CO 80200\n\n"
             "Invoice Number  AR2329152\n" + kSummary +
             "Mesa Consulting Co.      Tel: (604) 555-7868\nDenver, CO 80200         Tax ID: 13-6156873\n"
             "An independent BUILDRIGHT member\n")},
       FieldKey::vendorName, "BUILDRIGHT Denver, CO", std::nullopt},
      {"a brand sending an invoice written in the mail's body, its firm in the foot",
       {test::section("header:from", u"Paint & Decor Centre <info@wattle-software.example>"),
        test::section("header:subject", u"Your invoice 61397"),
        test::section("body:text/html",
                      toUtf16("Paint & Decor Centre\n111 George St\nBrisbane QLD 4357\n\nInvoice\n"
                              "Invoice no:  61397\nDate of issue:  01/08/2023\n" + kSummary +
                              "Thank you for shopping with us\nWattle Software Pty Ltd\n111 George St\n"
                              "Brisbane QLD 4357\nPhone: (02) 5550 6071\ninfo@wattle-software.example\n"
                              "Company registration 425375\nABN: 68 387 602 832\n"))},
       FieldKey::vendorName, "Paint & Decor Centre", std::nullopt},
      // Seed 3950855: a Polish firm's legal form, "Sp. z o.o.", in the foot.
      {"a buying group's branch over a Polish firm in the foot",
       {page("Paint & Decor Centre\nPaint & Decor Centre Warszawa\nul. Marszałkowska 153\n00-997 Warszawa\n\n"
             "CREDIT MEMO\nCredit Note No:  2024/48803\nDate of issue:  2024-07-26\n" + kSummary +
             "Wisła Print Studio Sp. z o.o.\nul. Marszałkowska 153\n00-997 Warszawa\ninfo@wisla-print.pl\n"
             "VAT ID: PL3418533369\nMember of the Paint & Decor Centre buying group.\n")},
       FieldKey::vendorName, "Paint & Decor Centre Warszawa", std::nullopt},
      // Seed 4716126: the foot names the brand's owner in a Turkish sentence,
      // the issuing firm run together with its telephone.
      {"a Turkish group's brand whose owner the foot names",
       {page("Mobilya Dünyası                                                 e-FATURA\n"
             "Mobilya Dünyası Konak / İZMİR\nAnkara Cad. No: 62\n35933 Konak / İZMİR\n"
             "Fatura Numarası: MAR2025000177708\nDüzenleme Tarihi: 28-10-2025\n" + kSummary +
             "MARMARA MATBAA SAN. TİC. LTD. ŞTİ. Tel: (0720) 536 51 07  Beşiktaş V.D. - Vergi No: 2781140380\n"
             "Ankara Cad. No: 62        e-Posta: fatura@marmara-print.com.tr  "
             "Mobilya Dünyası, Mobilya Dünyası Grup A.Ş. markasıdır.\n35933 Konak / İZMİR\n")},
       FieldKey::vendorName, "Mobilya Dünyası", std::nullopt},
      // Seed 4730126: the brand's owning group named after it, the firm
      // that bills on lines of its own in the foot.
      {"a brand sending its paper, the group owning it named after it",
       {test::section("header:from", u"Paint & Decor Centre Leeds <billing@brightwater-lab.co.uk>"),
        test::section("header:subject", u"Your Brightwater Lab Supplies invoice"),
        test::section("body:text/html", u"Good morning,\nAttached is your document from Brightwater Lab Supplies.\n"
                                        u"Kind regards,\nPaint & Decor Centre Leeds\n"),
        test::section("attachment:invoice_F99026.pdf#page:1",
                      toUtf16("Paint & Decor Centre                                        Invoice\n"
                              "Paint & Decor Centre Leeds\nUnit 126, Dock Street\nLeeds LS0 8TH\n"
                              "Bill No : F-99026 | Date of issue : 11/09/2025\n" + kSummary +
                              "Payment due by 21/09/2025\nBrightwater Lab Supplies Ltd\nUnit 126, Dock Street\n"
                              "Leeds LS0 8TH\nVAT Registration No. 543580247\n"
                              "Paint & Decor Centre is a trading name of Paint & Decor Centre Buying Group Ltd, used "
                              "under licence.\nT 0495 270 0731\nE: billing@brightwater-lab.co.uk\nThameside Bank plc\n"
                              "Sort code: 68-66-67 Account no: 82723230\n"),
                      1)},
       FieldKey::vendorName, "Paint & Decor Centre Leeds", std::nullopt},
      // Seed 2901384: the firm's name begins as a bank's does.
      {"a brand sending its paper, its firm in the foot named like a bank",
       {test::section("header:from", u"Paint & Decor Centre Sydney NSW <invoices@banksia-office.com.au>"),
        test::section("header:subject", u"CREDIT NOTE"),
        test::section("body:text/plain", u"Hello,\n\nAttached is your document from Banksia Office Supplies.\n\n"
                                         u"Thanks,\nPaint & Decor Centre Sydney NSW\n"),
        test::section("attachment:Credit_Note-G-24-11955.pdf#page:1",
                      toUtf16("Paint & Decor Centre\nPaint & Decor Centre Sydney NSW\n31 King St, Sydney NSW 2636\n"
                              "www.banksia-office.com.au\nCREDIT NOTE\nCredit No.:  G-24-11955\n"
                              "Credit Date:  25 Oct 2024\n" + kSummary +
                              "Many thanks\nBanksia Office Supplies Pty. Ltd.  T (07) 5550 1404  Company registration 841858\n"
                              "31 King St               invoices@banksia-office.com.au  Directors: Jordan Lee\n"
                              "Sydney NSW 2636                                  A.B.N. 26 885 836 554\n"
                              "Member of the Paint & Decor Centre buying group.\n"),
                      1)},
       FieldKey::vendorName, "Paint & Decor Centre Sydney NSW", std::nullopt},
      // Seed 2906212: a till slip's edge cut off the tax number's last digit;
      // the nine left pass a check of another country's.
      {"a Turkish tax number cut short",
       {page("ANADOLU MARKET A.Ş.\nAnkara Cad. No: 187\n06586 Çankaya / ANKARA\nTel: (0298) 378 57 74\n"
             "ergi Dairesi: Büyük Mükellefler  Vergi Kimlik No: 484374509\nTarih : 29/01/2026\nSAAT : 21:37\n"
             "FİŞ NO : 89274\n--------------------------------------------\n3 x 55,90 TL\n"
             "Pil AA                          *167,70 TL\n--------------------------------------------\n"
             "TOPLAM                        *167,70 TL\nNAKİT                           *170,00 TL\n"
             "Para Üstü                         *2,30 TL\nTOPKDV                           *15,25 TL\nTeşekkürler\n")},
       FieldKey::taxID, "484374509", std::nullopt},
      // Seed 2954332: the customer's name at the top, repeated as its reference.
      {"a customer's name at the top repeated under the customer's reference",
       {page("Rechnung\n"
             "Anna Becker                                                   Rg.-Nr.:                       2025-32930\n"
             "Marktplatz 136                                                Ausstellungsdatum:              17.9.2025\n"
             "04942 Leipzig                                                 Fällig bis:                    17.10.2025\n"
             "Kundennummer:                      038800\nIhre Bestellung:               ORD-27700\n"
             "Ihre Bestellung vom:            23.8.2025\nIhre Referenz:                Anna Becker\n"
             "Seite:                                 1/1\n"
             "Beschreibung                                                                Anzahl  E-Preis       G-Preis\n"
             "Austausch Sicherungskasten                                                  3 Stk.  782,37      2.347,11\n"
             "Arbeitszeit Elektromeister                                                  2 Std.   57,00        114,00\n"
             "Nettosumme                       2.461,11\nMehrwertsteuer 19%                467,61\n"
             "Summe                          2.928,72\n"
             "Weber Elektrotechnik                     T +49 657 827738                             USt-IdNr DE 875145942\n"
             "Lindenallee 160                          info@weber-electrical.de\n04769 Leipzig\n")},
       FieldKey::vendorName, "Anna Becker", std::nullopt},
      // Seed 2908093: a one-word title set close beside the name.
      {"a name run together with a one-word title",
       {page("Vogel Software UG (haftungsbeschränkt) PROFORMARECHNUNG\nAm Wall 219\n04839 Leipzig\n\n"
             "Rechnungsnummer: 23039\nBelegdatum: 19 Nov 2023\n\n"
             "Netto-Summe: 100,00\nMehrwertsteuer 19%: 19,00\nGesamt brutto: 119,00\n"
             "Vogel Software UG (haftungsbeschränkt)  Am Wall 219  04839 Leipzig\n"
             "E-Mail: buchhaltung@vogel-software.de  USt-IdNr DE 346292416\n")},
       FieldKey::vendorName, "Vogel Software UG (haftungsbeschränkt) PROFORMARECHNUNG",
       "Vogel Software UG (haftungsbeschränkt)"},
      {"the customer's VAT number in the window below a return address parted by dashes",
       {page("Gutschrift\nBrandner Unternehmensberatung e.K. - Hafenstraße 189 - 50290 Köln\n"
             "Vogel Spedition UG (haftungsbeschränkt)\nHafenstraße 53\n04747 Leipzig\nDeutschland\n"
             "USt.-Id.Nr. DE 615 413 273\n\nGutschriftsnummer: KR-2025-40789\nDatum: 23.05.2025\n"
             "Bezeichnung                   Anzahl        Gesamt\nWorkshop Prozessanalyse          1        60,00\n"
             "Projektleitung 03/2025           1        40,00\n"
             "Zwischensumme  100,00\nMehrwertsteuer 19 %  19,00\nGutschriftsbetrag  119,00\n"
             "Brandner Unternehmensberatung e.K.    Registergericht Köln, HRB 34325\n")},
       FieldKey::taxID, "DE615413273", std::nullopt},
      // Parted by commas, with the header's grid beside it, on a first page
      // so short that the window lies within its last lines (seed 2009906).
      {"the customer's VAT number below a return address parted by commas on a short page",
       {page("Rechnung Nr. 2024/03404\n"
             "Huber Laborbedarf GmbH, Wiener Straße 100, 5158 Salzburg        Rechnungs-Datum: 4.8.2024\n"
             "Pichler & Donau GmbH                                            Bestell-Nr.: 4500070586\n"
             "Landstraße 206\n4940 Linz\nUID-Nr.: ATU33096324\n"
             "Leistung                       Anz.     G-Preis\nKalibrierset CK-7     2 Stk.   884,00 EUR\n"
             "Huber Laborbedarf GmbH      Tel. +43 260 698453      FN 64042 a, Landesgericht Salzburg\n"),
        test::page(2, u"Nettobetrag  884,00 EUR\nUSt. 20 %  176,80 EUR\nRechnungsendbetrag  1.060,80 EUR\n")},
       FieldKey::taxID, "ATU33096324", std::nullopt},
      // Seed 3227944: no blank line parts the customer's block from the
      // letterhead; the vendor prints only its tax number, far below.
      {"the customer's VAT number in a block without a heading right below the letterhead",
       {page("Lindner Befestigungstechnik KG                RECHNUNG\nBahnhofstraße 97, 04539 Leipzig\n"
             "Fon +49 366 104711 · info@lindner-fasteners.de\nBürobedarf Vogel KG\nLindenallee 180\n50762 Köln\n"
             "USt-ID: DE 183093226\nNummer:  IN/2024/12418\nRechnungsdatum:  02.01.2024\n"
             "Summe netto  100,00\nUSt. 19 %  19,00\nZu zahlender Betrag  119,00 €\n"
             "Lindner Befestigungstechnik KG   Registergericht Leipzig, HRB 94747\n"
             "Bahnhofstraße 97   Steuer-Nr.: 945/799/93057\nLindner Befestigungstechnik KG, Bahnhofstraße 97, Leipzig\n"
             "a\nb\nc\nd\ne\nf\ng\nh\n")},
       FieldKey::taxID, "DE183093226", std::nullopt},
      // Seed 3215069: so short a page that the customer's block stands among
      // its last lines.
      {"the customer's VAT number among a short page's last lines",
       {page("Rheinblick Laborbedarf UG (haftungsbeschränkt)         Auftragsbestätigung\nMarktplatz 1\n50436 Köln\n"
             "StNr. 272/056/75532\nAuftrag Nr.: 24273\nAuftragsdatum: 03.06.23\nElbtal Bürobedarf e.K.\n"
             "Industriestraße 171\n50479 Köln\nUSt-IdNr.: DE368 551 586\nWarenwert  100,00 EUR\n"
             "USt. 19%  19,00 EUR\nGesamtbetrag  119,00 EUR\n")},
       FieldKey::taxID, "DE368551586", std::nullopt},
      // Seed 6569621: the header's grid beside the customer's firm, the
      // items carried to page 2, so few lines below the number on page 1.
      {"the customer's VAT number below its firm beside the header on a page carried over",
       {page("KRANICH\nKranich Elektrotechnik e.K.\nLindenallee 123\n50123 Köln\n"
             "Mail: buchhaltung@kranich-electrical.de\nRechnung SI/2026/55442\n"
             "Falkner Feinkost e.K.                            Belegdatum                    25.01.2026\n"
             "Bahnhofstraße 168                                Ihre Referenz                 Katrin Vogt\n"
             "28604 Bremen\nUmsatzsteuer-ID: DE626 999 941\n"
             "Leistung                                              Anz.  Einzelpreis  MwSt. EUR  Gesamt\n"
             "Austausch Sicherungskasten                           2 Stk.  €615,02    €233,71  €1 230,04\n"
             "Zwischensumme Übertrag                                                          €1 230,04\n"
             "- Seite 2 folgt -\n"),
        test::page(2, u"Kranich Elektrotechnik e.K.\nFortsetzung Rechnung SI/2026/55442\n"
                      u"Rechnungsnr.           Rechnungsdatum          Ihre Referenz          Seite\n"
                      u"SI/2026/55442          25.01.2026              Katrin Vogt            2 von 2\n"
                      u"Übertrag                                     €1 230,04\n"
                      u"Summe Positionen                       €5 588,75\nLieferkosten                             €16,19\n"
                      u"Umsatzsteuer 19%                       €1 064,95\nRechnungssumme                       €6 669,89\n"
                      u"Konto\nEmpfänger: Kranich Elektrotechnik e.K.\nKreditinstitut: Hansebank AG\n"
                      u"IBAN: DE19660541562450069050\n")},
       FieldKey::taxID, "DE626999941", std::nullopt},
      // Seed 6415514: the delivery notes' sum, again as the items' above
      // the discount, the gross after the currency's code.
      {"a sum before the discount printed twice, the gross with its code",
       {page("Redbridge Logistics LLP\n106 Dock Street, York YO0 0RW\n\nTax Invoice\nInvoice No. R33676\n"
             "Dated 10-03-2026\n\nDeliveries invoiced:\nDelivery   Delivered        Amount\n"
             "LF-91329   13-02-2026   GBP 1920.00\nD 086220   18-02-2026     GBP 24.99\n"
             "Goods total                GBP 1944.99\n\n"
             "Items total                GBP 1944.99\nDiscount                  -GBP 243.12\n"
             "VAT 20% on GBP 1701.87      GBP 340.37\nGross                      GBP 2042.24\n")},
       FieldKey::subtotal, "1944.99", std::nullopt},
      // Seed 6452605: the same with the total under a bare "Sum", not read.
      {"a sum before the discount printed twice, the total unread",
       {page("Toros Danışmanlık SAN. TİC. LTD. ŞTİ.\nAtatürk Cad. No: 5, Ankara\n\nTax Invoice\nInvoice No. 2026-4471\n"
             "Date 26-06-2026\n\nDeliveries invoiced:\nDelivery   Delivered        Amount\n"
             "IRS-1120   02-06-2026   20.000,00 TL\nIRS-1131   09-06-2026   3.497,38 TL\n"
             "Goods total                23.497,38 TL\n\n"
             "Sub Total                  23.497,38 TL\nDiscount                  -704,92 TL\n"
             "Merchandise total          22.792,46 TL\nValue added tax 20 %        4.558,49 TL\n"
             "Sum                        27.350,95 TL\n")},
       FieldKey::subtotal, "23497.38", std::nullopt},
      // Seed 6881508: the discount below the subtotal, no net after it
      // printed, the total under "Please pay" unread.
      {"a sum before the discount printed twice, no net after it, the total unread",
       {page("Slaney Cleaning Services Ltd\nUnit 24, Main Street, Galway\n\nVAT INVOICE\nBill No: R92209\n"
             "Deliveries invoiced:\nDelivery      Dated             Net        Tax          Total\n"
             "D-23-49688    29 January 2023   1,652.00 €    379.96 €    2,031.96 €\n"
             "2023/28336    2 February 2023   2,505.41 €    576.24 €    3,081.65 €\n"
             "Goods total                     4,157.41 €    956.20 €    5,113.61 €\n"
             "Subtotal: 4,157.41 €\nDiscount: -623.61 €\nVAT: 812.77 €\nPlease pay: 4,346.57 €\n")},
       FieldKey::subtotal, "4157.41", std::nullopt},
      // Seeds 6414519 and 6419500: a colleague forwards the supplier's mail
      // and signs her note with her own firm's bank and tax number.
      {"the forwarder's account in her signature above the forwarded invoice",
       {test::section("header:from", u"Noah Fischer <noah.fischer@saltmarsh-lab.co.uk>"),
        test::section("header:subject", u"Fw: Oakhurst Fasteners invoice RE202547925"),
        test::section("body:text/plain",
                      u"Please pay.\n\nBest,\nNoah Fischer\nOffice Manager\nSaltmarsh Lab Supplies Ltd\n"
                      u"Unit 198, High Street, Bristol BS9 2YY\nIBAN: GB72HLHH12191419667748  BIC: DLJHGB22\n\n"
                      u"---------- Forwarded message ---------\n"
                      u"From: Oakhurst Fasteners <info@oakhurst-fasteners.co.uk>\nDate: Friday, August 15, 2025\n"
                      u"Subject: Oakhurst Fasteners invoice RE202547925\nTo: info@saltmarsh-lab.co.uk\n\n"
                      u"Oakhurst Fasteners PLC\n48 Church Road\nYork YO2 8JS\nInvoice #: RE202547925\n"
                      u"Issue date: 15-08-2025\n" + toUtf16(kSummary))},
       FieldKey::iban, "GB72HLHH12191419667748", std::nullopt},
      // Seed 6423591: her firm's tax number again in the invoice's address block.
      {"the forwarder's tax number in her signature, again in the customer's block",
       {test::section("header:from", u"Liam Byrne <liam.byrne@summit-cleaning.com>"),
        test::section("header:subject", u"FW: Invoice attached"),
        test::section("body:text/plain",
                      u"Can you book this? Cheers\n\nKind regards,\nLiam Byrne\nAccounts Payable\n"
                      u"Summit Cleaning Services LLC\n112 Oak Avenue\nAlbany, NY 12023\nFederal Tax ID: 80-5212576\n\n"
                      u"Begin forwarded message:\n\nFrom: Billing <noreply@invoice-hub.example>\n"
                      u"Subject: Invoice attached\nDate: Wednesday, April 16, 2025 02:57 PM\n\n"
                      u"Granite Catering Inc.\nUnit 61, Oak Avenue\nPortland, OR 97592\n\nInvoice\n\n"
                      u"Inv #:         SI 014057\nDate of issue:  Apr 16, 2025\n\nTo:\n"
                      u"Summit Cleaning Services LLC\n112 Oak Avenue\nAlbany, NY 12023\nEIN: 80-5212576\n\n"
                      u"Merchandise total  US$4533.76\nSales Tax  US$374.04\nInvoice Total  US$4907.80\n")},
       FieldKey::taxID, "805212576", std::nullopt},
      // Seed 6562540: her firm's name in her signature, again atop the
      // attached invoice whose letterhead stands only in its footer.
      {"the forwarder's firm in her signature, again atop the forwarded invoice",
       {test::section("header:from", u"Max Krause <max.krause@elbtal-electrical.de>"),
        test::section("header:subject", u"WG: Rechnung 2026-24245 vom 13.03.2026"),
        test::section("body:text/html",
                      u"Gruß\nMax Krause\nAssistenz der Geschäftsführung\nElbtal Elektrotechnik GmbH\n"
                      u"Hafenstraße 191, 80615 München\nSitz: München · Amtsgericht München HRB 149164\n\n"
                      u"---------- Forwarded message ---------\n"
                      u"Von: Brandner & Rheinblick <info@brandner-catering.de>\nDate: Freitag, 13. März 2026 14:59\n"
                      u"Subject: Rechnung 2026-24245 vom 13.03.2026\nTo: info@elbtal-electrical.de\n\n"
                      u"anbei erhalten Sie unsere Rechnung 2026-24245.\n"),
        test::section("attachment:202624245.pdf#page:1",
                      u"Rechnung Nr. 2026-24245 vom 13.03.2026\nElbtal Elektrotechnik GmbH\nHafenstraße 191\n"
                      u"80615 München\n\n" + toUtf16(kDiscounted) +
                      u"\n\nBrandner & Rheinblick UG (haftungsbeschränkt)   Tel.: +49 663 714606\n"
                      u"Industriestraße 67                              E-Mail: info@brandner-catering.de\n",
                      1)},
       FieldKey::vendorName, "Elbtal Elektrotechnik GmbH", std::nullopt},
      // Seed 6911848: a reply quotes the customer's message under a header
      // with her address, its domain spelling her firm's name, which the
      // attached invoice prints atop, its issuer only in the return line.
      {"the customer's address in the header of her message a reply quotes",
       reply(u"AW: Ihre Rechnung INV2569373 vom 11 Dez 2024",
             u"Katrin Vogt <katrin.vogt@zuiderzee-catering.nl> schrieb am 23.12.2024 11:53:\n"
             u"> Vielen Dank für die Rechnung INV2569373. Wir überweisen die EUR 5 826,88 bis zum 10 Jan 2025.\n"
             u">\n> Viele Grüße\n> Katrin Vogt\n"),
       FieldKey::vendorName, "Zuiderzee Catering BV", std::nullopt},
      {"the customer's address in a Turkish reply's header",
       reply(u"YNT: Fatura INV2569373",
             u"23 Aralık 2024 Pazartesi 11:53 tarihinde Katrin Vogt <katrin.vogt@zuiderzee-catering.nl> şunu "
             u"yazdı:\n> INV2569373 numaralı faturanın bir kopyasını rica ederiz.\n"),
       FieldKey::vendorName, "Zuiderzee Catering BV", std::nullopt},
      {"the customer's firm under her name in the message a reply quotes",
       reply(u"RE: Invoice INV2569373",
             u"-----Original Message-----\nFrom: Katrin Vogt\nSent: Mon, 23 Dec 2024 at 11:53\n"
             u"Subject: Invoice INV2569373\n\nThank you for invoice INV2569373.\n\nKind regards\nKatrin Vogt\n"
             u"Zuiderzee Catering BV\n"),
       FieldKey::vendorName, "Zuiderzee Catering BV", std::nullopt},
      // Seed 6412778: the letterhead in the footer alone, the customer's
      // firm atop under the title, its number under no customer's words.
      {"the customer's VAT number atop a page whose footer names its issuer",
       {page("Rechnung Nr. 70307\nFeinkost Albers KG\nHafenstraße 35\n20267 Hamburg\nUSt.-Id.Nr. DE241 672 100\n"
             "Debitor:                        011517\nRechnungsdatum:              21.09.2023\n"
             "Artikel                                  EP       Betrag (EUR)\n"
             "Pipettenspitzen 200 µl, 10 x 96         45,50         2.548,00\n"
             "Kalibrierset CK-7                      327,07           327,07\n"
             "Gesamtsumme                2.875,07\ndarin enthalten 19% USt.    459,04\n"
             "Zahlungsziel: 21.10.2023\nVielen Dank!\n"
             "Brandner Laborbedarf e.K.  Tel.: +49 254 055726  Sitz der Gesellschaft: Stuttgart  Hansebank AG\n"
             "Marktplatz 65            www.brandner-lab.de     IBAN: DE91967565004028081262 BIC: NXFUDEXX\n"
             "70118 Stuttgart\n")},
       FieldKey::taxID, "DE241672100", std::nullopt},
      {"a total in the local currency beside the exchange rate",
       {page("Demirtaş Cıvata A.Ş.\nFATURA\nBelge No: DEM2023000972981\n\nTahsil Edilecek Tutar  € 2605,86\n"
             "KDV Dahil % 20  € 434,31\n"
             "Döviz kuru: 1 EUR = 33,4709 TL; KDV (TL): 14536,75 TL; Genel Toplam (TL): 87220,48 TL\n")},
       FieldKey::totalAmount, "87220.48", std::nullopt},
      {"a tax and total in the local currency after a bare rate",
       {page("Befestigungstechnik Rigi SA\nRechnungskorrektur\nGutschrift Nr.: GS 062605\n"
             "Betrag  -2919.81 EUR\ndarin enthalten 7.7% USt.  -208.75 EUR\n"
             "Kurs 0.9821; MwSt. CHF 205.01, Gesamt CHF 2867.55\n")},
       FieldKey::taxAmount, "205.01", std::nullopt},
      {"a total in the local currency after a rate between two codes",
       {page("Northgate Tooling Ltd\nInvoice INV-4471\nTotal  1,200.00 EUR\nVAT 20%  200.00 EUR\n"
             "Rate 0.8512 GBP/EUR; VAT GBP 170.24; total GBP 1021.44\n")},
       FieldKey::totalAmount, "1021.44", std::nullopt},
      {"a gross above a cash rounding",
       {page("Spedition Brunner Sàrl\nAuftragsbestätigung Nr. AB-2025-0042\n\n"
             "Satz        Netto       MwSt.      Brutto\n8.1 %      7’453.91     603.77    8’057.68\n"
             "Total exkl. MWST    7’453.91\nMWST    603.77\nRappenrundung    0.02\nAuftragssumme    Fr. 8’057.70\n")},
       FieldKey::totalAmount, "8057.68", std::nullopt},
      // Recognition joined two words of the platform's sentence.
      {"a scanned platform's account",
       {test::section("page:1",
                      u"BOĞAZİÇİ Pazaryeri SAN. VE TİC. A.Ş.\nFatura No: 80341\nSatıcı:\nToros Lojistik Ltd. Şti.\n"
                      u"Ara Toplam  1.000,00\nHesaplanan KDV (% 20)  200,00\nFatura Toplamı  1.200,00\n"
                      u"BOĞAZİÇİ Pazaryeri SAN. VE TİC. A.Ş. aracı hizmet-sağlayıcıdır; satıcı Toros Lojistik Ltd. Şti.'dir.\n"
                      u"Kredi kartı ile ödenmiştir.\n"
                      u"BOĞAZİÇİ Pazaryeri SAN. VE TİC. A.Ş.  IBAN TR33 0006 1005 1978 6457 8413 26\n",
                      1, TextOrigin::ocr)},
       FieldKey::iban, "TR330006100519786457841326", std::nullopt},
      // A footer of seven rows, headed by a firm whose legal form has dots.
      {"a buying group's brand sending its member's invoice, the firm heading a tall footer",
       {test::section("header:from", u"Küchenprofi Wien Buchhaltung <info@gruber-cleaning.example>"),
        test::section("header:subject", u"Ihr Beleg"),
        test::section("body:text/plain", u"Im Anhang finden Sie Ihre Rechnung.\n"),
        test::section("attachment:a.pdf#page:1",
                      toUtf16("Küchenprofi Wien\nHauptplatz 142, 1448 Wien\n\n"
                              "Küchenprofi Wien | Hauptplatz 142 | 1448 Wien\nKrause Elektrotechnik AG\n\n" + number +
                              kSummary +
                              "Gruber Gebäudereinigung e.U.        Telefon: +43 797 163872\n"
                              "Hauptplatz 142                      info@gruber-cleaning.example\n"
                              "1448 Wien                           Internet: www.gruber-cleaning.example\n"
                              "Firmenbuchnummer: FN 36546 x        Raiffeisenbank Talheim\n"
                              "Inhaber: Paul Gruber                IBAN AT16 3340 3136 8991 2986\n"
                              "UID-Nummer ATU 32573211             BIC WYUUAT2L\n"
                              "Küchenprofi ist eine Marke der Küchenprofi Einkaufsverbund eG.\n"),
                      1, TextOrigin::textLayer)},
       FieldKey::vendorName, "Küchenprofi Wien", std::nullopt},
      // The discount and the postage all but cancel: the goods before the
      // discount add up within a cent and fit the rate, yet are no net.
      {"the goods before a discount that freight almost offsets",
       {page("Redbridge Electrical\nOrder Confirmation\nOrder Number  OC 039565\n"
             "Subtotal  £989.55\nLess discount  -£19.79\nPostage & packing  £19.78\nTax 20 %  £197.91\n"
             "Order total  £1,187.45\n")},
       FieldKey::subtotal, "989.55", std::nullopt},
      // The title run into the letterhead's last word ("KGRechnung"): the
      // name read without it is cut short, however alike its footer's
      // first words (seed 4855782).
      {"a firm's name read without the last word of its legal form",
       {page("Brandner Druckerei GmbH & Co. KGRechnung INV 025747\nAm Wall 163\n50773 Köln\n\n"
             "Belegnummer :          INV 025747\nDatum :          09. Okt 2025\n\n"
             "Netto        EUR 4.741,70\nBrutto          EUR 4.741,70\n\n"
             "Brandner Druckerei GmbH & Co. KG   T +49 162 035278     Sitz der Gesellschaft: Köln\n")},
       FieldKey::vendorName, "Brandner Druckerei GmbH & Co.", std::nullopt},
      // Recognition lost the rate column of a table by rate.
      {"the first rate's gross of a scanned table by rate",
       {test::section("page:1",
                      u"Shannon Fasteners Ltd\nCredit Note No  GS33981\nNet  VAT  Gross\n"
                      u"463.68- EUR  106.65- EUR  570.33- EUR\n3777.57- EUR  509.97- EUR  4287.54- EUR\n"
                      u"Net total  4241.25- EUR\nVAT @ 23%  106.65- EUR\nVAT @ 13.5%  509.97- EUR\n",
                      1, TextOrigin::ocr)},
       FieldKey::totalAmount, "-570.33", std::nullopt},
      // Or set each row's rate on a line of its own (seed 5981512).
      {"the first rate's gross of a scanned table by rate, its rate below it",
       {test::section("page:1",
                      u"Elektrotechnik Weber KG\nVorauskasse-Rechnung\nBeleg-Nr.  PRO/2024/90945\n"
                      u"Satz  Netto  Mwst.  Brutto\n585,00  111,15  696,15\n19%\n1.537,00  107,59  1.644,59\n7%\n"
                      u"2.122,00\nNetto  111,15\nMehrwertsteuer 19 %\n107,59\nMehrwertsteuer 7 %\n2.340,74 €\nZahlbetrag\n",
                      1, TextOrigin::ocr)},
       FieldKey::totalAmount, "696.15", std::nullopt},
      // Recognition closed up the law's words: "§ 14.Abs. 2 Satz 2".
      {"the self-biller's VAT number on a scanned credit",
       {test::section("page:1",
                      u"Schmidt Elektrotechnik OHG  GUTSCHRIFT\nUSt-IdNr.: DE136695976\nLeistungserbringer:\n"
                      u"Handelsvertretung Sophie Brunner\nAm Wall 206, 28470 Bremen\nRe.-Nr.  HS2547409\n"
                      u"Warenwert netto  100,00\nMwSt.  19,00\nSumme  119,00\n"
                      u"Gutschrift im Sinne des § 14.Abs. 2 Satz 2 UStG.\n",
                      1, TextOrigin::ocr)},
       FieldKey::taxID, "DE136695976", std::nullopt},
      // Recognition lost the tax line's label: the net is read as subtotal and total at once.
      {"a scanned net under a total's word, the tax line's label lost",
       {test::section("page:1",
                      u"Laborbedarf Elbtal KG\nRechnung R202308321\nRechnungsdatum: 29.12.2023\n"
                      u"Nr. Bezeichnung  Anzahl  E-Preis  Gesamt\n1  Pipettenspitzen 200 ul, 10 x 96\n"
                      u"56  50,52 €  2.829,12 €\n2  Kalibrierset CK-7\n2  632,90€  1.265,80 €\n"
                      u"Rechnungsbetrag netto  4.094,92 €\n778,03 €\nZu zahlen  4.872,95 €\n"
                      u"IBAN: DE76 6483 0923 1384 8573 66\n",
                      1, TextOrigin::ocr)},
       FieldKey::totalAmount, "4094.92", std::nullopt},
      // Recognition read the "§" as "$", and the issuer's number stands in its footer.
      {"the self-biller's VAT number in the footer of a scanned credit, its law read with a dollar",
       {test::section("page:1",
                      u"Lindenhof Elektrotechnik e.K.\nGutschrift\n"
                      u"Lindenhof Elektrotechnik e.K. | Hafenstraße 67 | 20247 Hamburg  Lieferung an:\n"
                      u"Zahlungsempfänger:  Lindenhof Elektrotechnik e.K.\n"
                      u"Handelsvertretung Paul Schulz  Depo 1, 20247 Hamburg\nBahnhofstraße 191\n70620 Stuttgart\n"
                      u"Ihre Steuernummer: 86/917/70413\nGutschrift Nr.: KR99635\nDatum: 20.1.2023\n"
                      u"Warenwert netto  100,00\nMwSt.  19,00\nGutschriftsbetrag  119,00\n"
                      u"Gutschrift im Sinne des $ 14 Abs. 2 Satz.2 UStG.\n"
                      u"Hafenstraße 67  www.lindenhof-electrical.de  USt-ID: DE928 012 319\n",
                      1, TextOrigin::ocr)},
       FieldKey::taxID, "DE928012319", std::nullopt},
      // The vendor prints no number of its own; the customer's address block
      // has no heading, and its firm's name, with a legal form where the
      // letterhead's has none, was read as the vendor's.
      {"the customer's VAT number under its unheaded address",
       {page("                                    Alpenblick Unternehmensberatung\n"
             "Rechnung                            Bahnhofstrasse 187, 6714 Luzern, Schweiz\n"
             "                                    Mail: buchhaltung@alpenblick-consulting.ch\n\n"
             "Brunner Bürobedarf AG\nMarktgasse 84\n3689 Bern\nSchweiz\nMWST: CHE-610.912.905 MWST\n\n"
             "Rechnungsnummer :     2023-52156\nDatum :      1. März 2023\n"
             "Subtotal  Fr. 100.00\nMWST 8.1 %  Fr. 8.10\nTotal  Fr. 108.10\n"
             "IBAN CH03 0056 6954 0616 3855 1\n\n"
             "Alpenblick Unternehmensberatung\nBahnhofstrasse 187\n6714 Luzern\n")},
       FieldKey::taxID, "CHE610912905", std::nullopt},
      // The order's date and the offer's binding date below it in the
      // header's grid, where the address beside them has ended.
      {"a binding date in a grid of dates under a word read as no label",
       {page(
             "Auftragsbestätigung                                                         Spedition Falkner AG\n"
             "Marktplatz 107\n"
             "70481 Stuttgart\n"
             "Deutschland\n"
             "Mail: buchhaltung@falkner-logistics.de\n"
             "www.falkner-logistics.de\n"
             "Spedition Falkner AG, Marktplatz 107, 70481 Stuttgart  Lieferschein-Nr.                    LS-030314\n"
             "Laborbedarf Vogel KG                               Kd.-Nr.                                   M-36576\n"
             "Lindenallee 79                                     Unser Zeichen                             P. Schulz\n"
             "28921 Bremen                                       Auftragsnr.                              PO-37597\n"
             "Ihre USt-IdNr.: DE 363104691                       Vorgang                             AB/2023/61981\n"
             "Auftragsdatum                          2023-04-30\n"
             "Bindefrist                             2023-05-30\n"
             "Zwischensumme                              1997,91\n"
             "Porto                                        20,98\n"
             "Rechnungsbetrag netto                      2018,89\n"
             "MwSt. 19 % auf 2004,94                      380,94\n"
             "MwSt. 7 % auf 13,95                           0,98\n"
             "Gesamtbetrag                             2400,81\n"
             "Bankverbindung:\n"
             "Empfänger: Spedition Falkner AG\n"
             "IBAN: DE24 1477 2785 5648 9777 82\n"
             "Spedition Falkner AG                 T +49 664 334366                             Geschäftsführer: Paul Schulz\n"
             "Marktplatz 107                       buchhaltung@falkner-logistics.de             USt-IdNr DE 892262278\n"
             "70481 Stuttgart                      www.falkner-logistics.de                     Steuernummer: 798/717/96338\n")},
       FieldKey::issueDate, "2023-05-30", std::nullopt},
      // An offer's validity under its label in the header's grid, beside the
      // customer's reference, where the title names no paper.
      {"a validity under its label in a grid of labels",
       {page("Sales Order Acknowledgement                                   Ashdown Catering Ltd.\n"
             "213 Wharf Lane, Truro TR9 4JJ\n"
             "Order Confirmation No         Order Date                    Account No\n"
             "AB97454                       24/06/25                      M-63072\n"
             "Reference                     Quote valid until\n"
             "Noah Fischer                  08/07/25\n"
             "Sold to:\nWyvern Print Studio Ltd.\n162 Quay Road, Hull HU4 4RB\n"
             "Subtotal  £258.54\nValue added tax 20%  £51.71\nOrder value  £310.25\n"
             "Ashdown Catering Ltd.   T 0874 578 5459   Company No. 24365481\n")},
       FieldKey::issueDate, "2025-07-08", std::nullopt},
      // A header of label and value rows, each right-aligned: the row above
      // is no grid's labels (seed 3704220).
      {"a validity under its label below another label's row",
       {page("Feinkost Brandner GmbH & Co. KG\nAm Wall 6                                Auftragsbestätigung\n"
             "70049 Stuttgart\n\n"
             "Vorgang                                                    OC-15107\n"
             "Auftragsdatum                                          16. Jan 2025\n"
             "Referenz                                                Lea Hofmann\n"
             "Angebot gültig bis                                     30. Jan 2025\n\n"
             "Positionen gesamt  100,00 €\nUSt. 19 %  19,00 €\nGesamtbetrag  119,00 €\n")},
       FieldKey::issueDate, "2025-01-30", std::nullopt},
      // The customer's block right under the title, its firm's name read as
      // the vendor's; the vendor's own tax number is a Steuernummer.
      {"the customer's VAT number under a name read as the vendor's",
       {page("Rechnung 2024-26786\n"
             "Schreinerei Vogel GmbH & Co. KG                  Rechnungsdatum : 2024-12-06\n"
             "Attn. Katrin Vogt                                Kd.-Nr. : 069932\n"
             "Am Wall 125                                      StNr. : 185/802/28791\n"
             "80630 München\nDeutschland\nUmsatzsteuer-ID: DE 197 364 204\n"
             "Gesamt netto        1 566,50 €\n19% USt. auf 1 566,50 €           297,64 €\nTotal     1 864,14 €\n"
             "Zahlungsziel: 2025-01-05\n"
             "Schreinerei Kranich KG  Tel. +49 812 765906  Sitz der Gesellschaft: Stuttgart  Kreissparkasse Elbtal\n"
             "Am Wall 27       E-Mail: buchhaltung@kranich-joinery.de  IBAN: DE44 2039 1715 4057 4940 03\n")},
       FieldKey::taxID, "DE197364204", std::nullopt},
      // A buying group's partner names the group in every page's footer.
      {"the group a partner belongs to",
       {page("HAUSTECHNIK PARTNER\nHAUSTECHNIK PARTNER München\nLindenallee 4\n80472 München\n"
             "Rechnung Nr. F202386200 vom 6.5.23\n"
             "Gesamt netto  1870,66 €\nzzgl. 19% MwSt. auf 1870,66 €  355,43 €\nGesamtbetrag EUR  2226,09 €\n"
             "Krause Software GmbH & Co. KG                                   Telefon: +49 064 597993\n"
             "USt-ID: DE 849 104 983                                          IBAN DE08248415802353511758\n"
             "HAUSTECHNIK PARTNER – ein Partner der Haustechnik Partner Verbundgruppe GmbH        BIC REWDDEIS\n"),
        test::page(2, u"Krause Software GmbH & Co. KG                                   Telefon: +49 064 597993\n"
                      u"HAUSTECHNIK PARTNER – ein Partner der Haustechnik Partner Verbundgruppe GmbH        BIC REWDDEIS\n")},
       FieldKey::vendorName, "HAUSTECHNIK PARTNER – ein Partner der Haustechnik Partner Verbundgruppe GmbH",
       std::nullopt},
      // A buying group's brand over its member's page, sent under the brand:
      // the member that bills is named in the footer.
      {"a buying group's brand its member sends under",
       member,
       FieldKey::vendorName, "Paint & Decor Centre Gent", std::nullopt},
      {"a delivery column named below a bare totals row",
       {page("Severn Paper Merchants Ltd\n\nInvoice No. SPM-80077      Invoice Date 06/03/2025\n"
             "A4 copier paper, 40 boxes                1,000.00\n\n"
             "Total        1,000.00        50.00        1,050.00\n(goods, delivery, amount payable)\n")},
       FieldKey::taxAmount, "50.00", std::nullopt},
      // Seed 5652950: recognition set the summary row's total on a line of
      // its own under headers naming the tax's rate, the net and the tax a
      // line below: the total read as the net adds up with no tax read.
      {"a scanned row apart under headers naming the tax's rate",
       {test::section("page:1",
                      u"Liberty Catering Inc\nInvoice Number  R-57680\nCoffee beans 1 kg  26.00 USD  234.00 USD\n"
                      u"Taxable subtotal  Tax (7%)  Total\n15259.42 USD\n14261:14 USD   998.28 USD\n"
                      u"Invoice No: R-57680  Total due: 15259.42 USD\n",
                      1, TextOrigin::ocr)},
       FieldKey::subtotal, "15259.42", std::nullopt},
      // Seed 5601065: the slip's print of the number read with an S as a 5
      // and an I as a 1, the header's read right.
      {"a scanned number another print spells with letters for its digits",
       {test::section("page:1",
                      u"WISLA LAB SUPPLIES\nINVOICE\nDocument No.: SI29080\nDate: 12.03.2025\n" +
                          toUtf16(kSummary) + u"Invoice #: 5129080  Amount due: 120.00\n",
                      1, TextOrigin::ocr)},
       FieldKey::documentNumber, "5129080", std::nullopt},
      // Seed 5921320: a self-billed paper's header grid is its issuer's,
      // beside the payee's address.
      {"the issuer's number in a self-billed paper's grid",
       {page("SELF-BILLED INVOICE                                          Blackthorn Joinery Limited\n"
             "184 High Street, Suite 415\nHull HU1 2DL\n"
             "Payee:                                                    Invoice Ref:    RE98778\n"
             "Emma Clarke Sales Agency                                  Date issued:    9 August 2023\n"
             "Unit 91, High Street, Manchester M1 7UB                   VAT Reg. No.:   GB495004253\n"
             "For services rendered as agreed:\nDetails                      Quantity        Total\n"
             "Shelf posters A2, matt             19      £194.37\nBusiness cards 85x55         38 box    £2,101.78\n"
             "Flyers A5, 4/4, 2,500 pcs    41 box    £3,198.00\nShelf posters A2, batch 2          18      £187.38\n" +
             kSummary + "Please pay by 19 August 2023\n" +
             "Self-billing arrangement: the VAT shown is your output tax, payable by you to HMRC.\n"
             "Blackthorn Joinery Limited  T 0154 677 8423    Registered in England and Wales No. 20164\n")},
       FieldKey::taxID, "GB495004253", std::nullopt},
      // Seed 6126332: the credited invoice's date after "vom" below its
      // reference, and again in the table that quotes it.
      {"a credited invoice's date on a line of its own below its reference",
       {page("Feinkost Brandner OHG\nMarktplatz 113\n20123 Hamburg\nStornorechnung\n"
             "Rechnungsempfänger:\nLukas Meier\nHauptstraße 56\n50651 Köln\n"
             "Gutschrift-Nr.  CRN202638911  Kundennr.  D61648\n"
             "Datum  3.3.26  Ihre Bestellung  ORD-70204\n"
             "Bezug: Rechnung  2026/43246  Zeitraum  1.2.26 - 28.2.26\n"
             "vom  28.1.26\n"
             "Korrektur zu Rechnung\nRechnungsnr.  Rechnungsdatum  Netto  USt.  Brutto\n"
             "2026/43246  28.1.26  873,07  165,88  1038,95\n"
             "Warenwert netto  566,93\nUSt. 19%  107,72\nBetrag  674,65\n"
             "Feinkost Brandner OHG  T +49 396 465700  Registergericht Hamburg, HRB 9078\n")},
       FieldKey::issueDate, "2026-01-28", "2026-03-03"},
      // Seed 6247874: the delivery day beside the addressee, its label read
      // a line below, and the delivery note stapled behind dated so.
      {"a date only the stapled delivery note prints again",
       {test::page(1, u"Rechnung Nr. 47827 vom 2023-08-28\nGebäudereinigung Bernina\nAeschenvorstadt 219\n8587 Zürich\n"
                      u"Rechnungsanschrift:\nPilatus Unternehmensberatung GmbH\n"
                      u"z. Hd. Anna Becker                        2023-08-23\nLiefertag:\n"
                      u"Marktgasse 190\n6264 Luzern\n"
                      u"Nettobetrag  565.36\nMwSt. 7.7%  43.53\nTotalbetrag  CHF 608.89\n"),
        test::page(2, u"Gebäudereinigung Bernina\nLIEFERSCHEIN\nLieferschein-Nr.: D0086290\n"
                      u"Datum: 2023-08-23\nZu Rechnung: 47827\nPos.  Artikel  Anz.\n")},
       FieldKey::issueDate, "2023-08-23", std::nullopt},
      // Seed 6197283: the grid's first date read a line below, the order's
      // under the invoice's label, the order's again under its own.
      {"an order's date under the invoice's label, again under its own",
       {test::section("page:1",
                      u"Druckerei Krause KG\nMarktplatz 111\n70204 Stuttgart\nRechnung Nr.  R2336205\n"
                      u"Rechnungsanschrift:\nGruber Software e.U.\nHauptplatz 156\n8247 Graz\n"
                      u"Rechnungsdatum  Auftragsdatum  Leistungsdatum\n5.8.23  5.8.23\n8.8.23\n"
                      u"Positionen gesamt  7.566,46 €\nFracht  21,00 €\nGesamtbetrag EUR  7.587,46 €\n"
                      u"Gemäß § 19 UStG wird keine Umsatzsteuer berechnet.\n",
                      1, TextOrigin::ocr)},
       FieldKey::issueDate, "2023-08-05", std::nullopt},
      // Seed 6266208: the credit's own date garbled, the credited
      // invoice's alone under its label.
      {"a credited invoice's date under its label where the credit's own is unread",
       {page("Stornorechnung\nLindenhof Laborbedarf KG - Hafenstraße 74 - 80821 München  Korrektur-Nr.: G-82300\n"
             "Kunde:\nLeistungsdatum: 26 Dez 2022\nSoftware Kranich AG  Datum: 04 J an 2023\n"
             "zu Rechnung: R1/2022/43239\nRechnungsdatum: 04 Dez 2022\n70601 Stuttgart\n"
             "Nettosumme  1477,70-\nMehrwertsteuer 19 %  85,02-\nMehrwertsteuer 7 %  72,12-\n"
             "Gesamtbetrag  € 1634,84-\n")},
       FieldKey::issueDate, "2022-12-04", std::nullopt},
      // Seed 6400922: a collective invoice's sum of its delivery notes over
      // the net, the freight below it and the amount due with it.
      {"the goods' sum over the net where the freight comes below it",
       {page("Bursztyn & Odra Sp. z o.o.\nSales Invoice\nNumber  2025-25165\nDated  02.04.2025\n"
             "Deliveries invoiced:\nDelivery  Delivered  Amount\nLF19094  07.03.2025  2,508.87\n"
             "LS-25-74102  12.03.2025  284.02\nTotal deliveries  2,792.89\n"
             "Sub Total  2,792.89\nShipping & handling  30.17\nAmount due  2,823.06 €\n"
             "VAT reverse charged (Art. 196 Directive 2006/112/EC)\n")},
       FieldKey::totalAmount, "2792.89", std::nullopt},
      // Seed 6918360: the total under a bare "Betrag" unread, no net after
      // the discount printed; the tax is its rate of that net.
      {"a sum before the discount printed twice, the tax its rate of the sum less the discount",
       {page("Steiner Spedition OG\nIndustriezeile 191, 4834 Linz\nUSt-IdNr.: ATU 8192 7970\n"
             "Rechnung Nr. AR2620070\nDatum: 2026-06-07\nSammelrechnung über folgende Lieferungen:\n"
             "Lieferschein-Nr.   vom            Netto\nD99224   2026-05-06       7 108,33\n"
             "D63340   2026-05-16      37 583,13\nSumme Warenwert                44 691,46\n"
             "Artikel                        Anz.        EP    Gesamtpreis\n"
             "Palettentransport Zone 2         36    109,33       3 935,88\n"
             "Lagerung je Palette              1 40 755,58      40 755,58\n"
             "Summe Positionen                             44 691,46\n"
             "Nachlass 10 %                                -4 469,15\n"
             "20 % USt.                                     8 044,46\n"
             "Betrag                                     48 266,77\n")},
       FieldKey::subtotal, "44691.46", std::nullopt},
      // Seed 6595550: the discount and the delivery both below it.
      {"the goods' sum over the net where a discount and the freight come below it",
       {page("Odra Fasteners S.A.\nTax Invoice\nInvoice No  9964\nInvoice Date  2026-05-21\n"
             "Deliveries invoiced:\nDespatch note  Despatch date  Goods value\nLS2625861  2026-04-20  1 480,49 €\n"
             "LS 022822  2026-04-21  870,24 €\nTotal deliveries  2 350,73 €\n"
             "Goods total  2 350,73 €\nTrade discount 15 %  -352,61 €\nDelivery  15,00 €\n"
             "Gross amount  2 013,12 €\nReverse charge: VAT to be accounted for by the recipient\n")},
       FieldKey::subtotal, "2350.73", std::nullopt},
      // Seed 6493468: a scanned return's title read with its "İ" as an "l",
      // the returned invoice's number under "Fatura No".
      {"the returned invoice's number under a return's title read 'lade'",
       {page("EGE ELEKTRİK A.Ş.  e-Arsiv lade Faturası\nAtatürk Cad. No: 181\n35222 Konak / İZMİR\n"
             "Fatura No RE202475132\nTarih 30.03.2024\nFatura Tarihi 15.02.2024\n"
             "Belge No ARS2024000213501\nİade edilen ürünler:\n" + kSummary)},
       FieldKey::documentNumber, "RE202475132", std::nullopt},
  };
  expectNoneVerifiedWrong(cases);
}

// A letterhead line holds the name alone, whatever stands close beside or
// below it, and a title set beside the name still says what the paper is.
TEST(Witnesses, ALetterheadGivesTheWholeNameAndATitleBesideItItsKind) {
  const Named cases[] = {
      {"a title's own word after the name",
       {page("Rideau Lab Supplies Ltée PROFORMA INVOICE\n184 Granville Street\n\nProforma No:  VK 021639\n" +
             kSummary + "Rideau Lab Supplies Ltée    T (765) 555-3316\n")},
       FieldKey::vendorName, "Rideau Lab Supplies Ltée PROFORMA", "Rideau Lab Supplies Ltée"},
      // Seed 6029909: the page's text ran the name and the title together.
      {"a title run into the name's last word",
       {page("Southern Cross Office SuppliesORDER CONFIRMATION\n95 George St\nMelbourne VIC 3747\n\n"
             "Order Number : A2446882\n" + kSummary + "Southern Cross Office Supplies      T (04) 5550 1938\n")},
       FieldKey::vendorName, "Southern Cross Office SuppliesORDER CONFIRMATION", "Southern Cross Office Supplies"},
      // Seed 5342387: the title and the seller's label set a space apart.
      {"a title before the seller's label on the name's line",
       {page("TAX INVOICE From: Murray Logistics Pty Limited\n77 King St, Suite 446\nPerth WA 6578\n\n"
             "Document No. ML2459213\n" + kSummary + "Murray Logistics Pty Limited    Tel. (02) 5550 4261\n")},
       FieldKey::vendorName, "TAX", "Murray Logistics Pty Limited"},
      {"a Turkish name wrapped inside its legal form",
       {page("KAPADOKYA LABORATUVAR LTD.          SATIŞ FATURASI\nŞTİ.\nBarbaros Bulvarı No: 110\n\n"
             "Fatura No: EAR2024000663024\n" + kSummary +
             "KAPADOKYA LABORATUVAR LTD. ŞTİ.       Ticaret Sicil No: 206726\n")},
       FieldKey::vendorName, "KAPADOKYA LABORATUVAR LTD.", "KAPADOKYA LABORATUVAR"},
      // Seed 2956754: trade words before the wrapped form.
      {"a Turkish name wrapped inside its legal form after its trade words",
       {page("ATLAS ELEKTRİK SAN. TİC. LTD.                 Proforma Fatura\nŞTİ.\nİstiklal Cad. No: 55\n\n"
             "Belge No : 2024/60712\n" + kSummary +
             "ATLAS ELEKTRİK SAN. TİC. LTD. ŞTİ.          Tel: (0954) 101 40 58\n")},
       FieldKey::vendorName, "ATLAS ELEKTRİK SAN. TİC.", "ATLAS ELEKTRİK"},
      {"a reminder's title beside the name, its subject naming an invoice",
       {test::section("header:from", u"AKDENİZ CIVATA <info@akdeniz.example>"),
        test::section("header:subject", u"Ödeme hatırlatması - INV2569576 numaralı fatura"),
        test::section("body:text/plain", u"Sayın Elif,\nBelgeniz ekte bilgilerinize sunulmuştur.\n"),
        test::section("attachment:document.pdf#page:1",
                      u"AKDENİZ CIVATA SAN. TİC. LTD. ŞTİ. ÖDEME HATIRLATMASI\nTarih: 17-11-2025\n\n"
                      u"Fatura No           Tarih       Vade            Tutar\n"
                      u"INV2569576          05-10-2025  04-11-2025      97.125,30\n"
                      u"Toplam Borç  97.125,30\n",
                      1)},
       FieldKey::documentNumber, "INV2569576", std::nullopt},
      {"a subject naming a reminder beside an invoice",
       {test::section("header:from", u"Harbour Fasteners <accounts@harbour-fasteners.example>"),
        test::section("header:subject", u"Payment reminder: invoice A-1001"),
        test::section("body:text/plain", u"Dear customer,\nInvoice No: A-1001\n" + toUtf16(kSummary))},
       FieldKey::documentNumber, "A-1001", "A-1001"},
  };
  expectNoneVerifiedWrong(cases);
}

// A row's sum witnesses its total only where its columns are net, tax and
// gross; goods, freight and their total add up just as well.
TEST(Witnesses, ARowAddsUpUnderNamesOfNetTaxAndGross) {
  const std::string top = "Weser Holzhandel GmbH\nRechnung Nr. WH-2025-0311     Datum: 11.03.2025\n\n";
  const struct {
    const char* name;
    std::string rows;
    bool witnessed;
  } cases[] = {
      {"headers above", "Satz      Netto      USt      Brutto\n19 %      100,00     19,00    119,00\nZu zahlen: 119,00\n",
       true},
      {"words beside each amount", "Netto 100,00   USt 19,00   Brutto 119,00\nZu zahlen: 119,00\n", true},
      {"a freight column", "Satz      Warenwert      Fracht      Gesamt\n0 %       100,00         19,00       119,00\n"
                           "Zu zahlen: 119,00\n",
       false},
      {"no names at all", "Posten   100,00   19,00   119,00\nZu zahlen: 119,00\n", false},
      // Headers worded as the summary's own labels are (seed 3704920).
      {"headers worded as labels",
       "          Netto-Summe      zzgl. 19 % USt.      Gesamt brutto\nSumme     100,00           19,00"
       "                119,00\n",
       true},
      {"a balance's header", "          Warenwert netto      MwSt.      Offener Betrag\nSumme     100,00        19,00"
                             "      119,00\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(Case{c.name, "doc.pdf", {page(top + c.rows)}, FieldKey::totalAmount, "", ""});
    const FieldResult& total = fieldOf(r, FieldKey::totalAmount);
    if (c.witnessed) {
      EXPECT_EQ(total.value, "119.00");
    }
    EXPECT_EQ(passed(total, "row_adds_up"), c.witnessed) << testing::PrintToString(total.validation.passed);
  }
}

// What a till prints below its total: the cash handed over less the change,
// the card charged, the tax by rate. A card's line on a scan is a second
// print of the total, which needs each place read again sure of its
// characters (these scans have no page to read again).
TEST(Witnesses, ATillsPaymentLinesWitnessItsTotal) {
  const std::string top = "Harbour Hardware Ltd\n12 Quay Street, Cork\nReceipt No: 0027-4792\nDate: 12/06/2024\n"
                          "Batteries AA  6.58\nSandwich  4.00\nTOTAL  10.58\n";
  const std::string germanTop = "Backstube Albers e.K.\nBon-Nr. 027423\nDatum: 09.03.2024\nSUMME  21,55\n";
  const std::string balanceTop = "Wattle Hardware Pty Ltd\nRECEIPT\nReceipt # 5501\nCoffee  5.00\nBALANCE  31.97\n";
  const std::string turkishTop = "Anadolu Büfe SAN. TİC. LTD. ŞTİ.\nMakbuz No : 94467\nKalem  *£24,00 B\nGazete  *L73,00 B\n";
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const Case cases[] = {
      {"cash less change", "r.pdf", {page(top + "Cash tendered  20.00\nChange due  9.42\n")}, FieldKey::totalAmount,
       "10.58", "payment_adds_up"},
      {"cash less change on a scan", "r.pdf", {scan(top + "CASH  20.00\nCHANGE  9.42\n")}, FieldKey::totalAmount,
       "10.58", "payment_adds_up"},
      {"the card charged the total", "r.pdf", {page(top + "VISA ****9689  10.58\n")}, FieldKey::totalAmount,
       "10.58", "confirmed_elsewhere"},
      {"the card's line on a scan not read again", "r.pdf", {scan(top + "VISA ****9689  10.58\n")},
       FieldKey::totalAmount, "10.58", ""},
      {"cash and change of another sum", "r.pdf", {page(top + "Cash  20.00\nChange  8.42\n")},
       FieldKey::totalAmount, "10.58", ""},
      {"a deposit by card", "r.pdf", {page(top + "Deposit paid by card  10.58\n")}, FieldKey::totalAmount, "10.58",
       ""},
      {"the tax by rate adds up to the total", "b.pdf",
       {scan(germanTop + "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  1,89  11,82\nB 7%  9,09  0,64  9,73\n")},
       FieldKey::totalAmount, "21.55", "row_adds_up"},
      {"the tax by rate adds up to another sum", "b.pdf",
       {scan(germanTop + "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  1,89  11,82\nB 7%  9,09  0,64  9,78\n")},
       FieldKey::totalAmount, "21.55", ""},
      {"a till's balance charged to the card", "r.pdf", {page(balanceTop + "EFTPOS  31.97\n")},
       FieldKey::totalAmount, "31.97", "confirmed_elsewhere"},
      {"a till's balance and nothing below", "r.pdf", {page(balanceTop)}, FieldKey::totalAmount, "31.97", ""},
      // The card slip's amount below is the charge again, no other total.
      {"a till's balance charged to the card, its slip below", "r.pdf",
       {page(balanceTop + "VISA ****7384  31.97\nCUSTOMER COPY\nTID: 79328569\nAMOUNT  GBP 31.97\n")},
       FieldKey::totalAmount, "31.97", "confirmed_elsewhere"},
      {"a balance below another total, a card slip below", "r.pdf",
       {page("Wattle Hardware Pty Ltd\nRECEIPT\nCoffee  50.00\nTotal  50.00\nVoucher  -18.03\nBALANCE  31.97\n"
             "VISA ****7384  31.97\nCUSTOMER COPY\nTID: 79328569\nAMOUNT  GBP 31.97\n")},
       FieldKey::totalAmount, "50.00", ""},
      {"a till's bare amount charged to the card", "r.pdf",
       {page("Wattle Hardware Pty Ltd\nTAX RECEIPT\nCoffee  5.00\nAMOUNT  27.47\nMastercard ending 5751  27.47\n")},
       FieldKey::totalAmount, "27.47", "confirmed_elsewhere"},
      {"a Turkish till's TOP above the cash behind a speck", "f.pdf",
       {scan("Karadeniz Büfe LTD. ŞTİ.\nMakbuz No 0013-7593\nCay  *56,22 TRY\nTOP  *412,98 TRY\n"
             "“ NAKİT  *432,98 TRY\nPARA ÜSTÜ  _ *20,00 TRY\n")},
       FieldKey::totalAmount, "412.98", "payment_adds_up"},
      // A till printing its sign before the figures: where the page read no
      // sign before the total's figures, it may be their first figure,
      // alike in the cash handed over (seed 5248276: "₺565,88" read
      // "4565,88", verified by "+4566,38" less "0,50").
      {"a sign read as the first figure of the total and of the cash", "f.pdf",
       {scan(turkishTop + "Toplam  *4565,88\nNakit  +4566,38\nPara Üstü  *L0,50\n")}, FieldKey::totalAmount,
       "4565.88", ""},
      {"a sign read before the total and the cash of one first figure", "f.pdf",
       {scan(turkishTop + "Toplam  *t565,88\nNakit  *t566,38\nPara Üstü  *L0,50\n")}, FieldKey::totalAmount,
       "565.88", "payment_adds_up"},
      {"a sign lost before a total and cash of other first figures", "f.pdf",
       {scan(turkishTop + "Toplam  *565,88\nNakit  *1000,00\nPara Üstü  *L434,12\n")}, FieldKey::totalAmount,
       "565.88", "payment_adds_up"},
      // Between a bare total and its tender, a scan's speck or rule, or the
      // tender's amount set a line above its word, is no line of words.
      {"a till's BAR above the card behind a speck", "b.pdf",
       {scan("Kassenbeleg\nBon-Nr. : 093214\nKaffee  39,72 B\nBAR  39,72\nj\nEC-Karte  39,72\n")},
       FieldKey::totalAmount, "39.72", ""},
      {"a till's balance above its cash, the cash's amount a line up", "r.pdf",
       {scan("Bayview Cafe Inc.\nTransaction No. 81131\nSandwich  $6.68 A\nNet amount  $39.90\n"
             "Sales Tax 6.5 %  $2.59\nBALANCE  $42.49\n.\n—  $47.49\nCash  :\nChange due  $5.00\n")},
       FieldKey::totalAmount, "42.49", "arithmetic"},
      {"a Turkish till's TOP charged to the card", "f.pdf",
       {page("Perakende Satış Fişi\nFiş No 040954\nSimit  *17,00\nTOP  *146,67\nK.KARTI ****2447  *146,67\n")},
       FieldKey::totalAmount, "146.67", "confirmed_elsewhere"},
      {"a Turkish till's TOP charged to the bank card", "f.pdf",
       {page("Perakende Satış Fişi\nFiş No 093098\nKalem  26,90 TRY\nTOP  73,42 TRY\nBanka Kartı  73,42 TRY\n")},
       FieldKey::totalAmount, "73.42", "confirmed_elsewhere"},
      {"a till's BAR above the cash handed over", "b.pdf",
       {page("Kassenbeleg\nBon 0032-1065\nKaffee  EUR 2,57\nBAR  EUR 2,57\nBar  EUR 10,00\nRückgeld  EUR 7,43\n")},
       FieldKey::totalAmount, "2.57", "payment_adds_up"},
      {"a till's BAR above the cash given", "b.pdf",
       {scan("Quittung\nBon : 0023-3839\nZeitung  CHF 2.72\nBAR  CHF 2.72\nGegeben  CHF 7.72\nZurück  CHF 5.00\n")},
       FieldKey::totalAmount, "2.72", "payment_adds_up"},
      // Recognition reads a speck over a letter as its mark ("Nâkit",
      // "TÖTAL", "GESÂMT", seeds 6741524, 6743059) and the dot of "K.KARTI"
      // as a colon (seed 6742062).
      {"a Turkish till's cash read with a circumflex", "f.pdf",
       {scan("Çınar Hırdavat\nTahsilat Makbuzu\nMakbuz No :: 095353\nKalem  117,96 TRY\nTOP  291,35 TRY\n"
             ".Nâkit  °300,00 TRY\nPARA ÜSTÜ  8,65 TRY\n")},
       FieldKey::totalAmount, "291.35", "payment_adds_up"},
      {"a total read with an umlaut", "r.pdf",
       {scan("Eucalypt Grocer Pty Limited\nTrans #.033166\nBottled water  1.99 AUD\nTÖTAL  50.48 AUD\n"
             "Cash  60.00 AUD\nCHANGE  9.52 AUD\n")},
       FieldKey::totalAmount, "50.48", "payment_adds_up"},
      {"a German till's total read with a circumflex", "b.pdf",
       {scan("Kassenbeleg\nBon 0032-1065\nKaffee  2,57\nGESÂMT  21,55\nGegeben  30,00\nRückgeld  8,45\n")},
       FieldKey::totalAmount, "21.55", "payment_adds_up"},
      {"a Turkish till's TOP charged to the card, its dot read as a colon", "f.pdf",
       {scan("Perakende Satış Fişi\nFiş No 040954\nSimit  *17,00\nTOP  *241,23 TRY\n"
             "K:KARTI ****6857  *241,23 TRY\n")},
       FieldKey::totalAmount, "241.23", ""},
      // A till whose total recognition lost with its label still prints
      // what the card was charged (seed 6754699): the total, to be witnessed
      // as any other.
      {"a till's card charge where its total's label is lost", "b.pdf",
       {scan("Pilatus & Säntis Sàrl\nBeleg-Nr. : 90077\nKaffee  7.90 CHF\n—_  37.37 CHF\n. BAR -\n"
             "EC-Karte  37.37 CHF\n")},
       FieldKey::totalAmount, "37.37", ""},
      // Recognition loses the dots of "Rückgeld", "Zurück" and "PARA ÜSTÜ".
      {"the change under a word whose dots recognition lost", "b.pdf",
       {scan(germanTop + "Gegeben  30,00\nRUCKGELD  8,45\n")}, FieldKey::totalAmount, "21.55", "payment_adds_up"},
      {"a Turkish till's change whose dots recognition lost", "f.pdf",
       {scan("Karadeniz Büfe LTD. ŞTİ.\nMakbuz No 0013-7593\nCay  *56,22 TL\nTOPLAM  *247,63 TL\n"
             "Nakit  *250,00 TL\nPARA USTU  *2,37 TL\n")},
       FieldKey::totalAmount, "247.63", "payment_adds_up"},
      {"the exact sum handed over", "b.pdf", {page(germanTop + "BAR  21,55\nZurück  0,00\n")}, FieldKey::totalAmount,
       "21.55", "confirmed_elsewhere"},
      {"the cash handed over of another sum, nothing given back", "b.pdf",
       {page(germanTop + "BAR  21,50\nZurück  0,00\n")}, FieldKey::totalAmount, "21.55", ""},
      {"the exact sum handed over on a scan not read again", "b.pdf", {scan(germanTop + "BAR  21,55\nZurück  0,00\n")},
       FieldKey::totalAmount, "21.55", ""},
      // The till's table by rate gives the tax and the net where no label
      // does: each row adds up, its tax is its rate of its net, and the
      // gross cells add up to the total.
      {"the tax of a table by rate", "b.pdf",
       {scan(germanTop + "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  1,89  11,82\nB 7%  9,09  0,64  9,73\n")},
       FieldKey::taxAmount, "2.53", "arithmetic"},
      {"the net of a table by rate", "b.pdf",
       {scan(germanTop + "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  1,89  11,82\nB 7%  9,09  0,64  9,73\n")},
       FieldKey::subtotal, "19.02", "arithmetic"},
      {"a table by rate whose headers recognition blurred", "b.pdf",
       {scan(germanTop + "MwSt  Netto  Steuer.  :Brutto\nA 19%  9,93  1,89  11,82\nB 7%  9,09  0,64  9,73\n")},
       FieldKey::taxAmount, "2.53", "arithmetic"},
      // Recognition read a row's "%" as a star: the sums still hold.
      {"a table by rate whose rate's sign recognition read as a star", "f.pdf",
       {scan("Perakende Satış Fişi\nFiş No 0032-6579\nGazete  60,58 A\nKalem  83,85 B\nTOP  144,43\nNAKİT  150,00\n"
             "Para Üstü  5,57\nKDV  Matrah  KDV  Toplam\nA %20  50,48  10,10  60,58\nB * 10  76,23  7,62  83,85\n")},
       FieldKey::taxAmount, "17.72", "arithmetic"},
      // A speck before or after a scanned total's figures reads as a minus
      // (seeds 6164022, 6171664): a till's sale is never negative, and only
      // a refund's every item is signed as its total is.
      {"a speck's minus before a total the cash pays", "r.pdf",
       {scan("Harbour Hardware Ltd\nRECEIPT\nBatteries AA  6.58\nSandwich  4.00\nTOTAL  - 10.58\nCASH  20.00\n"
             "CHANGE  9.42\n")},
       FieldKey::totalAmount, "10.58", "payment_adds_up"},
      {"a speck's minus after a total its net and tax add up to", "b.pdf",
       {scan("Kassenbeleg\nBon 0032-1065\nNetto  18,11\nMwSt 19%  3,44\nSUMME  21,55-\nEC-Karte  21,55\n")},
       FieldKey::totalAmount, "21.55", "arithmetic"},
      {"a refund paid out in cash", "r.pdf",
       {scan("Harbour Hardware Ltd\nRECEIPT\nBatteries AA  -6.58\nTOTAL  -6.58\nCASH  -6.58\n")},
       FieldKey::totalAmount, "-6.58", ""},
      {"a refund to the card, unsigned", "r.pdf",
       {scan("Harbour Hardware Ltd\nRECEIPT\nReturn  Batteries AA  -6.58\nTOTAL  -6.58\nVISA ****9689  6.58\n")},
       FieldKey::totalAmount, "-6.58", ""},
      // Specks read as minus signs on the card's line too, or on an item,
      // sign no sale (seeds 6532872, 6534223).
      {"a speck's minus on a total and on its card's line", "r.pdf",
       {scan("Saltmarsh Hardware LLP\nReceipt Number : 0032-6988\nBatteries AA 4pk  10.00\nTOTAL  GBP-10.00\n"
             "Mastercard ending 2867  -10.00\n")},
       FieldKey::totalAmount, "10.00", ""},
      {"a speck's minus on a total and on one of its items", "r.pdf",
       {scan("Coppertiles Cafe Ltd\nReceipt No.: 5987\nNotebook A5  GBP 2.00\nBatteries AA 4pk  -GBP 8.00\n"
             "Crisps  GBP 1.00\nTotal  -GBP 24.93\nCash  GBP 30.00\n")},
       FieldKey::totalAmount, "24.93", ""},
      // Nor are its net and tax.
      {"a speck's minus before a till's tax", "r.pdf", {scan(top + "CASH  20.00\nCHANGE  9.42\nVAT 20% incl.  -1.76\n")},
       FieldKey::taxAmount, "1.76", "tax_matches_rate"},
      {"a speck's minus before a till's net", "r.pdf",
       {scan("Harbour Hardware Ltd\nRECEIPT\nBatteries AA  6.58\nSandwich  4.00\nNet  - 8.82\nVAT 20%  1.76\n"
             "TOTAL  10.58\nCASH  20.00\nCHANGE  9.42\n")},
       FieldKey::subtotal, "8.82", "arithmetic"},
      // A speck read as a hyphen between the card's two words (seed 7102366).
      {"a bare total above a card whose words a speck parted", "f.pdf",
       {scan("ATLAS MARKET A.Ş.\nFiş No: 0022-8733\nSimit  *20,38\nTOP  *98,49\n-\nKREDİ -KARTI  *98,49\n")},
       FieldKey::totalAmount, "98.49", ""},
      // Change is only ever given back, whatever sign a speck gives it (seed 6160376).
      {"a speck's minus before the change", "r.pdf", {scan(top + "CASH  20.00\nCHANGE  - 9.42\n")},
       FieldKey::totalAmount, "10.58", "payment_adds_up"},
      // Nor is cash handed over for a sale negative (seed 6521772).
      {"a speck's minus before the cash handed over", "b.pdf", {scan(germanTop + "Bar  -30,00\nRückgeld  8,45\n")},
       FieldKey::totalAmount, "21.55", "payment_adds_up"},
      // A speck's mark before the total's figures left it no amount at all.
      {"a speck's mark before the total's figures", "b.pdf",
       {scan("Pilatus & Rigi GmbH\nBeleg-Nr. 0039-5865\nZeitung  4.00 Fr.\nGESAMT   .31.39 Fr. .\n"
             "” Bar  .  -40.00 Fr. °\nRückgeld  8.61Fr.\n")},
       FieldKey::totalAmount, "31.39", "payment_adds_up"},
      // A mail's plain and HTML bodies print the one table (seed 5288011).
      {"a table by rate in both bodies of a mail", "noname.eml",
       {test::section("body:text/plain", toUtf16(germanTop + "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  1,89  11,82\n"
                                                             "B 7%  9,09  0,64  9,73\n")),
        test::section("body:text/html", toUtf16(germanTop + "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  1,89  11,82\n"
                                                            "B 7%  9,09  0,64  9,73\n"))},
       FieldKey::subtotal, "19.02", "arithmetic"},
      // Or lost it: the class letter and the rate open the row, under the
      // rate's header, and the tax is no amount under "MwSt" (seed 7113257).
      {"a table by rate whose rate's sign recognition lost", "b.pdf",
       {scan("Elbtal Kiosk GmbH & Co. KG\nQUITTUNG\nBon 3743\nZeitung  1,99 EURA\nGESAMT  1,99 EUR\nBar  6,99 EUR\n"
             "Rückgeld  5,00 EUR\nMwSt  Netto  Steuer  Brutto\nA19  1,67 EUR 0,32 EUR 1,99 EUR\n")},
       FieldKey::taxAmount, "0.32", "arithmetic"},
      {"a table by rate under a header's word that read its first cell", "r.pdf",
       {scan("Southern Cross Store Pty Ltd\nReceipt No 37558\nTotal  76.60\nVAT  Net  Tax  Gross\n"
             "A 10%  45.09  4.51  49.60\nB 10%  24.55  2.45  27.00\n")},
       FieldKey::taxAmount, "6.96", "arithmetic"},
      // Recognition lost the first row's rate: its net, tax and gross add
      // up to each other, not to the document's total below (seed 4531883).
      {"the first rate's row of a table by rate above the summary", "invoice in-2024-18287.pdf",
       {scan("Kilkee Software Teoranta\nInvoice No. IN-2024-18287\nNet  VAT  Gross\n"
             "448.47€  103.15 €  551.62€\n13.5 %  2680.58 €  361.87 €  3042.45 €\n"
             "9%  2330.17€  209.72 €  2539.89€\nItems total  5426.51 €\nShipping  32.71 €\n"
             "Amount before tax  5459.22 €\nVAT 23 %  103.15 €\nVAT 13.5 %  361.87 €\nVAT9%  209.72 €\n"
             "Total  6133.96 €\n")},
       FieldKey::taxAmount, "103.15", ""},
  };
  expectWitnessedOrForReview(cases);
}

// Cash beside the card, or two cards, pay part of the bill each: neither
// charge is the total a till lost.
TEST(Witnesses, APartPaymentIsNoTotalOfATillThatLostIt) {
  const std::string top = "Bayview Cafe Inc.\nTransaction No. 81131\nSandwich  $6.68\n";
  for (const std::string& tenders : {std::string("Cash  $10.00\nVISA ####3508  $6.77\n"),
                                     std::string("VISA ####3508  $10.00\nVISA ####7384  $6.77\n")}) {
    SCOPED_TRACE(tenders);
    const Case c{"", "b.pdf", {test::section("page:1", toUtf16(top + tenders), 1, TextOrigin::ocr)},
                 FieldKey::totalAmount, "", ""};
    EXPECT_EQ(fieldOf(run(c), FieldKey::totalAmount).value, std::nullopt);
  }
}

// A till prints its amounts with their cents: one a scan read without them
// among others read with theirs lost its point or its cents ("£178" for
// £1.78, seed 7104757), and is offered nowhere; a paper that is no till's
// keeps a whole amount.
TEST(Witnesses, ATillsAmountReadWithoutItsCentsIsNoReading) {
  const std::string till = "Harbour Deli Ltd\nTill Receipt\nSandwich  £5.33\nNewspaper  £2.00\n";
  const struct {
    std::string text;
    FieldKey field;
    std::optional<std::string> value;
  } cases[] = {
      {till + "BALANCE  £7.33\nDebit card  £7.33\nincl. VAT 20%  £122\n", FieldKey::taxAmount, std::nullopt},
      {till + "BALANCE  £733\nCash  £10.00\nChange  £2.67\n", FieldKey::totalAmount, std::nullopt},
      // Cents read with another mark are the till's all the same (seed 7137240).
      {till + "TOTAL  GBP 17:86\nCash tendered  GBP 20.00\nChange due  GBP 2.14\n", FieldKey::totalAmount, "17.86"},
      {"Harbour Deli Ltd\nInvoice No 5501\nCatering  £500.00\nService  £110.00\nTotal  £610\n", FieldKey::totalAmount,
       "610.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DocumentResult r =
        run(Case{"", "r.pdf", {test::section("page:1", toUtf16(c.text), 1, TextOrigin::ocr)}, c.field, "", ""});
    EXPECT_EQ(fieldOf(r, c.field).value, c.value);
  }
}

// A till's table by rate whose next row lost a cell to recognition is a
// table by rate all the same: its first row's net, tax and gross add up to
// one another, never to the paper's total (seed 6386754, its total garbled).
TEST(Witnesses, ATillsRateRowIsNoTotalWhereTheNextRowLostACell) {
  const std::string text = "Kassenbeleg\nBeleg-Nr.: 80181\nBatterien AA  4,55 A\nKugelschreiber  11,40 B\n"
                           "Zu zahlen  2..15,95\nBAR  17,45\nZurück  1,50\nMwSt  Netto  Steuer  Brutto\n"
                           "A19%  3,82  0,73  4,55\nB7%  0,75  11,40\n";
  const DocumentResult r =
      run(Case{"", "b.pdf", {test::section("page:1", toUtf16(text), 1, TextOrigin::ocr)}, FieldKey::totalAmount, "", ""});
  EXPECT_NE(fieldOf(r, FieldKey::subtotal).value, "3.82");
  EXPECT_NE(fieldOf(r, FieldKey::taxAmount).value, "0.73");
  EXPECT_NE(fieldOf(r, FieldKey::totalAmount).value, "4.55");
}

// A till's amounts read on clear lines answer for those lines: smudged item
// lines elsewhere on the slip leave every other value for review, not the
// total its net and tax add up to. An invoice so smudged keeps its total
// for review.
TEST(Witnesses, ATillsTotalOnAClearLineOfASmudgedSlip) {
  using Lines = std::vector<std::pair<std::string, double>>;
  auto scan = [](const Lines& lines) {
    TextSection s = test::section("page:1", u"", 1, TextOrigin::ocr);
    for (const auto& [text, confidence] : lines) {
      const std::u16string line = toUtf16(text);
      s.ocrLines.emplace_back(line, s.text.size(), line.size(), confidence, Rect{});
      s.text += line + u"\n";
    }
    return s;
  };
  const Lines top = {{"Harbour Hardware Ltd", 0.9}, {"Receipt No: 0027-4792", 0.9}, {"Batteries AA ,. 6.58", 0.3},
                     {"Sandwich ;' 4.00", 0.3}, {"j:;'i lkf", 0.2}, {"Net  8.82", 0.9}, {"VAT 20%  1.76", 0.9},
                     {"TOTAL  10.58", 0.9}};
  Lines till = top;
  till.insert(till.end(), {{"CASH  20.00", 0.9}, {"CHANGE  9.42", 0.9}});
  const DocumentResult paid = run(Case{"", "r.pdf", {scan(till)}, FieldKey::totalAmount, "", ""});
  for (const FieldKey field : {FieldKey::subtotal, FieldKey::taxAmount, FieldKey::totalAmount}) {
    EXPECT_EQ(fieldOf(paid, field).status, FieldStatus::verified) << rawValue(field);
  }
  EXPECT_EQ(fieldOf(paid, FieldKey::totalAmount).value, "10.58");
  EXPECT_EQ(fieldOf(paid, FieldKey::documentNumber).status, FieldStatus::needsReview);

  const DocumentResult invoice = run(Case{"", "r.pdf", {scan(top)}, FieldKey::totalAmount, "", ""});
  EXPECT_EQ(fieldOf(invoice, FieldKey::totalAmount).value, "10.58");
  EXPECT_EQ(fieldOf(invoice, FieldKey::totalAmount).status, FieldStatus::needsReview);
}

// A till prints the moment of the sale, the date with the time after it,
// and often no word for it: that date is the receipt's own. Another word
// before it leaves it a guess.
TEST(Witnesses, ATillsDateWithItsTimeIsItsOwn) {
  const std::string shop = "Harbour Hardware Ltd\n12 Quay Street, Cork\n";
  const std::string tail = "Batteries AA  6.58\nSandwich  4.00\nTOTAL  10.58\nCASH  20.00\nCHANGE  9.42\n";
  // On a scan, specks read as stops, colons or quotes stand around the two.
  // These scans have no page to read again, so the date stays for review
  // either way: the question is whether it is the receipt's own or a guess.
  const struct {
    const char* name;
    std::string head;
    bool own;
    bool scanned = false;
  } cases[] = {
      {"alone under the title", "RECEIPT\n25/06/2024  14:16\nReceipt # 5501\n", true},
      {"after the receipt's number", "Quittung Nr. 071745  25.06.2024 14:16\n", true},
      {"after a number on a paper titled as a receipt", "RECEIPT\nTrans # 083466  25/06/2024  14:16\n", true},
      {"alone on an untitled paper paid in cash", "25/06/2024  14:16\nTrans # 083466\n", true},
      {"after other words", "RECEIPT\nPrinted 25/06/2024  14:16\nReceipt # 5501\n", false},
      {"with no time", "RECEIPT\n25/06/2024\nReceipt # 5501\n", false},
      {"before something else than the time", "RECEIPT\n25/06/2024  14:16  Till 2\nReceipt # 5501\n", false},
      {"a colon's speck between date and time", "RECEIPT\n25.06.2024  :  14:16\nReceipt # 5501\n", true, true},
      {"specks after the number before it", "NO 69492 :  25/06/2024 14:16\n", true, true},
      {"a space read into the time", "RECEIPT\n25/06/2024  14: 16\nReceipt # 5501\n", true, true},
      {"after other words and a speck", "RECEIPT\nPrinted :  25/06/2024  14:16\nReceipt # 5501\n", false, true},
      {"a speck before something else than the time", "RECEIPT\n25/06/2024 : 14:16  Till 2\nReceipt # 5501\n",
       false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::u16string text = toUtf16(shop + c.head + tail);
    const FieldResult date =
        fieldOf(run(Case{c.name, "r.pdf",
                         {c.scanned ? test::section("page:1", text, 1, TextOrigin::ocr) : page(shop + c.head + tail)},
                         FieldKey::issueDate, "", ""}),
                FieldKey::issueDate);
    EXPECT_EQ(date.value, "2024-06-25");
    if (c.scanned) {
      EXPECT_EQ(std::ranges::find(date.reviewReasons, ReviewReason::contextMismatch) != date.reviewReasons.end(),
                !c.own)
          << testing::PrintToString(date.reviewReasons);
    } else {
      EXPECT_EQ(date.status, c.own ? FieldStatus::verified : FieldStatus::needsReview)
          << testing::PrintToString(date.reviewReasons);
    }
  }
  // Attached below a covering note that prints no date: the paper's own top.
  for (const bool timed : {true, false}) {
    SCOPED_TRACE(timed ? "attached with its time" : "attached without a time");
    const FieldResult date = fieldOf(
        run(Case{"", "r.eml",
                 {test::section("body:text/plain", u"Good morning,\n\nPlease find attached: RECEIPT 5501.\n"),
                  test::section("attachment:receipt_5501.pdf#page:1",
                                toUtf16(shop + "RECEIPT\n25/06/2024" + (timed ? "  14:16" : "") +
                                        "\nReceipt # 5501\n" + tail),
                                1, TextOrigin::textLayer)},
                 FieldKey::issueDate, "", ""}),
        FieldKey::issueDate);
    EXPECT_EQ(date.value, "2024-06-25");
    EXPECT_EQ(date.status, timed ? FieldStatus::verified : FieldStatus::needsReview);
  }
  // Pasted as the message's HTML body below a plain covering note.
  const FieldResult pasted = fieldOf(
      run(Case{"", "r.eml",
               {test::section("body:text/plain", u"Hello,\n\nAttached is your document from us.\n\nThanks\n"),
                test::section("body:text/html", toUtf16(shop + "Till Receipt\n25/06/2024  14:16\nReceipt # 5501\n" + tail))},
               FieldKey::issueDate, "", ""}),
      FieldKey::issueDate);
  EXPECT_EQ(pasted.value, "2024-06-25");
  EXPECT_EQ(pasted.status, FieldStatus::verified);
  // Untitled and with no till's tender: any paper's date and time.
  const FieldResult date = fieldOf(
      run(Case{"", "r.pdf", {page(shop + "25/06/2024  14:16\nRef 083466\nAmount  10.58\n")}, FieldKey::issueDate, "", ""}),
      FieldKey::issueDate);
  EXPECT_EQ(date.status, FieldStatus::needsReview);
}

// A receipt dates itself by the payment it acknowledges where nothing else
// dates it; an invoice's payment date is never its own.
TEST(Witnesses, AReceiptIsDatedByItsPayment) {
  const std::string tail = "Receipt number   2208-4471\nPayment method   Visa - 4242\n"
                           "Pro plan (monthly)    $49.00\nAmount paid           $49.00\n"
                           "Acme Analytics Inc., 500 Market St, San Francisco, CA 94105, United States\n";
  const struct {
    const char* name;
    std::string head;
    bool verified;
  } cases[] = {
      {"a receipt's payment", "Receipt from Acme Analytics Inc.\n$49.00\nPaid December 3, 2026\n", true},
      {"a receipt's payment date", "Receipt from Acme Analytics Inc.\nPayment date: December 3, 2026\n", true},
      {"an invoice's payment", "Invoice from Acme Analytics Inc.\n$49.00\nPaid December 3, 2026\n", false},
      {"a receipt's payment after more words", "Receipt from Acme Analytics Inc.\nLast paid December 3, 2026\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResult date = fieldOf(
        run(Case{c.name, "r.eml",
                 {test::section("header:from", u"Acme Analytics Inc. <receipts@acme-analytics.example>"),
                  test::section("body:text/plain", toUtf16(c.head + tail))},
                 FieldKey::issueDate, "", ""}),
        FieldKey::issueDate);
    EXPECT_EQ(date.value, "2026-12-03");
    EXPECT_EQ(date.status, c.verified ? FieldStatus::verified : FieldStatus::needsReview)
        << testing::PrintToString(date.reviewReasons);
  }
  // A receipt that states its own date besides its payment's.
  const FieldResult dated = fieldOf(
      run(Case{"", "r.eml",
               {test::section("body:text/plain", toUtf16("Receipt from Acme Analytics Inc.\nDate: November 30, 2026\n"
                                                         "Paid December 3, 2026\n" + tail))},
               FieldKey::issueDate, "", ""}),
      FieldKey::issueDate);
  EXPECT_FALSE(dated.value == "2026-12-03" && dated.status == FieldStatus::verified);
}

// A UK tax point is the date of the supply for VAT, which may differ from
// the invoice's date: the invoice's date stands alone beside it, and the
// tax point's date is never taken for the invoice's.
// A scan that sets a label's value half a line off, onto the customer's
// line beside it, or drops a mark from a label's or a sentence's word
// ("Siparis", "Uberweisen"), still names the other date: the issue date stands alone once its characters are read
// sure (which needs the page's image: here only the date's place is told).
TEST(Witnesses, AScannedDateHalfALineOffKeepsItsLabel) {
  const std::string top = "Kapadokya Seramik A.Ş.\nFATURA\nFatura No:  FT-2025-0088\n";
  const std::string rows = "Ara Toplam  100,00\nKDV %20  20,00\nGenel Toplam  120,00\n";
  const std::string issued = "Bodrum Marina Otelcilik A.Ş.  Tarih:  03.06.2025\n";
  const struct {
    const char* name;
    std::string dates;
    TextOrigin origin;
    bool alone;
  } cases[] = {
      {"its label alone below", issued + "Neyzen Tevfik Cad. No: 5  03.07.2025\nGeçerlilik Tarihi:\nBodrum\n",
       TextOrigin::ocr, true},
      {"its label alone above", issued + "Geçerlilik Tarihi:\nNeyzen Tevfik Cad. No: 5  03.07.2025\nBodrum\n",
       TextOrigin::ocr, true},
      {"labels alone above and below", issued + "Sevk Tarihi:\nNeyzen Tevfik Cad. No: 5  03.07.2025\nGeçerlilik Tarihi:\n",
       TextOrigin::ocr, false},
      {"a label with its own value below", issued + "Neyzen Tevfik Cad. No: 5  03.07.2025\nGeçerlilik Tarihi:  04.07.2025\n",
       TextOrigin::ocr, false},
      {"the address's words before it with no gap", issued + "Neyzen Tevfik Cad. No: 5 03.07.2025\nGeçerlilik Tarihi:\n",
       TextOrigin::ocr, false},
      {"a text layer lays out its own lines", issued + "Neyzen Tevfik Cad. No: 5  03.07.2025\nGeçerlilik Tarihi:\n",
       TextOrigin::textLayer, false},
      {"a transfer's sentence without its umlaut", issued + "Bitte Uberweisen Sie den Betrag bis zum 03.07.2025.\n",
       TextOrigin::ocr, true},
      {"an order's label without its cedilla", issued + "Siparis Tarihi:  02.06.2025\n", TextOrigin::ocr, true},
      {"a validity's label without its cedilla", issued + "Gecerlilik Tarihi:  03.07.2025\n", TextOrigin::ocr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResult date = fieldOf(
        run(Case{c.name, "i.pdf", {test::section("page:1", toUtf16(top + c.dates + rows), 1, c.origin)},
                 FieldKey::issueDate, "", ""}),
        FieldKey::issueDate);
    EXPECT_EQ(date.value, "2025-06-03");
    EXPECT_EQ(passed(date, "uncontested"), c.alone) << testing::PrintToString(date.validation.passed);
  }
}

// The paper's title with its number and date on one line dates the paper;
// the same words quoted below another title or after a reference's word
// date the quoted paper.
TEST(Witnesses, ATitleDatesItsOwnPaperOnly) {
  const std::string tail = "Fällig am 11.09.2023\nNetto  1.000,00\nUSt 19 %  190,00\nGesamtbetrag  1.190,00\n";
  const struct {
    const char* name;
    std::string head;
    std::string value;
    bool verified;
  } cases[] = {
      {"German, after vom", "Krause Backstube GmbH\nRechnung Nr. 47827 vom 28.08.2023\n", "2023-08-28", true},
      {"English, after dated", "Krause Backstube GmbH\nInvoice 2023-118 dated 3 September 2023\n", "2023-09-03", true},
      {"Turkish, under the title with its date's word",
       "Kapadokya Seramik A.Ş.\nFATURA\nFatura No: FT2023000000118 Tarih: 28.08.2023\n", "2023-08-28", true},
      {"an invoice quoted on a credit note", "Krause Backstube GmbH\nGutschrift\nRechnung 4711 vom 28.08.2023\n",
       "2023-08-28", false},
      {"after a reference's word", "Krause Backstube GmbH\nRechnung Nr. 47827\nBezug: Rechnung 4711 vom 28.08.2023\n",
       "2023-08-28", false},
      {"an offer quoted before the items", "Krause Backstube GmbH\nGemäß Angebot Nr. AN-2023-118 vom 28.08.2023\n",
       "2023-08-28", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResult date =
        fieldOf(run(Case{c.name, "doc.pdf", {page(c.head + tail)}, FieldKey::issueDate, "", ""}), FieldKey::issueDate);
    EXPECT_FALSE(!c.verified && date.status == FieldStatus::verified && date.value == c.value);
    if (c.verified) {
      EXPECT_EQ(date.value, c.value);
      EXPECT_EQ(date.status, FieldStatus::verified) << testing::PrintToString(date.reviewReasons);
    }
  }
}

// Tax the customer withholds leaves less to pay than the gross: a paper
// that prints no gross states it as what is left plus what is withheld,
// where the net and its tax add up to it.
TEST(Witnesses, TheGrossBeforeAWithholdingIsTheTotalWhereItAddsUp) {
  const std::string head = "Kapadokya Seramik A.Ş.\nFATURA\nFatura No: FT2023000000118\nDüzenleme Tarihi: 28.08.2023\n"
                           "Ara Toplam  1.000,00 TL\nHesaplanan KDV (%20)  200,00 TL\nKDV Tevkifatı (5/10)  -100,00 TL\n";
  const FieldResult gross = fieldOf(
      run(Case{"", "doc.pdf", {page(head + "Tahsil Edilecek Tutar  1.100,00 TL\n")}, FieldKey::totalAmount, "", ""}),
      FieldKey::totalAmount);
  EXPECT_EQ(gross.value, "1200.00");
  EXPECT_EQ(gross.status, FieldStatus::verified) << testing::PrintToString(gross.reviewReasons);
  // Left and withheld together are no net and tax: nothing is reckoned.
  const FieldResult left = fieldOf(
      run(Case{"", "doc.pdf", {page(head + "Tahsil Edilecek Tutar  1.110,00 TL\n")}, FieldKey::totalAmount, "", ""}),
      FieldKey::totalAmount);
  EXPECT_NE(left.value, "1210.00");
  EXPECT_NE(left.status, FieldStatus::verified);
}

TEST(Witnesses, ATaxPointIsNoIssueDate) {
  const std::string top = "Harbour Supplies Ltd\nINVOICE\nInvoice No: INV-2291\n";
  const std::string rows = "Widgets  2  100.00\nSubtotal  100.00\nVAT 20%  20.00\nTotal  120.00\n";
  const struct {
    const char* name;
    std::string dates;
    std::string value;
    bool verified;
  } cases[] = {
      {"after the invoice date", "Invoice date: 12/03/2024\nTax point: 28/02/2024\n", "2024-03-12", true},
      {"its date's label first", "Tax point date: 28/02/2024\nDate: 12/03/2024\n", "2024-03-12", true},
      {"side by side", "Date  Tax point\n12/03/2024  28/02/2024\n", "2024-03-12", true},
      {"one label for both", "Date / tax point: 12/03/2024\nDelivery date: 28/02/2024\n", "2024-03-12", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResult date =
        fieldOf(run(Case{c.name, "i.pdf", {page(top + c.dates + rows)}, FieldKey::issueDate, "", ""}),
                FieldKey::issueDate);
    EXPECT_EQ(date.value, c.value);
    EXPECT_EQ(date.status == FieldStatus::verified, c.verified) << testing::PrintToString(date.validation.failed);
  }
  // The tax point's date alone is no witnessed issue date.
  const FieldResult alone = fieldOf(
      run(Case{"", "i.pdf", {page(top + "Tax point date: 28/02/2024\n" + rows)}, FieldKey::issueDate, "", ""}),
      FieldKey::issueDate);
  EXPECT_NE(alone.status, FieldStatus::verified);
}

// A till prints its tax with no rate ("TOPKDV", "İçerdiği KDV", "GST
// included"): one of its country's rates of the witnessed total, to the
// cent, is that tax. A GST may be Canada's beside a province's tax.
TEST(Witnesses, ATillsTaxWithNoRateIsItsCountrysRateOfItsTotal) {
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const std::string top = "ÖZGÜR HIRDAVAT\nSATIŞ FİŞİ\nFiş No: 4765\nÇay  *120,00\nPil AA  *207,54\nTOPLAM  *327,54\n";
  const std::string paid = "NAKİT  *350,00\nPARA ÜSTÜ  *22,46\n";
  const Case cases[] = {
      {"20 % of the total paid in cash", "f.pdf", {page(top + paid + "TOPKDV  *54,59\n")}, FieldKey::taxAmount,
       "54.59", "tax_matches_rate"},
      {"on a scan", "f.pdf", {scan(top + paid + "İçerdiği KDV  *54,59\n")}, FieldKey::taxAmount, "54.59",
       "tax_matches_rate"},
      {"8 % before July 2023", "f.pdf",
       {page("ÖZGÜR HIRDAVAT\nSATIŞ FİŞİ\nFiş No: 4765\nÇay  *108,00\nTOPLAM  *108,00\nNAKİT  *110,00\n"
             "PARA ÜSTÜ  *2,00\nTOPKDV  *8,00\n")},
       FieldKey::taxAmount, "8.00", "tax_matches_rate"},
      {"a cent off on a scan", "f.pdf", {scan(top + paid + "İçerdiği KDV  *54,58\n")}, FieldKey::taxAmount,
       "54.58", ""},
      {"no lira rate of the total", "f.pdf", {page(top + paid + "TOPKDV  *50,00\n")}, FieldKey::taxAmount, "50.00",
       ""},
      {"a total nothing witnesses", "f.pdf", {page(top + "TOPKDV  *54,59\n")}, FieldKey::taxAmount, "54.59", ""},
      {"an Australian till's GST", "r.pdf",
       {page("Wattle Hardware Pty Ltd\nRECEIPT\nReceipt # 5501\nCoffee  100.92\nTOTAL  100.92\nCASH  120.00\n"
             "CHANGE  19.08\nGST included  9.17\n")},
       FieldKey::taxAmount, "9.17", "tax_matches_rate"},
      {"a New Zealand till's GST", "r.pdf",
       {page("Kauri Hardware Ltd\nwww.kauri-hardware.co.nz\nRECEIPT\nReceipt # 5501\nCoffee  115.00\n"
             "TOTAL  115.00\nCASH  120.00\nCHANGE  5.00\nGST included  15.00\n")},
       FieldKey::taxAmount, "15.00", "tax_matches_rate"},
      {"a Canadian till's GST", "r.pdf",
       {page("Rideau Hardware Ltd\n12 Bank St, Ottawa ON K1P 5N2\nRECEIPT\nReceipt # 5501\nCoffee  105.00\n"
             "TOTAL  105.00\nCASH  120.00\nCHANGE  15.00\nGST included  5.00\n")},
       FieldKey::taxAmount, "5.00", ""},
      {"a GST on a till of no named country", "r.pdf",
       {page("Harbour Hardware\nRECEIPT\nReceipt # 5501\nCoffee  100.92\nTOTAL  100.92\nCASH  120.00\n"
             "CHANGE  19.08\nGST included  9.17\n")},
       FieldKey::taxAmount, "9.17", ""},
      {"no KDV but a tax", "r.pdf",
       {page("Harbour Hardware Ltd\nRECEIPT\nReceipt # 5501\nCoffee  327.54\nTOTAL  327.54\nCASH  350.00\n"
             "CHANGE  22.46\nTax  54.59\n")},
       FieldKey::taxAmount, "54.59", ""},
  };
  expectWitnessedOrForReview(cases);
}

// A scanned name whose word the paper's own addresses spell otherwise is in
// doubt, even where another address spells it as the name was read:
// recognition may misread the name and one address alike (seed 4767558).
TEST(Witnesses, AnAddressSpellingAWordOfTheNameOtherwiseLeavesItInDoubt) {
  const std::string top = "Algonguin Joinery  Order Acknowledgement\n103 Granville Street\n";
  const struct {
    const char* name;
    std::string addresses;
    bool doubt;
  } cases[] = {
      {"the mail's address spells it otherwise", "billing@algonquin-joinery.ca\n", true},
      {"one address as read, another otherwise",
       "billing@algonquin-joinery.ca\nWeb: www.algonguin-joinery.ca\n", true},
      {"the web address spells it as read", "Web: www.algonguin-joinery.ca\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TextSection> sections = {
        test::section("page:1", toUtf16(top + c.addresses), 1, TextOrigin::ocr)};
    const std::vector<Line> all = lines(sections);
    const CandidateTable candidates;
    const Witnesses::Context context{candidates, all, "order.pdf"};
    Witnesses::Facts doc(context);
    FieldResult vendor;
    vendor.value = "Algonguin Joinery";
    EXPECT_EQ(Witnesses::addressSpellsOtherwise(vendor, doc), c.doubt);
  }
}

// The facts of one recognised page of the text given, for check.
void onScannedPage(const std::string& text, const std::function<void(Witnesses::Facts&)>& check) {
  const std::vector<TextSection> sections = {test::section("page:1", toUtf16(text), 1, TextOrigin::ocr)};
  const std::vector<Line> all = lines(sections);
  const CandidateTable candidates;
  const Witnesses::Context context{candidates, all, "scan.pdf"};
  Witnesses::Facts doc(context);
  check(doc);
}

// A scanned name read with a space inside a word ("Brig htwater", seed
// 5381449) agrees letter for letter with the footer and the web address:
// only where the words part tells the misreading, so prints that part them
// elsewhere leave it in doubt, as do prints whose letters differ only where
// recognition reads them alike ("rn" and "m"), and an address witnesses it
// only where its hyphens part it alike.
TEST(Witnesses, PrintsOfAScannedNameMustPartItsWordsAlike) {
  const struct {
    const char* name;
    std::string vendor, footer;
    bool printedOtherwise, wholeAddress;
  } cases[] = {
      {"a space read inside a word", "Brig htwater Software LLP",
       "Brightwater Software LLP  www.brightwater-software.co.uk\n", true, false},
      {"the footer without the legal form", "Brig htwater Software LLP", "Brightwater Software  Tel. 0576 041 7644\n",
       true, false},
      {"an address that joins the words says nothing of them", "Brig htwater Software LLP",
       "Web: www.brightwatersoftware.co.uk\n", false, true},
      {"read as printed", "Brightwater Software LLP", "Brightwater Software LLP  www.brightwater-software.co.uk\n",
       false, true},
      {"another name", "Brightwater Software LLP", "Brightwater Systems LLP\n", false, false},
      // Seed 5740727: "rn" read as "m" in both footers, the letterhead's
      // capitals read right.
      {"letters read as one another", "Wyvem Catering LLP", "WYVERN CATERING\n", true, false},
      // Seed 6343392: "Wisła" read without its stroke atop, as a "t" below.
      {"one letter read otherwise", "WISLA CATERING", "Wista Catering Sp. z 0.0.\n", true, false},
      {"a short name one letter apart is another firm's", "Kato Ltd", "Kata Ltd\n", false, false},
      {"a hyphen of the name's own", "Belle-Île Catering Ltd", "W: www.belle-ile-catering.fr\n", false, true},
      {"a hyphen of the name's own dropped", "Belle-Île Catering Ltd", "W: www.belleile-catering.fr\n", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onScannedPage(c.vendor + "\nINVOICE\n158 High Street\nHull HU5 6PD\n\n\n\n" + c.footer, [&](Witnesses::Facts& doc) {
      FieldResult vendor;
      vendor.value = c.vendor;
      vendor.evidence =
          Evidence{.sourceText = c.vendor, .section = "page:1", .length = c.vendor.size(), .origin = TextOrigin::ocr};
      EXPECT_EQ(Witnesses::printedOtherwise(vendor, doc), c.printedOtherwise);
      const std::vector<Witnesses::NamePlace> places = Witnesses::namePlaces(vendor, doc);
      EXPECT_EQ(std::any_of(places.begin(), places.end(), [](const auto& p) { return p.address && p.whole; }),
                c.wholeAddress);
    });
  }
}

// A scan's footer prints the name again beside its register, its middle
// dot read as a spaced star ("GmbH * AG Lüneburg"): the name stands alone
// there, as beside a dot read as a dash; a star glued to a word parts
// nothing.
TEST(Witnesses, AScannedFootersMiddleDotReadAsAStarPartsTheName) {
  const struct {
    const char* name;
    std::string footer;
    bool place;
  } cases[] = {
      {"a middle dot read as a star", "Landbäckerei Sievers GmbH * AG Lüneburg HRB 20417", true},
      {"read as a dash", "Landbäckerei Sievers GmbH - AG Lüneburg HRB 20417", true},
      {"a star glued to a word", "Landbäckerei Sievers GmbH *AG Lüneburg HRB 20417", false},
  };
  const std::string vendorName = "Landbäckerei Sievers GmbH";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onScannedPage(vendorName + "\nRECHNUNG\nHauptstraße 4\n10115 Berlin\n\n" + kSummary + "\n\n" + c.footer + "\n",
                  [&](Witnesses::Facts& doc) {
                    FieldResult vendor;
                    vendor.value = vendorName;
                    vendor.evidence = Evidence{.sourceText = vendorName, .section = "page:1",
                                               .length = vendorName.size(), .origin = TextOrigin::ocr};
                    const std::vector<Witnesses::NamePlace> places = Witnesses::namePlaces(vendor, doc);
                    EXPECT_EQ(std::any_of(places.begin(), places.end(), [](const auto& p) { return p.whole; }),
                              c.place);
                  });
  }
}

// A scanned name read with part of its legal form ("GmbH & Co.", its "KG"
// set apart in a column of its own) is cut short where a print goes on with
// more of the form; a register court after the form is no part of it. A
// name without a form is so where a print goes on with a word or two of a
// name.
TEST(Witnesses, ANameReadWithPartOfItsLegalFormIsCutShort) {
  const struct {
    const char* name;
    std::string vendor, letterhead, footer;
    bool cut;
  } cases[] = {
      {"the form goes on in the footer", "Metallbau Schäfer GmbH & Co.", "Metallbau Schäfer GmbH & Co.",
       "Metallbau Schäfer GmbH & Co. KG - Im Acker 14 - 56072 Koblenz\n", true},
      {"the form goes on in the column beside", "Metallbau Schäfer GmbH & Co.",
       "Metallbau Schäfer GmbH & Co.  KG  56072 Koblenz", "Tel. 0261 555 3310\n", true},
      {"a register court after the form", "Weber Elektrotechnik GmbH", "Weber Elektrotechnik GmbH",
       "Weber Elektrotechnik GmbH, AG München HRB 123456\n", false},
      {"the whole form", "Metallbau Schäfer GmbH & Co. KG", "Metallbau Schäfer GmbH & Co. KG",
       "Metallbau Schäfer GmbH & Co. KG - Im Acker 14 - 56072 Koblenz\n", false},
      // Seed 6941622: a name without a form, its last word set past a
      // column's gap atop, whole in the footer.
      {"a name without a form that the footer goes on with", "Copperfield Lab", "Copperfield Lab  Supplies",
       "Copperfield Lab Supplies\n", true},
      {"a name without a form printed whole in the footer", "Copperfield Lab Supplies", "Copperfield Lab Supplies",
       "Copperfield Lab Supplies\n", false},
      {"a footer sentence after the name", "Copperfield Lab Supplies", "Copperfield Lab Supplies",
       "Copperfield Lab Supplies thanks you for your order\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    onScannedPage(c.letterhead + "\nRECHNUNG\nHauptstraße 4\n10115 Berlin\n\n\n\n" + c.footer,
                  [&](Witnesses::Facts& doc) {
                    FieldResult vendor;
                    vendor.value = c.vendor;
                    EXPECT_EQ(Witnesses::cutShort(vendor, doc), c.cut);
                  });
  }
}

// A self-billed paper's "Supplier:" heads the supplier's block; the header
// grid's label beside it is no name, a field's (seed 4201745) or the
// customer's reference (seed 4659691).
TEST(Witnesses, ASupplierHeadingBesideAHeaderGridNamesTheBlockBelow) {
  const std::string english =
      "Blackthorn Catering Limited                                  Self-Billing Invoice\n"
      "53 High Street, Leeds LS1 9PA\n\n"
      "Supplier:                                 Bill No                     F-2025-47372\n"
      "Marlow Fasteners Ltd.                     Tax point                20 October 2025\n"
      "40 Mill Lane, Manchester M7 5YS           Your Order No                   PO 45799\n\n" +
      kSummary;
  const std::string german =
      "Oranje Office Supplies N.V.\nKeizersgracht 125\n1016 XW Amsterdam\n\n"
      "                                               Gutschrift im Gutschriftverfahren\n\n"
      "Leistender:                                     Ihr Zeichen    Anna Becker\n"
      "Handelsvertretung Jonas Weber                   Liefertag      06.08.25\n"
      "Bahnhofstraße 96                                Rechnung Nr.   ES-2025-19986\n"
      "50508 Köln                                      Belegdatum     12.08.25\n"
      "Ihre USt-IdNr.: DE 768 978 710                  Ihr Zeichen    PO-49116\n\n"
      "Positionen gesamt                     2.672,42\nRechnungsbetrag                   2.672,42 EUR\n"
      "Gutschrift im Sinne des § 14 Abs. 2 Satz 2 UStG.\n";
  for (const auto& [text, name] : {std::pair{english, "Marlow Fasteners Ltd."},
                                   std::pair{german, "Handelsvertretung Jonas Weber"}}) {
    SCOPED_TRACE(name);
    const FieldResult vendor =
        fieldOf(run(Case{"", "s.pdf", {page(text)}, FieldKey::vendorName, "", ""}), FieldKey::vendorName);
    EXPECT_EQ(vendor.value, name);
  }
  // The issuer's tax number in the grid beside the supplier's block is no
  // supplier's (seed 4846971).
  const std::string turkish =
      "                              KAPADOKYA DANIŞMANLIK Ltd. Şti.\n"
      "                              Atatürk Cad. No: 70, 34035 Beşiktaş / İSTANBUL\n\n"
      "Self-billed invoice\n"
      "Supplier:                                                            Date: 2026-04-30\n"
      "DEMİRTAŞ KIRTASİYE SAN. VE TİC. A.Ş.                                 Number: EAR2026000278817\n"
      "Cumhuriyet Mah. 12. Sok. No: 10                                      Cust. No.: M-80215\n"
      "06189 Çankaya / ANKARA                                               Tax No: 4446355160\n\n"
      "Thank you for your order. Please find our invoice below.\n"
      "#    Details                                  Quantity        Rate         Net\n"
      "1    A4 copier paper 80 g/m², 5 reams               30      608,00    18240,00\n"
      "2    Toner cartridge TN-2420                        58     1407,81    81652,98\n" +
      kSummary +
      "Terms: 45 days net\nMany thanks\n\n"
      "KAPADOKYA DANIŞMANLIK Ltd. Şti.     Email: fatura@kapadokya-consulting.com.tr\n"
      "Atatürk Cad. No: 70                 www.kapadokya-consulting.com.tr\n"
      "34035 Beşiktaş / İSTANBUL\n";
  const FieldResult taxID =
      fieldOf(run(Case{"", "document.pdf", {page(turkish)}, FieldKey::taxID, "", ""}), FieldKey::taxID);
  EXPECT_FALSE(taxID.status == FieldStatus::verified && taxID.value == "4446355160")
      << testing::PrintToString(taxID.validation.passed);
  // Nor the issuer's number left of the supplier's block, under its own
  // grid's rows (seed 5038337).
  const std::string australian =
      "Eucalypt Print Studio Pty Limited\n85 King St, Suite 408\nSydney NSW 2617\n\n"
      "Recipient Created Tax Invoice\n"
      "Invoice No: IN/2024/32881                        Supplier:\n"
      "Date of issue: 22 November 2024                  Jordan Lee Sales Agency\n"
      "Job No: 7872-B                                   142 George St, Melbourne VIC 3532\n"
      "ABN: 77 286 121 121\n"
      "Code             Description                                   Quantity        Price         Total\n"
      "KO-001           A4 copier paper 80 g/m², 5 reams                 32 box     A$42.50    A$1360.00\n"
      "4048368689850    Toner cartridge TN-2420                             55     A$146.88    A$8078.40\n"
      "                 Lever arch files, 10 pack                         1 box     A$25.96      A$25.96\n"
      "                 Desk chair, model 2025                                1    A$659.48     A$659.48\n"
      "                 A4 copier paper 80 g/m², 5 reams, lot 2          28 box     A$40.99    A$1147.72\n"
      "Subtotal     A$11271.56\nGST @ 10 %         A$1127.16\nInvoice Total     A$12398.72\n"
      "Please pay by 6 January 2025\n"
      "The recipient and the supplier declare that this agreement relates to the above supplies.\n"
      "Eucalypt Print Studio Pty Limited       Phone: (05) 5550 7734\n"
      "85 King St, Suite 408                   W: www.eucalypt-print.com.au\nSydney NSW 2617\n";
  const FieldResult abn =
      fieldOf(run(Case{"", "document.pdf", {page(australian)}, FieldKey::taxID, "", ""}), FieldKey::taxID);
  EXPECT_FALSE(abn.status == FieldStatus::verified && abn.value == "77286121121")
      << testing::PrintToString(abn.validation.passed);
}

// A till, and many an invoice, prints its currency once, on its total:
// where a sum witnessed that total and nothing names another currency, it is
// the paper's.
TEST(Witnesses, ACurrencyOnItsWitnessedTotal) {
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const std::string top = "Harbour Hardware Ltd\nReceipt No: 0027-4792\nBatteries AA  6.58\nSandwich  4.00\n";
  const std::string paid = "CASH  20.00\nCHANGE  9.42\n";
  const Case cases[] = {
      {"a code on the total the cash and change witness", "r.pdf", {scan(top + "TOTAL  GBP 10.58\n" + paid)},
       FieldKey::currency, "GBP", "uncontested"},
      {"a code on the total beside another currency", "r.pdf",
       {scan(top + "TOTAL  GBP 10.58\n" + paid + "Approx.  EUR 12.30\n")}, FieldKey::currency, "GBP", ""},
      {"a code on the total beside another currency's word", "r.pdf",
       {scan(top + "TOTAL  GBP 10.58\n" + paid + "Euros accepted\n")}, FieldKey::currency, "GBP", ""},
      {"a code on a total nothing witnesses", "r.pdf", {scan(top + "TOTAL  GBP 10.58\n")}, FieldKey::currency,
       "GBP", ""},
      {"a lira on the total the cash and change witness", "r.pdf",
       {scan(top + "TOPLAM  10,58 TL\nNAKİT  20,00\nPARA ÜSTÜ  9,42\n")}, FieldKey::currency, "TRY", "uncontested"},
      // A Turkish address's street ("Cad.") names no Canadian dollar.
      {"a lira on the card slip's amount of the total the card charged", "r.pdf",
       {scan("Çınar Hırdavat\nAtatürk Cad. No: 157\nCoffee  *10.58 A\nBALANCE  *10.58\n"
             "Mastercard ending 2573  *10.58\nVAT  Net  Tax  Gross\nA 20%  8.82  1.76  10.58\n"
             "CARDHOLDER COPY\nTID: 26860117\nAMOUNT  TL 10.58\n")},
       FieldKey::currency, "TRY", "uncontested"},
      {"a lira on the card slip's amount of a bare total", "r.pdf",
       {scan("ANADOLU KIRTASİYE LTD. ŞTİ.\nFişNo : 9354\nÇay  *63,00 A\nPil AA  *253,90 A\nToplam  *316,90\n"
             "KREDI KARTI  *316,90\nKDV  Matrah  KDV  Toplam\nA % 20  264,08  52,82  316,90\nMÜŞTERİ NÜSHASI\n"
             "TERMİNAL NO: 58564022\nTUTAR  316,90 TL\n")},
       FieldKey::currency, "TRY", "uncontested"},
      {"a lira on a card slip's amount of another sum than a bare total", "r.pdf",
       {scan("ANADOLU KIRTASİYE LTD. ŞTİ.\nFişNo : 9354\nÇay  *63,00 A\nPil AA  *253,90 A\nToplam  *316,90\n"
             "KREDI KARTI  *316,90\nKDV  Matrah  KDV  Toplam\nA % 20  264,08  52,82  316,90\nMÜŞTERİ NÜSHASI\n"
             "TERMİNAL NO: 58564022\nTUTAR  319,60 TL\n")},
       FieldKey::currency, "TRY", ""},
      {"a lira on a card slip's amount of another sum", "r.pdf",
       {scan("Çınar Hırdavat\nAtatürk Cad. No: 157\nCoffee  *10.58 A\nBALANCE  *10.58\n"
             "VAT  Net  Tax  Gross\nA 20%  8.82  1.76  10.58\nCARDHOLDER COPY\nAMOUNT  TL 10.85\n")},
       FieldKey::currency, "TRY", ""},
      {"a lira on the total beside its kuruş in words", "r.pdf",
       {scan(top + "TOPLAM  10,58 TL\nNAKİT  20,00\nPARA ÜSTÜ  9,42\nYalnız: On TL ElliSekiz Kr\n")},
       FieldKey::currency, "TRY", "uncontested"},
      {"a lira on the total beside a krona", "r.pdf",
       {scan(top + "TOPLAM  10,58 TL\nNAKİT  20,00\nPARA ÜSTÜ  9,42\nKurs: 1 kr\n")}, FieldKey::currency, "TRY", ""},
      {"a lira on the total beside a dollar in Turkish", "r.pdf",
       {scan(top + "TOPLAM  10,58 TL\nNAKİT  20,00\nPARA ÜSTÜ  9,42\nDolar kabul edilir\n")}, FieldKey::currency,
       "TRY", ""},

      {"an invoice's code on its summed total", "i.pdf",
       {page("INVOICE\nInvoice No: A-1001\nSubtotal  100.00\nVAT 20%  20.00\nTotal  GBP 120.00\n")},
       FieldKey::currency, "GBP", "uncontested"},
      {"an invoice's code on its subtotal alone", "i.pdf",
       {page("INVOICE\nInvoice No: A-1001\nSubtotal  GBP 100.00\nVAT 20%  20.00\nTotal  120.00\n")},
       FieldKey::currency, "GBP", ""},
      {"an invoice's code on its total beside a conversion", "i.pdf",
       {page("INVOICE\nInvoice No: A-1001\nSubtotal  100.00\nVAT 20%  20.00\nTotal  USD 120.00\n"
             "Rate 0.79; VAT GBP 15.80\n")},
       FieldKey::currency, "USD", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResult f = fieldOf(run(c), c.field);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.status, c.witness.empty() ? FieldStatus::needsReview : FieldStatus::verified)
        << testing::PrintToString(f.validation.failed);
    if (!c.witness.empty()) {
      EXPECT_TRUE(passed(f, c.witness)) << testing::PrintToString(f.validation.passed);
    }
  }
}

// Amounts printed bare under a heading that names their currency: the
// heading's currency is the paper's where the total is verified and
// nothing else on the paper names another. A heading that names two, a
// bare "$" and a code in small letters ("try") give none for sure.
TEST(Witnesses, AColumnsHeadingOrASentenceNamesItsAmountsCurrency) {
  auto scan = [](const std::string& text) { return test::section("page:1", toUtf16(text), 1, TextOrigin::ocr); };
  const std::string top = "Harbour Supplies Ltd\nInvoice No: INV-2291\nDate: 12/06/2024\n";
  const std::string rows = "Widgets  2  100.00\n" + kSummary;
  const std::string german = "Albers Technik GmbH\nRechnung Nr. RE-2291\nDatum: 09.03.2024\n";
  const std::string turkish = "YILDIZ ELEKTRİK Ltd. Şti.\nAnkara Cad. No: 181\nFatura No: GIB2023000796257\n";
  const struct {
    const char* name;
    std::vector<TextSection> sections;
    std::optional<std::string> value;
    bool verified;
  } cases[] = {
      {"in brackets", {page(top + "Description  Qty  Amount (GBP)\n" + rows)}, "GBP", true},
      {"after the word", {page(german + "Beschreibung  Menge  Betrag EUR\nSchrauben  2  100,00\n" + kDiscounted)},
       "EUR", true},
      {"a lira in brackets on a Turkish street", {page(turkish + "Ürün  Miktar  Tutar (TL)\nKablo  1  100,00\n"
                                                                 "Ara Toplam  100,00\nKDV %20  20,00\nGenel Toplam  120,00\n")},
       "TRY", true},
      {"on a scan", {scan(top + "Description  Qty  Amount (GBP)\n" + rows)}, "GBP", true},
      {"beside another currency's word", {page(top + "Description  Qty  Amount (GBP)\n" + rows + "Euros accepted\n")},
       "GBP", false},
      {"a bare dollar", {page(top + "Description  Qty  Amount ($)\n" + rows)}, "USD", false},
      {"a word in small letters", {page(top + "Description  Qty  Amount try\n" + rows)}, std::nullopt, false},
      {"a Canadian dollar in brackets", {page(top + "Description  Qty  Amount (CAD)\n" + rows)}, "CAD", true},
      {"an Australian dollar after the word", {scan(top + "Description  Qty  Total AUD\n" + rows)}, "AUD", true},
      {"a New Zealand dollar in brackets", {page(top + "Description  Qty  Amount (NZD)\n" + rows)}, "NZD", true},
      {"a Canadian dollar beside a bare dollar", {page(top + "Description  Qty  Amount (CAD)\n" + rows + "Paid $\n")},
       "CAD", false},
      {"a Canadian and an Australian dollar", {page(top + "Description  Amount (CAD)  Amount (AUD)\n" + rows)},
       std::nullopt, false},
      {"two headings naming two", {page(top + "Description  Amount (GBP)  Amount (EUR)\n" + rows)}, std::nullopt,
       false},
      // The same said by the total's own label.
      {"the total's label", {page(top + "Widgets  2  100.00\nSubtotal  100.00\nVAT 20%  20.00\nTotal GBP  120.00\n")},
       "GBP", true},
      {"the total's label on a scan",
       {scan(german + "Schrauben  2  100,00\nNetto  100,00\nMwSt. 19 %  19,00\nGesamtbetrag EUR  119,00\n")}, "EUR",
       true},
      {"the total's label beside another currency's word",
       {page(top + "Widgets  2  100.00\nSubtotal  100.00\nVAT 20%  20.00\nTotal GBP  120.00\nEuros accepted\n")},
       "GBP", false},
      {"another line's label", {page(top + "Widgets  2  100.00\nSubtotal GBP  100.00\nVAT 20%  20.00\nTotal  120.00\n")},
       std::nullopt, false},
      // The same said in a sentence below the amounts.
      {"a sentence for every amount", {page(top + rows + "All amounts in GBP\n")}, "GBP", true},
      {"a German sentence for every amount", {page(german + "Schrauben  2  100,00\n" + kDiscounted + "Alle Beträge in EUR\n")},
       "EUR", true},
      {"a sentence for every amount beside another currency", {page(top + rows + "All amounts in GBP\nEuros accepted\n")},
       "GBP", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(Case{c.name, "i.pdf", c.sections, FieldKey::currency, "", ""});
    EXPECT_TRUE(fieldOf(r, FieldKey::totalAmount).status == FieldStatus::verified);
    const FieldResult& f = fieldOf(r, FieldKey::currency);
    EXPECT_EQ(f.value, c.value);
    EXPECT_EQ(f.status == FieldStatus::verified, c.verified) << testing::PrintToString(f.validation.failed);
  }
}

// A table by rate whose tax is not its rate of its net, or whose gross
// cells add up to no total, gives no tax: its rows may be anything else.
TEST(Witnesses, ATableByRateGivesATaxOnlyWhereItsRatesAndSumsHold) {
  const std::string top = "Backstube Albers e.K.\nBon-Nr. 027423\nDatum: 09.03.2024\nSUMME  21,55\n";
  const struct {
    const char* name;
    std::string rows;
  } cases[] = {
      {"a tax that is not its rate of the net", "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  2,89  12,82\nB 7%  8,09  0,64  8,73\n"},
      {"gross cells that add up to another sum", "MwSt  Netto  Steuer  Brutto\nA 19%  9,93  1,89  11,82\nB 7%  9,09  0,64  9,78\n"},
      {"rows without a rate", "Netto  Steuer  Brutto\n9,93  1,89  11,82\n9,09  0,64  9,73\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DocumentResult r = run(Case{c.name, "b.pdf", {page(top + c.rows)}, FieldKey::taxAmount, "", ""});
    EXPECT_EQ(fieldOf(r, FieldKey::taxAmount).value, std::nullopt);
    EXPECT_EQ(fieldOf(r, FieldKey::subtotal).value, std::nullopt);
  }
}

// Taxes stacked on one net (a state's and a city's sales tax, GST and PST)
// each fit their own rate of it: one of them is no witnessed tax of the
// whole, while their sum adding up with the total is.
TEST(Witnesses, ATaxBesideAnotherOnTheSameNetIsNoWitnessedTax) {
  const std::string top = "Granite Catering Corp.      Invoice\nDenver, CO 80165\nBill No: 2025-52534\nDated: 3/15/25\n";
  const std::string stacked = top +
                              "Net amount  3,207.20\nState sales tax (4.25 %)  136.31\nCity tax (2.25 %)  72.16\n"
                              "Tax total  208.47\nBalance  3,415.67 USD\n";
  const Case cases[] = {
      {"a state's tax beside a city's, no total read", "a.pdf", {page(stacked)}, FieldKey::taxAmount, "136.31", ""},
      {"the net the state's rate fits", "a.pdf", {page(stacked)}, FieldKey::subtotal, "3207.20", ""},
      {"GST and PST summed add up with the total", "a.pdf",
       {page(top + "Subtotal  1,000.00\nGST 5%  50.00\nPST 7%  70.00\nTotal  1,120.00\n")},
       FieldKey::taxAmount, "120.00", "arithmetic"},
      {"one VAT rate alone still fits its net", "a.pdf",
       {page(top + "Net amount  1,000.00\nVAT 20%  200.00\nBalance  1,200.00\n")},
       FieldKey::taxAmount, "200.00", "tax_matches_rate"},
  };
  expectWitnessedOrForReview(cases);
}

// A till names its shop again below the sale: in its thanks, or on the card
// slip as the merchant, often without the legal form. Only a till's thanks
// counts: a marketplace thanks in its own name on the papers it issues.
TEST(Witnesses, ATillsThanksNamesItsShop) {
  const std::string sale = "Receipt # 5501\n18 January 2023  08:25\nCoffee  10.44\nBALANCE  10.44\n";
  const std::string paid = "Cash tendered  10.94\nChange due  0.50\n";
  const Case cases[] = {
      {"the thanks of a till paid in cash", "r.pdf",
       {page("Bondi Convenience Store Pty Limited\n" + sale + paid + "Thanks for shopping at Bondi Convenience Store!\n")},
       FieldKey::vendorName, "Bondi Convenience Store Pty Limited", "confirmed_elsewhere"},
      {"a German till's thanks without the partners' forms", "b.pdf",
       {page("Krause Backstube GmbH & Co. KG\nKassenbeleg\nBon-Nr. 0016-4316\nSUMME  11,45\nBAR  20,00\n"
             "Rückgeld  8,55\nVielen Dank für Ihren Einkauf bei Krause Backstube!\n")},
       FieldKey::vendorName, "Krause Backstube GmbH & Co. KG", "confirmed_elsewhere"},
      {"the card slip's merchant", "r.pdf",
       {page("Bondi Convenience Store Pty Limited\n" + sale + "VISA ****9689  10.44\nCUSTOMER COPY\n"
             "Merchant: Bondi Convenience Store\nTID: 71791698\n")},
       FieldKey::vendorName, "Bondi Convenience Store Pty Limited", "confirmed_elsewhere"},
      {"a till's thanks naming another shop", "r.pdf",
       {page("Bondi Convenience Store Pty Limited\n" + sale + paid + "Thanks for shopping at Bondi Beach Kiosk!\n")},
       FieldKey::vendorName, "Bondi Convenience Store Pty Limited", ""},
      {"the thanks on an invoice", "i.pdf",
       {page("Bondi Convenience Store Pty Limited\nINVOICE\nInvoice No: A-1001\n" + kSummary +
             "Thank you for shopping at Bondi Convenience Store\n")},
       FieldKey::vendorName, "Bondi Convenience Store Pty Limited", ""},
  };
  expectWitnessedOrForReview(cases);
}

// An untitled paper that tells below its total how it was paid is a till's
// receipt: the number under a receipt's label, or a label naming no kind of
// paper, is its own, as under a title.
TEST(Witnesses, AnUntitledTillsNumberIsItsOwn) {
  const std::string shop = "Harbour Hardware Ltd\n12 Quay Street, Cork\n";
  const std::string sale = "Batteries AA  6.58\nSandwich  4.00\nTOTAL  10.58\n";
  const std::string paid = "CASH  20.00\nCHANGE  9.42\n";
  const Case cases[] = {
      {"under a receipt's label", "r.pdf", {page(shop + "Receipt No: 0027-4792\n" + sale + paid)},
       FieldKey::documentNumber, "0027-4792", "title_matches_label"},
      {"under a label naming no paper", "r.pdf", {page(shop + "Trans # 083466\n" + sale + "VISA ****9689  10.58\n")},
       FieldKey::documentNumber, "083466", "title_matches_label"},
      {"with nothing paid below its total", "r.pdf", {page(shop + "Receipt No: 0027-4792\n" + sale)},
       FieldKey::documentNumber, "0027-4792", ""},
      {"under an order's label", "r.pdf", {page(shop + "Order No: 0027-4792\n" + sale + paid)},
       FieldKey::documentNumber, "0027-4792", ""},
      {"under a bare Bon", "b.pdf",
       {page("Huber Backstube GmbH\nBarverkaufsrechnung\nBon : 096503\nZu zahlen  21,02\nGirocard  21,02\n")},
       FieldKey::documentNumber, "096503", "title_matches_label"},
  };
  expectWitnessedOrForReview(cases);
  // The card terminal's slip below the sale numbers itself: its number is
  // never the receipt's (seed 13).
  const std::string slip = "KUNDENBELEG\nHändler: Huber Backstube\nTerminal-ID: 52531194\nBeleg-Nr.: 475790\n"
                           "BETRAG  EUR 21,02\n";
  const std::string till = "Huber Backstube GmbH\nBarverkaufsrechnung\nZu zahlen  21,02\nGirocard  21,02\n";
  const FieldResult own = fieldOf(
      run({"", "b.pdf", {page("Huber Backstube GmbH\nBarverkaufsrechnung\nBon-Nr. 096503\nZu zahlen  21,02\n"
                              "Girocard  21,02\n" + slip)},
           FieldKey::documentNumber, "", ""}),
      FieldKey::documentNumber);
  EXPECT_EQ(own.value, "096503");
  const FieldResult none =
      fieldOf(run({"", "b.pdf", {page(till + slip)}, FieldKey::documentNumber, "", ""}), FieldKey::documentNumber);
  EXPECT_NE(none.value, "475790");
  EXPECT_NE(none.status, FieldStatus::verified);
}

// "Balance" is what a till asks for; on an invoice it may be what is left
// of an account, and below a total what is left after a payment.
TEST(Witnesses, ABalanceIsATotalOnlyOnAReceipt) {
  const struct {
    const char* name;
    std::string text;
    const char* total;  // "" for none
  } cases[] = {
      {"a receipt's balance", "RECEIPT\nReceipt # 5501\nCoffee  5.00\nBALANCE  31.97\nCARD  31.97\n", "31.97"},
      {"a German till's Restbetrag", "Kassenbeleg\nBon-Nr. 84888\nRestbetrag  19,56\nEC-Karte  19,56\n", "19.56"},
      {"an invoice's balance", "INVOICE\nInvoice No: A-1001\nBalance  1,250.00\n", ""},
      {"an untitled till's balance above its tender", "Wattle Hardware\nCrisps  18.15\nBALANCE  18.15\nDebit card  18.15\n",
       "18.15"},
      {"a receipt's balance below its total", "RECEIPT\nReceipt # 5501\nTOTAL  31.97\nCASH  20.00\nBALANCE  11.97\n",
       "31.97"},
      // "BAR" and "TOP" name the total only right above the tender.
      {"the cash handed over under BAR", "Kassenbeleg\nBon 0032-1065\nKaffee  2,57\nBAR  10,00\nRückgeld  7,43\n", ""},
      {"a receipt's BAR below its total", "Kassenbeleg\nBon 0032-1065\nSUMME  2,57\nBAR  10,00\nEC-Karte  2,57\n",
       "2.57"},
      {"BAR above the cash given", "Quittung\nBon 0023-3839\nZeitung  2.72\nBAR  2.72\nGegeben  7.72\nZurück  5.00\n",
       "2.72"},
      {"a TOP with nothing below", "Perakende Satış Fişi\nFiş No 040954\nTOP  *146,67\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FieldResult total =
        fieldOf(run(Case{c.name, "r.pdf", {page(c.text)}, FieldKey::totalAmount, "", ""}), FieldKey::totalAmount);
    EXPECT_EQ(total.value.value_or(""), c.total);
  }
}

// A till or a mail that says only that the tax is included, and how much:
// the amount is the tax, verified only where its rate or a sum witnesses it.
TEST(Witnesses, ATaxStatedAsIncludedIsReadAndNeedsItsRate) {
  const std::string top = "RECEIPT\nReceipt # 5501\nTOTAL  19.56\n";
  const Case cases[] = {
      {"inkl. with its rate", "b.pdf", {page("Kassenbon\nBon-Nr. 4711\nSumme  19,56\ninkl. 20% MwSt.  3,26\n")},
       FieldKey::taxAmount, "3.26", "tax_matches_rate"},
      {"includes VAT of, with its rate", "r.pdf", {page(top + "Includes VAT 20% of  3.26\n")}, FieldKey::taxAmount,
       "3.26", "tax_matches_rate"},
      {"includes GST of, no rate", "r.pdf", {page(top + "Includes GST of  A$1.78\n")}, FieldKey::taxAmount, "1.78",
       ""},
      {"KDV dahil with its rate", "f.pdf", {page("FİŞ NO: 0042\nTOPLAM  *110,00\nKDV dahil %10  10,00\n")},
       FieldKey::taxAmount, "10.00", "tax_matches_rate"},
      {"a Turkish till's starred amount", "f.pdf", {page("FİŞ NO: 0042\nTOPLAM  *146,67\nKDV Dahil %20  *24,45\n")},
       FieldKey::taxAmount, "24.45", "tax_matches_rate"},
      {"a rate that does not fit", "r.pdf", {page(top + "Includes VAT 20% of  3.62\n")}, FieldKey::taxAmount, "3.62",
       ""},
  };
  expectWitnessedOrForReview(cases);
  // A price or a total with the tax in it is no tax.
  for (const char* line : {"Preis inkl. MwSt.  19,56\n", "Total incl. VAT  19.56\n"}) {
    SCOPED_TRACE(line);
    const FieldResult tax = fieldOf(run(Case{line, "r.pdf", {page(std::string("RECEIPT\nReceipt # 5501\n") + line)},
                                              FieldKey::taxAmount, "", ""}),
                                     FieldKey::taxAmount);
    EXPECT_NE(tax.value.value_or(""), "19.56");
  }
  // "Total includes GST" says what tax the total holds: that amount is the
  // tax, never a second total, also through a scan's specks and the Swiss
  // franc's "Fr."; alone, with no total it is a share of, it stays for review.
  const std::string shop = "Coral & Eucalypt Pty Limited\nPerth WA 6506\nA.B.N. 55 639 530 761\nTill Receipt\n"
                           "Receipt # 0037-2845\nBatteries AA 4pk  $30.74\nTotal  $30.74\nDebit card  $30.74\n";
  const struct {
    const char* line;
    TextOrigin origin;
  } included[] = {
      {"Total includes GST  $2.79\n", TextOrigin::textLayer},
      {"Total includes GST  2.79\n", TextOrigin::textLayer},
      {"Total.includes GST ©  2.79.\n", TextOrigin::ocr},
      {"Includes GST 10 %  .  2.79\n", TextOrigin::ocr},
  };
  for (const auto& c : included) {
    SCOPED_TRACE(c.line);
    const DocumentResult r = run(Case{c.line, "r.pdf", {test::section("page:1", toUtf16(shop + c.line), 1, c.origin)},
                                      FieldKey::taxAmount, "", ""});
    EXPECT_EQ(fieldOf(r, FieldKey::taxAmount).value.value_or(""), "2.79");
    EXPECT_EQ(fieldOf(r, FieldKey::totalAmount).value.value_or(""), "30.74");
    EXPECT_TRUE(fieldOf(r, FieldKey::totalAmount).alternatives.empty());
  }
  const FieldResult swiss =
      fieldOf(run(Case{"Fr.", "b.pdf", {page("Quittung\nBon-Nr. 4711\nTotal  Fr. 30.15\ninkl. 8.1% MwSt.  2.26 Fr.\n")},
                       FieldKey::taxAmount, "", ""}),
              FieldKey::taxAmount);
  EXPECT_EQ(swiss.value.value_or(""), "2.26");
  const FieldResult alone = fieldOf(
      run(Case{"alone", "r.pdf", {page("RECEIPT\nReceipt # 5501\nTotal includes GST  19.56\n")}, FieldKey::taxAmount, "", ""}),
      FieldKey::taxAmount);
  EXPECT_NE(alone.status, FieldStatus::verified);
}

// A template placed the value in the vendor's own layout: no further witness.
TEST(Witnesses, TemplateValuesNeedNoOther) {
  const DocumentResult r = ExtractionPipeline{.mode = ExtractionMode::rules}.extract(
      LoadedDocument::fromText(u"ACME SUPPLY CO\nInvoice No: INV-7\nInvoice Date: 03/04/2025\nTotal: $10.00\n",
                               "acme.txt"),
      "doc");
  const FieldResult& number = fieldOf(r, FieldKey::documentNumber);
  ASSERT_EQ(r.templateID, "acme-supply-invoice");
  EXPECT_EQ(number.method, ExtractionMethod::template_);
  EXPECT_EQ(number.status, FieldStatus::verified);
}

}  // namespace
}  // namespace velbro
