// Whole documents through the rules pipeline, compared with hand-checked
// goldens: per field its status, value and review reasons, and per document
// the template id, drift text, processing error and warnings. Timings and
// evidence are left out; other tests cover them.
//
// The fixtures and goldens live in tests/fixtures/e2e (see its README). The
// scanned fixture goes through Tesseract, whose output is the same for the
// same engine and language models.
#include "ExtractionEngine/ExtractionPipeline.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace velbro {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kFolder = fs::path(VELBRO_FIXTURES) / "e2e";
constexpr std::string_view kGoldenSuffix = ".golden.json";

bool isFixture(const fs::path& p) {
  const std::string ext = p.extension().string();
  return ext == ".pdf" || ext == ".xml" || ext == ".eml";
}

std::vector<std::string> fixtureNames() {
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(kFolder)) {
    if (isFixture(e.path())) names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

fs::path goldenOf(const std::string& fixture) {
  return kFolder / (fs::path(fixture).stem().string() + std::string(kGoldenSuffix));
}

json readJSON(const fs::path& p) {
  return json::parse(fixtures::readFile(p.string()));
}

json optionalText(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

// The result in the golden's shape.
json compact(const DocumentResult& r) {
  json fields = json::object();
  for (const FieldResult& f : r.fields) {
    json entry = {{"status", rawValue(f.status)}};
    if (f.value) entry["value"] = *f.value;
    json reasons = json::array();
    for (ReviewReason reason : f.reviewReasons) reasons.push_back(rawValue(reason));
    entry["reviewReasons"] = reasons;
    fields[std::string(rawValue(f.field))] = entry;
  }
  return {{"fields", fields},
          {"templateID", optionalText(r.templateID)},
          {"templateDrift", optionalText(r.templateDrift)},
          {"processingError", optionalText(r.processingError)},
          {"warnings", r.warnings}};
}

class EndToEnd : public testing::TestWithParam<std::string> {};

TEST_P(EndToEnd, MatchesGolden) {
  const std::string& name = GetParam();
  const json golden = readJSON(goldenOf(name));

  const ExtractionPipeline pipeline{.mode = ExtractionMode::rules};
  const json actual = compact(pipeline.process(kFolder / name, name));

  ASSERT_EQ(golden.at("fields").size(), kAllFieldKeys.size()) << "the golden must list all ten fields";
  for (FieldKey key : kAllFieldKeys) {
    const std::string k(rawValue(key));
    EXPECT_EQ(actual["fields"][k], golden.at("fields").at(k)) << name << ": " << k;
  }
  for (const char* k : {"templateID", "templateDrift", "processingError", "warnings"}) {
    EXPECT_EQ(actual[k], golden.at(k)) << name << ": " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EndToEnd, testing::ValuesIn(fixtureNames()),
                         [](const testing::TestParamInfo<std::string>& param) {
                           std::string id = param.param;
                           std::replace_if(id.begin(), id.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return id;
                         });

// A scanner's invisible text layer misread the number and both dates
// (RE-2024-1187, 12.03.2024 and 11.04.2024 on the picture): none of its
// readings comes out verified, and whatever is verified is the picture's.
TEST(EndToEndScans, AScannersTextLayerIsNoTextToTrust) {
  const ExtractionPipeline pipeline{.mode = ExtractionMode::rules};
  const DocumentResult r =
      pipeline.process(fs::path(VELBRO_FIXTURES) / "ocr" / "searchable-de.pdf", "searchable-de.pdf");
  const std::map<FieldKey, std::string> picture = {{FieldKey::documentNumber, "RE-2024-1187"},
                                                   {FieldKey::issueDate, "2024-03-12"},
                                                   {FieldKey::dueDate, "2024-04-11"}};
  for (const FieldResult& f : r.fields) {
    SCOPED_TRACE(std::string(rawValue(f.field)));
    EXPECT_NE(f.value, std::optional<std::string>("RE-2024-1787"));
    EXPECT_NE(f.value, std::optional<std::string>("2024-08-12"));
    EXPECT_NE(f.value, std::optional<std::string>("2024-04-17"));
    if (auto it = picture.find(f.field); it != picture.end() && f.status == FieldStatus::verified) {
      EXPECT_EQ(f.value, it->second);
    }
  }
  // The layer is another reading of the picture: the number, which it
  // reads otherwise and only recognition's own readings witness, is for
  // review; the dates, which the printed terms witness, stand.
  EXPECT_EQ(r.fields[static_cast<std::size_t>(FieldKey::documentNumber)].status, FieldStatus::needsReview);
  EXPECT_EQ(r.fields[static_cast<std::size_t>(FieldKey::dueDate)].status, FieldStatus::verified);
}

// One field of a scanned fixture: whatever recognition made of it, only
// the printed value may be verified, and it is so where `verified` says.
void expectScanned(const char* file, FieldKey field, const char* printed, bool verified) {
  SCOPED_TRACE(file);
  const ExtractionPipeline pipeline{.mode = ExtractionMode::rules};
  const DocumentResult r = pipeline.process(fs::path(VELBRO_FIXTURES) / "ocr" / file, file);
  const FieldResult& f = r.fields[static_cast<std::size_t>(field)];
  if (f.status == FieldStatus::verified) {
    EXPECT_EQ(f.value, printed);
  }
  EXPECT_EQ(f.status == FieldStatus::verified, verified)
      << f.value.value_or("") << " " << testing::PrintToString(f.validation.passed);
}

// A scanned vendor's name is verified where the scan prints it whole again
// (the footer's legal line, the line saying whom to pay, the mail address
// that spells it), each place read sure of its characters, and only where
// its marks are witnessed: on a paper whose alphabet marks no letters, where
// the scan's own address spells the name's umlauts out, or where the ink of
// each place shows no mark over a plain name's letters. A plain name on a
// German invoice may have lost its marks to recognition ("Gunduz" for
// "Gündüz"): their dots are ink all the same. A name misread alike in every
// place is told by an address that spells its word with other letters
// ("Fastemers" under "fasteners"). A logo recognition reads as a letter
// before the name ("D Calder Valley ...") is dropped where its box shows a
// picture. A name taken from the top line for want of a legal form is
// witnessed alike.
// The scans are made by tests/fixtures/ocr/generate_names.py.
TEST(EndToEndScans, AVendorsNameOnAScanIsVerifiedByASecondPrint) {
  const struct {
    const char* file;
    const char* vendor;  // the name as printed
    bool verified;
  } cases[] = {
      {"names-gb-footer.pdf", "Kestrel Office Supplies Ltd", true},
      {"names-us-mail.pdf", "Northgate Tooling Inc.", true},
      // A plain name on a German paper, its ink showing no mark in either place.
      {"names-de-footer.pdf", "Weber Elektrotechnik GmbH", true},
      // A "ß" bears no mark to drop: the small print of the footer's
      // columns, read again on another grid, need not place every letter.
      {"names-de-sharp.pdf", "Elektro-Großhandel Hinrichs GmbH", true},
      // The dots recognition dropped in both places are ink all the same.
      {"names-de-faint.pdf", "Gündüz Textil GmbH", false},
      // The same on a British paper, where nothing else marks a letter.
      {"names-gb-faint.pdf", "Gündüz Textiles Ltd", false},
      {"names-gb-marked.pdf", "Özdemir Textiles Ltd", false},
      {"names-de-spelt.pdf", "Hanse Büroeinrichtung GmbH", true},
      // Read "Krâmer" in both places: the address spells an "ä" out, and
      // only where it does is the circumflex taken for it.
      {"names-de-circumflex.pdf", "Estrichbau Krämer GmbH", true},
      {"names-de-circumflex-plain.pdf", "Estrichbau Krämer GmbH", false},
      // Printed plain: its address spells another name, and its ink shows no mark.
      {"names-de-dropped.pdf", "Hanse Buroeinrichtung GmbH", true},
      // Printed "Andre": its e's ink shows no acute dropped, its ü's two dots.
      {"names-de-borrowed.pdf", "Andre Büroeinrichtung GmbH", true},
      {"names-gb-misread.pdf", "Harbour Fastemers Ltd", false},
      // A speck read as a mark where the space before the legal form stands.
      {"names-gb-form-mark.pdf", "Kestrel Office Supplies'Ltd", false},
      // A logo before the name is no part of it; a short first word is.
      {"names-gb-logo.pdf", "Calder Valley Drylining Ltd", true},
      {"names-gb-logo-short.pdf", "AB Valley Drylining Ltd", true},
      // The bank's line above the legal line is the footer's, no return address.
      {"names-gb-bank-footer.pdf", "Wharfedale Joinery Ltd", true},
      // A name without a legal form, taken from the top line, is a reading
      // where it is printed again; its marks still need their ink.
      {"names-us-guessed.pdf", "Birchwood Surveying", true},
      {"names-de-guessed-faint.pdf", "Gündüz Textil", false},
      // A plain name in a footer of small print set close, where the legal
      // line's reading takes in the lines above and below it.
      {"names-de-tight-footer.pdf", "Malerbetrieb Reuter GmbH", true},
      // Printed again where the paper says whom to pay.
      {"names-ca-payee.pdf", "Lakehead Marine & Outdoor Ltd.", true},
      // Cut at a gap in the letterhead: the footer's firm goes on past it.
      {"names-gb-cut-short.pdf", "Blackthorn Print", false},
      // Read "J oinery" in both prints of one font, and spelt whole by an
      // address that runs its words together: where the word breaks is
      // not witnessed (tests/fixtures/ocr/generate_parted.sh).
      {"names-au-parted.pdf", "Southern Cross Joinery Pty Ltd", false},
  };
  for (const auto& c : cases) expectScanned(c.file, FieldKey::vendorName, c.vendor, c.verified);
}

// A number of a series and the year of issue on a scan (a Turkish
// e-invoice's) holds a letter beside a 2, which recognition may have made
// of a Z: only where the number's year is the issue date's are its year's
// characters the digits printed, and the series' last letter must not read
// like a digit itself (an O for a 0, an S for a 5) unless its ink is the
// letter's, or, a T or an L, the number is read sure in a second print.
// The scans are made by tests/fixtures/ocr/generate_numbers.py.
TEST(EndToEndScans, ANumbersYearOfIssueSettlesTheLetterBesideIt) {
  const struct {
    const char* file;
    const char* number;  // as printed
    bool verified;
  } cases[] = {
      {"numbers-tr-series.pdf", "AMY2025000000311", true},
      // Another year settles nothing, but the 2's ink, round at its top
      // beside the 4 and 3 it is measured by, is no Z's.
      {"numbers-tr-other-year.pdf", "AMY2024000000311", true},
      // The series' O is told from a zero by its ink alone; a zero
      // printed there reads as none of the series' letters.
      {"numbers-tr-series-o.pdf", "ABO2025000000311", true},
      {"numbers-tr-series-zero.pdf", "AB02025000000311", false},
      // An S is told from a 5 by the year's 5 beside it: wider, its top
      // round where the 5's meets its stem square.
      {"numbers-tr-series-s.pdf", "ABS2025000000311", true},
      {"numbers-tr-series-five.pdf", "AB52025000000311", false},
      {"numbers-tr-series-t.pdf", "ABT2025000000311", true},
      {"numbers-tr-series-t-once.pdf", "ABT2025000000311", false},
      {"numbers-tr-series-seven.pdf", "AB72025000000311", false},
      {"numbers-gb-series-year.pdf", "IN202300311", true},
      // Nor here, and its other digits, zeros, ones and 2s, measure no 2.
      {"numbers-gb-series-other-year.pdf", "IN202200311", false},
  };
  for (const auto& c : cases) expectScanned(c.file, FieldKey::documentNumber, c.number, c.verified);
}

// Misreads that recur in every reading and every print of one font: an O
// or an I among digits read as a zero or a one (their ink is the letters'
// width), and a full stop,
// which a speck makes as well, in a number printed once; nor a number the
// file name goes on past, parted from more figures by a gap (seed 4811185;
// not by figures that open a date, seed 6700182), or read up to a joiner
// that goes on with more (seed 4925518).
TEST(EndToEndScans, AZeroAsWideAsAnOOrAFullStopPrintedOnceIsNoNumberReadSure) {
  const struct {
    const char* file;
    const char* number;  // as printed
    bool verified;
  } cases[] = {
      {"numbers-gb-letters-o.pdf", "OO38030", false},
      {"numbers-gb-letters-i.pdf", "II38030", false},
      {"numbers-gb-zeros.pdf", "0038030", true},
      // The file's name spells the number's 51 as the letters SI (seed 6597169).
      {"numbers-gb-named_si-38030.pdf", "51-38030", false},
      {"numbers-gb-named_5138030.pdf", "51-38030", true},
      {"numbers-gb-dotted.pdf", "PF.031826", false},
      {"numbers-gb-cut-2025-18212.pdf", "2025-1", false},
      {"numbers-gb-dated.pdf", "2025-34593", true},
      {"numbers-gb-joined-crn.pdf", "CRN-2025", false},
      // A letter beside a digit: an O beside the R reads as a 0 with
      // confidence, so only a print that parts the two into words of
      // their own is read sure.
      {"numbers-gb-joined.pdf", "AR054507", false},
      {"numbers-gb-parted.pdf", "AR054507", true},
  };
  for (const auto& c : cases) expectScanned(c.file, FieldKey::documentNumber, c.number, c.verified);
}

// A 2 beside a letter may be a Z misread, with confidence in every reading
// and every print of one font: a number so printed is read sure where the
// 2's ink is no Z's, its top round where a Z's bar is straight ("RE2551739"),
// and not where a letter beside it has no ink to tell it by (the G of
// "G2432161" may be a 6). A Z printed there is no 2.
TEST(EndToEndScans, ATwoBesideALetterIsReadSureWhereItsInkIsNoZs) {
  const struct {
    const char* file;
    const char* number;  // as printed
    bool verified;
  } cases[] = {
      {"numbers-gb-joined-two.pdf", "RE2551739", true},
      {"numbers-gb-joined-zed.pdf", "REZ551739", false},
      {"numbers-gb-joined-g.pdf", "G2432161", false},
  };
  for (const auto& c : cases) expectScanned(c.file, FieldKey::documentNumber, c.number, c.verified);
}

// A 0 beside a letter may be an O misread: a number so printed is read
// sure where the 0's ink is a digit's, as narrow as the number's other
// digits where an O's is wider ("CRN08363", seed 6963398).
TEST(EndToEndScans, AZeroBesideALetterIsReadSureWhereItsInkIsADigits) {
  expectScanned("numbers-gb-joined-zero.pdf", FieldKey::documentNumber, "CRN08363", true);
}

// A VAT number printed in groups ("GB 205 6618 30") parts its letters from
// its digits too, but its check digits fail: on a scan that says a
// character may be misread, however surely it was read.
TEST(EndToEndScans, AVatNumberWhoseCheckDigitsFailIsNotReadSure) {
  expectScanned("numbers-gb-parted-vat.pdf", FieldKey::taxID, "GB205661830", false);
}

// A Dutch VAT number's B stands between digits, in a place its shape keeps
// for a letter: no 8 there makes a Dutch number, so the B is no look-alike
// and the number, read sure of every character, is taken as printed.
TEST(EndToEndScans, ADutchVatNumbersLetterBetweenItsDigitsIsNoLookAlike) {
  expectScanned("numbers-nl-vat.pdf", FieldKey::taxID, "NL682709888B01", true);
}

// A row of heads over a row of values below the customer's address: the
// number and the VAT number each under its own head by the page's words are
// the paper's own; set a column off, the number's head stands over the date
// and the values' count pairs them, which the page does not.
TEST(EndToEndScans, ValuesUnderTheirOwnHeadsInTheHeadersRow) {
  const struct {
    const char* file;
    bool headed;
  } cases[] = {
      {"numbers-de-head-grid.pdf", true},
      {"numbers-de-head-grid-shifted.pdf", false},
  };
  for (const auto& c : cases) {
    expectScanned(c.file, FieldKey::documentNumber, "RE-2025-0412", c.headed);
    expectScanned(c.file, FieldKey::taxID, "DE812993864", c.headed);
  }
}

// A header's grid beside the address, each of its rows half a line above
// one of the address's: the number and the dates are read again from their
// own column, and only as printed.
TEST(EndToEndScans, AGridsNumberAndDatesAreReadFromTheirOwnColumn) {
  const ExtractionPipeline pipeline{.mode = ExtractionMode::rules};
  const DocumentResult r = pipeline.process(fs::path(VELBRO_FIXTURES) / "ocr/numbers-gb-grid.pdf", "grid");
  const std::pair<FieldKey, const char*> printed[] = {
      {FieldKey::documentNumber, "HC-3051"}, {FieldKey::issueDate, "2025-02-17"}, {FieldKey::dueDate, "2025-03-19"}};
  for (const auto& [field, value] : printed) {
    const FieldResult& f = r.fields[static_cast<std::size_t>(field)];
    EXPECT_EQ(f.value, value) << rawValue(field);
    EXPECT_EQ(f.status, FieldStatus::verified) << rawValue(field);
  }
}

// A pen's scribble over the address's words leaves the dates' lines read
// without confidence: a date there is taken once its own characters are
// read sure, and a date with a stroke through its digits is not.
TEST(EndToEndScans, ADateOnALineReadWithoutConfidenceIsReadSureOfItsOwnCharacters) {
  const struct {
    const char* file;
    FieldKey field;
    const char* date;
    bool verified;
  } cases[] = {
      {"numbers-de-scribbled.pdf", FieldKey::issueDate, "2025-06-16", true},
      {"numbers-de-scribbled.pdf", FieldKey::dueDate, "2025-07-16", true},
      {"numbers-de-scribbled-date.pdf", FieldKey::issueDate, "2025-06-16", true},
      {"numbers-de-scribbled-date.pdf", FieldKey::dueDate, "2025-07-16", false},
  };
  for (const auto& c : cases) expectScanned(c.file, c.field, c.date, c.verified);
}

// A number on such a line that only its second print can vouch for (its
// full stops), the payment's reference, is read in its first place from its
// own column.
TEST(EndToEndScans, ANumberOnALineReadWithoutConfidenceIsReadTwiceFromItsOwnColumn) {
  expectScanned("numbers-de-scribbled-number.pdf", FieldKey::documentNumber, "AG.25.0633", true);
}

TEST(EndToEndFixtures, EveryFixtureHasAGoldenAndEveryGoldenAFixture) {
  const std::vector<std::string> names = fixtureNames();
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(goldenOf(name))) << name;
  for (const fs::directory_entry& e : fs::directory_iterator(kFolder)) {
    const std::string file = e.path().filename().string();
    if (!file.ends_with(kGoldenSuffix)) continue;
    const std::string stem = file.substr(0, file.size() - kGoldenSuffix.size());
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [&](const std::string& n) { return fs::path(n).stem().string() == stem; }))
        << file << " has no fixture";
  }
}

}  // namespace
}  // namespace velbro
