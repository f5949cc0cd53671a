// Throughput of the amount, date and IBAN finders over invoice lines in
// English, Turkish and German. Goal: at least 100,000 lines per second each
// on one core (items_per_second).
#include "VelbroCore/Amounts.h"
#include "VelbroCore/Dates.h"
#include "VelbroCore/Identifiers.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

using velbro::toUtf16;

// Placeholders: {A} amount, {D} date, {N} small number, {I} IBAN, {P} percent.
const std::vector<std::string>& templates() {
  static const std::vector<std::string> t = {
      // English
      "Invoice No. INV-{N}-{N}", "Invoice Date: {D}", "Due Date: {D}", "Bill To: Acme Trading Ltd",
      "Description                      Qty   Unit Price      Amount", "Consulting services   {N}   ${A}   ${A}",
      "Subtotal: {A} USD", "VAT {P}%: {A} USD", "Total amount due: ${A}", "Thank you for your business!",
      "Please pay within 30 days to IBAN {I}", "Payment terms: net 30, late fee 1.5% per month",
      "Ship to: 221B Baker Street, London NW1 6XE", "Order reference PO-{N}, shipped {D}",
      // Turkish
      "Fatura No: TR{N}{N}", "Fatura Tarihi: {D}", "Son Ödeme Tarihi: {D}", "Sayın Müşterimiz, ödemenizi bekliyoruz",
      "Ürün / Hizmet        Miktar   Birim Fiyat    Tutar", "Danışmanlık hizmeti   {N} adet   {A} TL   {A} TL",
      "Ara Toplam: {A} TL", "KDV (%{P}): {A} TL", "Genel Toplam: {A} ₺", "Vergi Dairesi: Kadıköy  VKN: 1234567890",
      "IBAN: {I}", "Yalnız #bin iki yüz otuz dört TL# dır", "Adres: Bağdat Caddesi No: {N} Kadıköy / İstanbul",
      // German
      "Rechnungsnummer: RE-{N}/{N}", "Rechnungsdatum: {D}", "Leistungszeitraum: {D} bis {D}",
      "Pos.  Bezeichnung            Menge   Einzelpreis   Gesamt", "1     Wartungsvertrag        {N}   {A} €   {A} €",
      "Nettobetrag: {A} EUR", "zzgl. {P} % MwSt.: {A} EUR", "Gesamtbetrag: {A} €", "Zahlbar ohne Abzug bis {D}",
      "Bankverbindung: {I}  BIC: COBADEFFXXX", "USt-IdNr.: DE123456789  Steuernummer: 12/345/67890",
      "Vielen Dank für Ihren Auftrag. Mit freundlichen Grüßen", "Musterstraße {N}, 10115 Berlin",
  };
  return t;
}

std::vector<std::u16string> makeLines(std::size_t count) {
  // A fixed seed makes the generated lines the same on every run, so rates and found counts can be
  // compared between runs.
  std::mt19937 rng(20240305);
  // Both bounds are inclusive, so pick(0, 3) chooses among four formats and pick(0, 5) indexes all
  // six month names.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* months[] = {"January", "März", "Şubat", "Sep", "Oktober", "Mayıs"};
  const char* ibans[] = {"DE87 1234 5678 1234 5678 90", "TR33 0006 1005 1978 6457 8413 26", "GB42ABCD12345612345678",
                         "DE89370400440532013000"};
  std::vector<std::u16string> lines;
  lines.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Templates are used in turn, so with 3,000 lines each template appears about equally often;
    // only the placeholder values differ between repeats.
    const std::string& tpl = templates()[i % templates().size()];
    std::string out;
    for (std::size_t k = 0; k < tpl.size(); ++k) {
      // A placeholder is exactly '{', one letter, '}'. Any other brace, or a brace too near the
      // end to have its closing one, is copied as it stands.
      if (tpl[k] != '{' || k + 2 >= tpl.size() || tpl[k + 2] != '}') {
        out.push_back(tpl[k]);
        continue;
      }
      char buf[64];
      switch (tpl[k + 1]) {
        case 'A':
          // Four amount styles: dot thousands with comma cents (12.345,67), comma thousands with
          // dot cents (12,345.67), and plain comma or dot cents.
          switch (pick(0, 3)) {
            case 0: std::snprintf(buf, sizeof buf, "%d.%03d,%02d", pick(1, 99), pick(0, 999), pick(0, 99)); break;
            case 1: std::snprintf(buf, sizeof buf, "%d,%03d.%02d", pick(1, 99), pick(0, 999), pick(0, 99)); break;
            case 2: std::snprintf(buf, sizeof buf, "%d,%02d", pick(1, 999), pick(0, 99)); break;
            default: std::snprintf(buf, sizeof buf, "%d.%02d", pick(1, 9999), pick(0, 99)); break;
          }
          break;
        case 'D':
          // Day-first with dots or slashes, year-first with dashes, or a day with a month name.
          // Days stop at 28, so every date is valid in every month.
          switch (pick(0, 3)) {
            case 0: std::snprintf(buf, sizeof buf, "%02d.%02d.%d", pick(1, 28), pick(1, 12), pick(2019, 2026)); break;
            case 1: std::snprintf(buf, sizeof buf, "%02d/%02d/%d", pick(1, 28), pick(1, 12), pick(2019, 2026)); break;
            case 2: std::snprintf(buf, sizeof buf, "%d-%02d-%02d", pick(2019, 2026), pick(1, 12), pick(1, 28)); break;
            default: std::snprintf(buf, sizeof buf, "%d %s %d", pick(1, 28), months[pick(0, 5)], pick(2019, 2026)); break;
          }
          break;
        case 'N': std::snprintf(buf, sizeof buf, "%d", pick(1, 9999)); break;
        case 'I': std::snprintf(buf, sizeof buf, "%s", ibans[pick(0, 3)]); break;
        case 'P': std::snprintf(buf, sizeof buf, "%d", pick(0, 1) ? 19 : 20); break;
        // An unknown letter writes an empty string, so that placeholder simply disappears from the
        // line.
        default: buf[0] = 0;
      }
      out += buf;
      // Moves onto the closing brace; the loop's own ++k then steps past it.
      k += 2;
    }
    lines.push_back(toUtf16(out));
  }
  return lines;
}

const std::vector<std::u16string>& lines() {
  // Built once on first use, before any timed loop starts, and shared by all three line
  // benchmarks.
  static const std::vector<std::u16string> l = makeLines(3000);
  return l;
}

// Each iteration runs find over every line, and find returns how many matches it got. Items are
// lines, so items_per_second reads directly against the 100,000 lines per second goal.
template <typename Find>
void runOverLines(benchmark::State& state, Find find) {
  const auto& all = lines();
  std::size_t found = 0;
  for (auto _ : state) {
    for (const auto& line : all) found += find(line);
  }
  // Consuming the total keeps the finder calls from being optimised away.
  benchmark::DoNotOptimize(found);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * all.size()));
  // The lines are the same on every pass, so this average equals the matches in a single pass.
  state.counters["found_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

void BM_AmountFindAll(benchmark::State& state) {
  runOverLines(state, [](const std::u16string& l) { return velbro::AmountParser::findAll(l).size(); });
}
void BM_DateFindAll(benchmark::State& state) {
  runOverLines(state, [](const std::u16string& l) {
    // DateOrder::unknown is passed because the lines mix day-first and year-first dates.
    return velbro::DateParser::findAll(l, velbro::DateOrder::unknown).size();
  });
}
void BM_IBANFindAll(benchmark::State& state) {
  runOverLines(state, [](const std::u16string& l) { return velbro::IBANValidator::findAll(l).size(); });
}

// One long hostile line of IBAN-like words, state.range(0) characters long:
// the time per character must stay flat as the line grows (complexity O(N)).
// Kind 0: "DE12AAAA " words, each the start of a chain of groups. Kind 1:
// words that fail only after every group split was tried (a lower-case
// letter right after forty group characters).
std::u16string hostileLine(std::size_t length, int kind) {
  // Kind 0 words are 9 characters and kind 1 words are 46 (4 + 40 + 'a' + space). The resize cuts
  // the line to the exact length, so it may end in the middle of a word.
  const std::u16string word = kind == 0 ? u"DE12AAAA " : u"DE12" + std::u16string(40, u'A') + u"a ";
  std::u16string line;
  while (line.size() < length) line += word;
  line.resize(length);
  return line;
}

void BM_IBANFindAllHostileLine(benchmark::State& state) {
  const std::u16string line = hostileLine(static_cast<std::size_t>(state.range(0)), static_cast<int>(state.range(1)));
  std::size_t found = 0;
  for (auto _ : state) found += velbro::IBANValidator::findAll(line).size();
  benchmark::DoNotOptimize(found);
  // N is the line length in characters, which is what the O(N) fit below is measured against.
  state.SetComplexityN(state.range(0));
  // Items are characters here, so a flat items_per_second as N grows means linear time.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

BENCHMARK(BM_AmountFindAll);
BENCHMARK(BM_DateFindAll);
BENCHMARK(BM_IBANFindAll);
// Lengths grow by a factor of 8 from 4,096 up to 4,194,304, and the upper limit is always included
// as the last length.
BENCHMARK(BM_IBANFindAllHostileLine)
    ->ArgsProduct({benchmark::CreateRange(1 << 12, 1 << 22, 8), {0}})
    ->Complexity(benchmark::oN);
// Each kind is registered on its own so that it gets its own complexity fit rather than one fit
// shared by both kinds.
BENCHMARK(BM_IBANFindAllHostileLine)
    ->ArgsProduct({benchmark::CreateRange(1 << 12, 1 << 22, 8), {1}})
    ->Complexity(benchmark::oN);

}  // namespace
