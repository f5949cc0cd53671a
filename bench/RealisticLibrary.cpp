#include "RealisticLibrary.h"

#include "AutomationEngine/FlowFiling.h"
#include "DocumentKit/DocumentLoader.h"
#include "ExportEngine/FileNamer.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "Persistence/VelbroStore.h"
#include "VelbroCore/ResultJSON.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <vector>

#ifndef VELBRO_FIXTURES
#define VELBRO_FIXTURES "tests/fixtures"
#endif
#ifndef VELBRO_BENCH_CACHE
#define VELBRO_BENCH_CACHE "bench-libraries"
#endif

namespace velbro::bench {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Raise when the generated library changes, so cached ones are rebuilt.
constexpr const char* kVersion = "v3";
constexpr const char* kFlowID = "flow-supplier-inbox";

fs::path cacheRoot() {
  if (const char* root = std::getenv("VELBRO_BENCH_LIBRARIES"); root && *root) return fs::absolute(root);
  return fs::absolute(VELBRO_BENCH_CACHE);
}

// ---- Each document's own file ----
//
// Every document's file is its fixture with one line of its own added, so
// that each has its own content hash, as the documents of a real library
// do, and the stored hash is the file's: the review renders its source.

constexpr std::string_view kMarkStem = "Bench copy ";
constexpr int kMarkDigits = 7;

std::string markOf(int index) {
  char digits[16];
  std::snprintf(digits, sizeof digits, "%0*d", kMarkDigits, index);
  return std::string(kMarkStem) + digits;
}

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A PDF written as ReportLab writes them (plain object dictionaries and
// xref tables), updated in place of its end: its first page draws the mark
// in a content stream of its own, after the page's own.
std::optional<std::string> markedPdf(const std::string& pdf, const std::string& mark) {
  std::smatch m;
  static const std::regex page(R"((\d+) 0 obj\n<<\n((?:(?!endobj)[\s\S])*?/Type /Page\n)>>\nendobj)");
  static const std::regex contents(R"(/Contents (\d+ 0 R))");
  static const std::regex size(R"(/Size (\d+))");
  static const std::regex root(R"(/Root \d+ 0 R)");
  static const std::regex start(R"(startxref\n(\d+)\n%%EOF\s*$)");
  std::smatch c, z, r, x;
  if (!std::regex_search(pdf, m, page)) return std::nullopt;
  const std::string dict = m[2];
  if (!std::regex_search(dict, c, contents) || !std::regex_search(pdf, z, size) || !std::regex_search(pdf, r, root) ||
      !std::regex_search(pdf, x, start))
    return std::nullopt;
  const int pageObject = std::stoi(m[1]);
  const int next = std::stoi(z[1]);
  std::string out = pdf;
  if (out.back() != '\n') out += '\n';
  const std::size_t pageAt = out.size();
  out += std::to_string(pageObject) + " 0 obj\n<<\n" +
         std::regex_replace(dict, contents, "/Contents [ $1 " + std::to_string(next) + " 0 R ]") + ">>\nendobj\n";
  const std::string draw = "BT /F1 6 Tf 36 14 Td (" + mark + ") Tj ET\n";
  const std::size_t streamAt = out.size();
  out += std::to_string(next) + " 0 obj\n<< /Length " + std::to_string(draw.size()) + " >>\nstream\n" + draw +
         "endstream\nendobj\n";
  const std::size_t xrefAt = out.size();
  char entry[32];
  out += "xref\n" + std::to_string(pageObject) + " 1\n";
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pageAt);
  out += entry;
  out += std::to_string(next) + " 1\n";
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", streamAt);
  out += entry;
  out += "trailer\n<< /Size " + std::to_string(next + 1) + " " + r.str() + " /Prev " + x[1].str() +
         " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  return out;
}

// A message with the mark as the first line of its first plain-text body.
std::optional<std::string> markedMessage(const std::string& eml, const std::string& mark) {
  std::size_t at = 0;
  for (std::size_t type = eml.find("text/plain"); type != std::string::npos; type = eml.find("text/plain", type + 1)) {
    const std::size_t part = eml.rfind("\n--", type);
    const std::size_t headersEnd = eml.find("\n\n", type);
    const std::string headers = eml.substr(part == std::string::npos ? 0 : part, headersEnd - (part == std::string::npos ? 0 : part));
    if (headers.find("base64") != std::string::npos || headers.find("quoted-printable") != std::string::npos) continue;
    at = headersEnd;
    break;
  }
  if (at == 0) return std::nullopt;
  std::string out = eml;
  out.insert(at + 2, mark + "\n");
  return out;
}

std::optional<std::string> marked(const fs::path& fixture, const std::string& bytes, const std::string& mark) {
  const auto ext = fixture.extension();
  if (ext == ".pdf") return markedPdf(bytes, mark);
  if (ext == ".eml") return markedMessage(bytes, mark);
  return std::nullopt;
}

// The text the loader hashes: every section but the message headers.
std::u16string hashedText(const DocumentText& text) {
  std::u16string hashed;
  bool first = true;
  for (const TextSection& s : text.sections) {
    if (s.id.rfind("header:", 0) == 0) continue;
    if (!first) hashed.push_back(u'\n');
    hashed += s.text;
    first = false;
  }
  return hashed;
}

// ---- The fixtures' own results, extracted once and kept ----

struct Base {
  fs::path fixture;
  DocumentResult result{.ai = AIRunInfo("unavailable")};
  std::string bytes;       // the fixture's
  std::u16string text;     // what the loader hashes of the file marked 0
  std::size_t markAt = 0;  // where the mark's digits are in `text`

  bool recognised = false;  // a scan: its text is what recognition reads

  std::string file(int index) const { return *marked(fixture, bytes, markOf(index)); }
  std::string hash(int index) const {
    // What recognition reads of a page cannot be worked out: the file is
    // hashed as the application hashes it when it adds the document.
    if (recognised) return DocumentLoader().load(file(index), fixture.filename().string())->contentHash();
    std::u16string t = text;
    const std::string digits = markOf(index).substr(kMarkStem.size());
    for (int i = 0; i < kMarkDigits; ++i) t[markAt + static_cast<std::size_t>(i)] = static_cast<char16_t>(digits[static_cast<std::size_t>(i)]);
    return LoadedDocument::contentHashOf(t);
  }
};

// Makes the fixture's marked form known, or false when its format cannot
// carry the mark or the loader's hash is not the one worked out here. A
// scan is read as the application reads it, recognition and all.
bool learnMarks(Base& base, const DocumentLoader& loader) {
  base.bytes = readBytes(base.fixture);
  const auto zero = marked(base.fixture, base.bytes, markOf(0));
  if (!zero) return false;
  try {
    const auto loaded = loader.load(*zero, base.fixture.filename().string());
    if (!loaded->ocrPages().empty()) {
      base.recognised = true;
      return true;
    }
    base.text = hashedText(loaded->text());
    const std::u16string stem(kMarkStem.begin(), kMarkStem.end());
    const std::size_t at = base.text.find(stem + u"0000000");
    if (at == std::u16string::npos || base.text.find(stem, at + 1) != std::u16string::npos) return false;
    base.markAt = at + stem.size();
    if (LoadedDocument::contentHashOf(base.text) != loaded->contentHash()) return false;
    const int probe = 4321987;
    return loader.load(base.file(probe), base.fixture.filename().string())->contentHash() == base.hash(probe);
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<Base> baseResults() {
  const fs::path fixtures = fs::absolute(fs::path(VELBRO_FIXTURES) / "e2e");
  std::vector<fs::path> files;
  for (const auto& item : fs::directory_iterator(fixtures)) {
    // The documents as suppliers send them; the "trust-" ones are made to
    // corner single rules and are smaller than real ones.
    const auto ext = item.path().extension();
    if (item.path().filename().string().starts_with("trust-")) continue;
    if (ext == ".pdf" || ext == ".eml" || ext == ".xml") files.push_back(item.path());
  }
  std::sort(files.begin(), files.end());
  const fs::path kept = cacheRoot() / (std::string("base-results-") + kVersion);
  fs::create_directories(kept);
  std::optional<ExtractionPipeline> pipeline;
  std::vector<Base> bases;
  const DocumentLoader loader;
  for (const fs::path& file : files) {
    Base base;
    base.fixture = file;
    if (!learnMarks(base, loader)) {
      std::fprintf(stderr, "realistic library: %s left out (it cannot carry a mark of its own)\n",
                   file.filename().string().c_str());
      continue;
    }
    const fs::path json = kept / (file.filename().string() + ".json");
    if (fs::exists(json)) {
      base.result = decodeDocumentResult(readBytes(json));
      bases.push_back(std::move(base));
      continue;
    }
    if (!pipeline) pipeline.emplace();
    DocumentResult result = pipeline->process(file, "base");
    if (result.processingError) continue;
    std::ofstream(json, std::ios::binary) << encodeDocumentResult(result);
    base.result = std::move(result);
    bases.push_back(std::move(base));
  }
  if (bases.empty()) throw std::runtime_error("no fixture documents under " + fixtures.string());
  return bases;
}

// ---- Vendors ----

struct Vendor {
  std::string name;
  std::string slug;
  std::string currency;
  std::string iban;
  std::string taxID;
  std::string prefix;
};

std::vector<Vendor> vendors() {
  const std::array<const char*, 10> stems = {"Harbour", "Krause", "Anadolu", "Northwind", "Paperleaf",
                                             "Marmara", "Acme",   "Corner",  "Lindqvist", "Baltic"};
  struct Form {
    const char* suffix;
    const char* currency;
    const char* country;
  };
  const std::array<Form, 8> forms = {{{"Fasteners Ltd", "GBP", "GB"},
                                      {"Bürobedarf GmbH", "EUR", "DE"},
                                      {"Ticaret A.Ş.", "TRY", "TR"},
                                      {"Office Supplies Ltd", "GBP", "GB"},
                                      {"Logistik AG", "CHF", "CH"},
                                      {"Elektrik Sanayi A.Ş.", "TRY", "TR"},
                                      {"Druckerei KG", "EUR", "DE"},
                                      {"Bakery & Café", "EUR", "FR"}}};
  std::vector<Vendor> all;
  for (std::size_t s = 0; s < stems.size(); ++s) {
    for (std::size_t f = 0; f < forms.size(); ++f) {
      const int n = static_cast<int>(s * forms.size() + f);
      std::string slug = stems[s];
      std::transform(slug.begin(), slug.end(), slug.begin(), [](unsigned char c) { return std::tolower(c); });
      char iban[40];
      std::snprintf(iban, sizeof iban, "%s%02dVELB%06d%08d", forms[f].country, 10 + n, 200400 + n * 37, 1577120 + n * 911);
      char tax[24];
      std::snprintf(tax, sizeof tax, "%s%09d", forms[f].country, 100000000 + n * 7654321 % 899999999);
      std::string prefix = std::string(stems[s]).substr(0, 2);
      std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::toupper(c); });
      all.push_back({std::string(stems[s]) + " " + forms[f].suffix, slug + "-" + std::to_string(f), forms[f].currency,
                     iban, tax, prefix + std::to_string(f)});
    }
  }
  return all;
}

// ---- Varying one result ----

std::size_t utf16Length(const std::string& utf8) {
  std::size_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

std::string dateText(sys_days day) {
  const year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()));
  return text;
}

std::string amountText(std::int64_t cents) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100), static_cast<long long>(cents % 100));
  return text;
}

void setValue(FieldResult& field, const std::string& value) {
  field.value = value;
  field.rawValue = value;
  if (field.evidence) {
    field.evidence->sourceText = value;
    field.evidence->length = utf16Length(value);
  }
}

// A field the rules did not find, filled as a verified one found beside
// another field's evidence.
void fill(DocumentResult& result, FieldKey key, const std::string& value) {
  for (FieldResult& field : result.fields) {
    if (field.field != key || field.status != FieldStatus::missing) continue;
    field.status = FieldStatus::verified;
    field.method = ExtractionMethod::rules;
    for (const FieldResult& other : result.fields) {
      if (other.evidence) {
        field.evidence = other.evidence;
        field.evidence->label = std::string(rawValue(key));
        break;
      }
    }
    field.validation.passed = {"source_evidence", "label_context"};
    setValue(field, value);
  }
}

// Every one-in-a-thousand share spread evenly: exactly `perMille` of each
// thousand consecutive documents, a different spread for each multiplier.
bool inShare(int index, std::uint64_t multiplier, int perMille) {
  return (static_cast<std::uint64_t>(index) * multiplier + 17) % 1000 < static_cast<std::uint64_t>(perMille);
}

struct Made {
  DocumentResult result{.ai = AIRunInfo("unavailable")};
  const Base* base = nullptr;
  int mark = 0;
  std::string fileName;
  std::string vendorSlug;
  bool toReview = false;
  std::optional<FieldKey> open;
};

Made vary(const Base& base, const Vendor& vendor, int index, sys_days issued, bool toReview, std::mt19937_64& rng) {
  Made made{base.result, &base, index, {}, vendor.slug, toReview, std::nullopt};
  DocumentResult& r = made.result;
  const std::int64_t subtotal = std::uniform_int_distribution<std::int64_t>(500, 2'000'000)(rng);
  const int rate = vendor.currency == "GBP" ? 20 : vendor.currency == "TRY" ? 18 : vendor.currency == "CHF" ? 8 : 19;
  const std::int64_t tax = subtotal * rate / 100;
  const std::string number = vendor.prefix + "-" + std::to_string(10000 + index);
  const std::map<FieldKey, std::string> values = {
      {FieldKey::vendorName, vendor.name},       {FieldKey::documentNumber, number},
      {FieldKey::issueDate, dateText(issued)},   {FieldKey::dueDate, dateText(issued + days(30))},
      {FieldKey::subtotal, amountText(subtotal)}, {FieldKey::taxAmount, amountText(tax)},
      {FieldKey::totalAmount, amountText(subtotal + tax)}, {FieldKey::currency, vendor.currency},
      {FieldKey::iban, vendor.iban},             {FieldKey::taxID, vendor.taxID},
  };
  for (FieldResult& field : r.fields) {
    if (field.status != FieldStatus::missing) setValue(field, values.at(field.field));
  }
  if (toReview) {
    // The rules' own doubts stay; a document they had none about gets one.
    const bool open = std::any_of(r.fields.begin(), r.fields.end(), [](const FieldResult& f) { return f.requiresAttention(); });
    if (!open) {
      for (FieldKey key : {FieldKey::issueDate, FieldKey::totalAmount, FieldKey::vendorName, FieldKey::documentNumber}) {
        auto field = std::find_if(r.fields.begin(), r.fields.end(), [key](const FieldResult& f) {
          return f.field == key && f.status == FieldStatus::verified;
        });
        if (field == r.fields.end()) continue;
        field->status = FieldStatus::needsReview;
        const bool date = key == FieldKey::issueDate;
        field->reviewReasons = {date ? ReviewReason::ambiguousDate : ReviewReason::conflictingCandidates};
        field->validation.failed.push_back(date ? "unambiguous_date" : "single_candidate");
        break;
      }
    }
  } else {
    for (FieldResult& field : r.fields) {
      if (field.status != FieldStatus::needsReview) continue;
      field.status = FieldStatus::verified;
      field.reviewReasons.clear();
      field.validation.failed.clear();
    }
    for (FieldKey key : kCoreFieldKeys) fill(r, key, values.at(key));
  }
  for (const FieldResult& field : r.fields) {
    if (field.requiresAttention()) {
      made.open = field.field;
      break;
    }
  }
  made.toReview = made.open.has_value();
  r.contentHash = base.hash(index);
  made.fileName = vendor.slug + "-" + number + base.fixture.extension().string();
  return made;
}

// A correction's value: what a user would type over a found one.
std::pair<FieldKey, std::string> correctionOf(const Made& made) {
  for (FieldKey key : {FieldKey::totalAmount, FieldKey::vendorName, FieldKey::dueDate, FieldKey::documentNumber}) {
    if (made.open == key) continue;
    const FieldResult field = made.result[key];
    if (field.status != FieldStatus::verified || !field.value) continue;
    if (key == FieldKey::totalAmount) return {key, *field.value + "0"};
    if (key == FieldKey::dueDate) return {key, field.value->substr(0, 8) + "28"};
    return {key, *field.value + " (corrected)"};
  }
  return {FieldKey::taxID, "DE000000000"};
}

void writeCounts(const fs::path& file, const RealisticCounts& c) {
  std::ofstream out(file);
  out << "documents " << c.documents << "\nlaterCopies " << c.laterCopies << "\ntoReview " << c.toReview
      << "\ncorrected " << c.corrected << "\nfromFlow " << c.fromFlow << "\nresultBytes " << c.resultBytes << "\n";
}

std::optional<RealisticCounts> readCounts(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  RealisticCounts c;
  std::map<std::string, double> values;
  std::string name;
  double value = 0;
  while (in >> name >> value) values[name] = value;
  if (!values.count("documents")) return std::nullopt;
  c.documents = static_cast<int>(values["documents"]);
  c.laterCopies = static_cast<int>(values["laterCopies"]);
  c.toReview = static_cast<int>(values["toReview"]);
  c.corrected = static_cast<int>(values["corrected"]);
  c.fromFlow = static_cast<int>(values["fromFlow"]);
  c.resultBytes = values["resultBytes"];
  return c;
}

fs::path cachedFolder(int documents) {
  return cacheRoot() / ("realistic-" + std::string(kVersion) + "-" + std::to_string(documents));
}

}  // namespace

RealisticCounts buildRealisticLibrary(const fs::path& folder, int documents) {
  const std::vector<Base> bases = baseResults();
  const std::vector<Vendor> vendorList = vendors();
  fs::create_directories(folder);

  const sys_days first = 2017y / January / 2;
  const sys_days last = 2025y / December / 31;
  const milliseconds span = duration_cast<milliseconds>(last - first);
  Timestamp now = time_point_cast<milliseconds>(sys_time<milliseconds>(first));
  VelbroStore store(folder / VelbroStore::kFileName, [&now] { return now; });
  // The fill is not what is measured: the disk need not confirm each commit.
  // The setting cannot change inside the store's transaction, so it steps
  // out of it for a moment.
  store.writer().write([](Connection& db) {
    db.execute("COMMIT");
    db.execute("PRAGMA synchronous = OFF");
    db.execute("BEGIN IMMEDIATE");
  });

  Flow flow("Supplier inbox", (folder / "Supplier inbox").string(), "rules", std::nullopt, now);
  flow.id = kFlowID;
  flow.fileNamePattern = std::string(FileNamer::kDefaultPattern);
  flow.exportPath = (folder / "Deliveries" / "supplier-inbox.xlsx").string();
  flow.exportFormat = "xlsx";
  fs::create_directories(flow.folderPath);
  fs::create_directories(folder / "Deliveries");
  store.saveFlow(flow);

  std::mt19937_64 rng(20171231);
  std::deque<Made> recent;  // the documents a later copy may copy
  RealisticCounts counts;
  double bytes = 0;
  for (int i = 0; i < documents; ++i) {
    const Timestamp added = time_point_cast<milliseconds>(sys_time<milliseconds>(first)) +
                            milliseconds(span.count() / std::max(documents, 1) * i) +
                            minutes(std::uniform_int_distribution<int>(0, 600)(rng));
    const bool copy = !recent.empty() && inShare(i, 7919, 20);
    const bool fromFlow = inShare(i, 3001, 200);
    Made made;
    if (copy) {
      made = recent[std::uniform_int_distribution<std::size_t>(0, recent.size() - 1)(rng)];
      const fs::path name(made.fileName);
      made.fileName = name.stem().string() + " (" + std::to_string(i) + ")" + name.extension().string();
    } else {
      const Base& base = bases[std::uniform_int_distribution<std::size_t>(0, bases.size() - 1)(rng)];
      const Vendor& vendor = vendorList[std::uniform_int_distribution<std::size_t>(0, vendorList.size() - 1)(rng)];
      const sys_days issued = floor<days>(added) - days(std::uniform_int_distribution<int>(0, 20)(rng));
      made = vary(base, vendor, i, issued, inShare(i, 6007, 600), rng);
      recent.push_back(made);
      if (recent.size() > 64) recent.pop_front();
    }
    const std::string year = dateText(floor<days>(added)).substr(0, 4);
    const fs::path path = fromFlow ? folder / "Filed" / made.vendorSlug / year / made.fileName
                          : copy   ? folder / "Downloads" / year / made.fileName
                                   : folder / "Documents" / year / made.fileName;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << made.base->file(made.mark);

    now = added;
    const StoredDocument document = store.addDocument(path.string(), fromFlow ? kFlowID : "manual");
    made.result.documentID = document.id;
    made.result.fileName = document.fileName;
    now = added + seconds(2);
    store.saveResult(made.result, document.id, "rules");
    bytes += static_cast<double>(encodeDocumentResult(made.result).size());
    if (fromFlow) {
      using O = FlowExecution::Outcome;
      const O outcome = copy ? O::duplicate : made.toReview ? O::needsReview : O::verified;
      std::optional<std::string> detail;
      if (copy) detail = "same content as " + made.fileName;
      store.log(FlowExecution(kFlowID, document.id, document.fileName, outcome, detail,
                              std::uniform_real_distribution<double>(300, 3000)(rng), now));
      ++counts.fromFlow;
    }
    if (!copy && inShare(i, 4001, 85)) {
      now = added + days(1);
      const auto [field, value] = correctionOf(made);
      store.setCorrection(document.id, field, value);
      ++counts.corrected;
    }
    counts.laterCopies += copy ? 1 : 0;
    counts.toReview += !copy && made.toReview ? 1 : 0;
  }
  now = time_point_cast<milliseconds>(sys_time<milliseconds>(last));
  FlowFiling::exportFlow(store, flow, CSVFormat::standard());
  counts.documents = documents;
  counts.resultBytes = documents > 0 ? bytes / documents : 0;
  return counts;
}

fs::path realisticLibrary(int documents) {
  const fs::path folder = cachedFolder(documents);
  const fs::path done = folder / "counts.txt";
  if (fs::exists(done)) return folder;
  fs::create_directories(cacheRoot());
  // One builder at a time; the others wait and take its library.
  const fs::path lockFile = folder.string() + ".lock";
  const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + lockFile.string());
  try {
    if (!fs::exists(done)) {
      fs::remove_all(folder);
      const RealisticCounts counts = buildRealisticLibrary(folder, documents);
      writeCounts(folder / "counts.tmp", counts);
      fs::rename(folder / "counts.tmp", done);
    }
  } catch (...) {
    ::close(lock);
    throw;
  }
  ::close(lock);
  return folder;
}

fs::path copyRealisticLibrary(int documents, const fs::path& folder) {
  const fs::path library = realisticLibrary(documents);
  // The documents' files too: filing moves and renames a flow's documents,
  // and the cached library must stay as it was built for the next run.
  fs::create_directories(folder);
  fs::copy(library, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  // Its stored paths made to name the copies, its log checkpointed (the
  // first checkpoint would otherwise land in a timed step) and the whole
  // brought up to date here, so that no benchmark times a one-time update,
  // in a process of its own, so that none counts the memory it took. A new
  // program, not a fork: a fork of a process with threads running (Qt's,
  // the engine's) can hang or corrupt its heap on a lock another thread held.
  const fs::path tool = fs::read_symlink("/proc/self/exe").parent_path() / "velbro_bench_library";
  const std::string toolName = tool.string();
  const std::string target = folder.string();
  const std::string source = library.string();
  std::array<char*, 5> argv{const_cast<char*>(toolName.c_str()), const_cast<char*>("--update"),
                            const_cast<char*>(target.c_str()), const_cast<char*>(source.c_str()), nullptr};
  pid_t child = 0;
  int status = 0;
  if (::posix_spawn(&child, toolName.c_str(), nullptr, nullptr, argv.data(), environ) != 0 ||
      ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the copy of the realistic library could not be brought up to date by " + toolName);
  return folder;
}

std::vector<fs::path> writeNewDocuments(const fs::path& folder, int count, int first) {
  std::vector<std::pair<fs::path, std::string>> fixtures;
  for (const auto& item : fs::directory_iterator(fs::path(VELBRO_FIXTURES) / "e2e")) {
    const std::string name = item.path().filename().string();
    // Text PDFs only: a scan's OCR would make the burst a test of OCR.
    if (item.path().extension() != ".pdf" || name.starts_with("trust-") || name.find("scan") != std::string::npos) continue;
    const std::string bytes = readBytes(item.path());
    if (markedPdf(bytes, markOf(0))) fixtures.emplace_back(item.path(), bytes);
  }
  std::sort(fixtures.begin(), fixtures.end());
  if (fixtures.empty()) throw std::runtime_error("no fixture PDFs to mark");
  fs::create_directories(folder);
  std::vector<fs::path> files;
  for (int i = 0; i < count; ++i) {
    const auto& [fixture, bytes] = fixtures[static_cast<std::size_t>(i) % fixtures.size()];
    // Marks from 9,000,000 on: a library holds far fewer documents.
    files.push_back(folder / (std::to_string(first + i) + "-" + fixture.filename().string()));
    std::ofstream(files.back(), std::ios::binary) << *markedPdf(bytes, markOf(9'000'000 + first + i));
  }
  return files;
}

RealisticCounts realisticCounts(int documents) {
  return readCounts(realisticLibrary(documents) / "counts.txt").value_or(RealisticCounts{});
}

double residentMB() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

}  // namespace velbro::bench
