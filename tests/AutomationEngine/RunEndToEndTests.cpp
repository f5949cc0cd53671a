// Whole documents through a running engine: our fixtures dropped into a
// watched flow folder with a naming pattern and a workbook delivery file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "AutomationEngine/AutomationEngine.h"
#include "EngineTestSupport.h"
#include "ExportEngine/ExportTestSupport.h"

namespace velbro::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = FlowExecution::Outcome;

// Reads the whole file in binary mode, so delivered copies can be compared byte for byte with the
// fixtures.
std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

// Five fixtures of different kinds go through one watched flow. Each must get an outcome, be
// renamed under the flow's pattern and appear in one XLSX delivery.
TEST(EndToEnd, FixturesDroppedIntoAWatchedFolderAreExtractedFiledAndDelivered) {
  TempFolder temp;
  VelbroStore store(temp.library());
  const fs::path inbox = temp.path() / "inbox";
  fs::create_directories(inbox);
  Flow flow("Inbox", inbox.string(), "rules");
  // Each placeholder is filled from the extracted fields, and the source extension is kept. For
  // example, acme-invoice.pdf becomes 2025/Acme Supply Co/2025-03-04_Acme Supply Co_INV-1042.pdf.
  // The scan that needs review keeps its own name.
  flow.fileNamePattern = "{year}/{vendor}/{date}_{vendor}_{number}";
  flow.exportPath = (temp.path() / "delivery.xlsx").string();
  flow.exportFormat = "xlsx";
  store.saveFlow(flow);

  AutomationEngine::Settings settings;
  // A short stability interval lets the engine take a file soon after it lands.
  settings.stabilityInterval = std::chrono::milliseconds(100);
  AutomationEngine engine(store, settings);
  EventLog events;
  engine.addListener(events.listener());
  engine.start().get();

  const fs::path fixtures = fs::path(VELBRO_FIXTURES) / "e2e";
  const std::vector<std::string> names = {"acme-invoice.pdf", "english-invoice-scan.pdf", "email-pdf.eml",
                                          "ubl-invoice.xml", "cii-invoice.xml"};
  for (const std::string& name : names) {
    // Written under a hidden name and renamed in, as a finished download lands.
    fs::copy_file(fixtures / name, inbox / ("." + name + ".part"));
    fs::rename(inbox / ("." + name + ".part"), inbox / name);
  }
  // Waits for one finished job per file, allowing up to 120 s for all five.
  ASSERT_TRUE(events.waitForFinished(names.size(), std::chrono::seconds(120)));
  engine.shutdown();

  struct Expected {
    std::string name;
    Outcome outcome;
    std::string path;  // relative to the inbox
  };
  const std::vector<Expected> expected = {
      {"acme-invoice.pdf", Outcome::verified, "2025/Acme Supply Co/2025-03-04_Acme Supply Co_INV-1042.pdf"},
      {"english-invoice-scan.pdf", Outcome::needsReview, "english-invoice-scan.pdf"},
      {"email-pdf.eml", Outcome::verified, "2025/Bluefin Software/2025-03-01_Bluefin Software_BF-20931.eml"},
      {"ubl-invoice.xml", Outcome::verified,
       "2024/Lindenhof Papierwaren GmbH/2024-03-05_Lindenhof Papierwaren GmbH_VB-2024-0042.xml"},
      {"cii-invoice.xml", Outcome::verified, "2024/Werkstatt Brandner KG/2024-03-05_Werkstatt Brandner KG_RE-7781.xml"},
  };
  auto entries = store.entries();
  // Each fixture yields exactly one library entry and one execution row.
  ASSERT_EQ(entries.size(), names.size());
  auto rows = store.executions(100);
  ASSERT_EQ(rows.size(), names.size());
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.name);
    // Rows are matched by file name because their order is not fixed.
    auto row = std::find_if(rows.begin(), rows.end(), [&](const FlowExecution& r) { return r.fileName == e.name; });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->outcome, e.outcome) << row->detail.value_or("");
    EXPECT_EQ(row->flowID, flow.id);
    auto entry = store.entry(*row->documentID);
    ASSERT_TRUE(entry);
    // The document now lives at its filed path and points there, and its bytes are the fixture's
    // unchanged.
    EXPECT_EQ(entry->document.path, (inbox / e.path).string());
    EXPECT_EQ(readAll(inbox / e.path), readAll(fixtures / e.name));
    EXPECT_EQ(entry->document.source, flow.id);
  }

  // The delivery holds every document, newest first, read by openpyxl.
  auto [status, out] = exporttest::runPython(R"(
import sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1])["Velbro"]
rows = list(sheet.iter_rows(values_only=True))
print(rows[0][0], rows[0][13], len(rows) - 1)
for row in sorted(rows[1:], key=lambda r: r[0]):
    print(row[0], row[13], row[14], sep="|")
)",
                                             readAll(*flow.exportPath), "delivery.xlsx");
  // The script prints the header cells of columns 0 and 13 and the data row count. It then prints
  // file, total and status for each row, sorted by file name so the output is stable.
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(out,
            "file total_amount 5\n"
            "2024-03-05_Lindenhof Papierwaren GmbH_VB-2024-0042.xml|119.0|verified\n"
            "2024-03-05_Werkstatt Brandner KG_RE-7781.xml|285.6|verified\n"
            "2025-03-01_Bluefin Software_BF-20931.eml|661.5|verified\n"
            "2025-03-04_Acme Supply Co_INV-1042.pdf|1296.0|verified\n"
            "english-invoice-scan.pdf|2880.0|verified\n");
  // Deliveries of the burst are coalesced; the last one holds every document.
  const auto history = store.exportHistory(100);
  // History is newest first, with at most one delivery per file. The newest delivery counts all
  // five records.
  ASSERT_FALSE(history.empty());
  EXPECT_LE(history.size(), names.size());
  EXPECT_EQ(history[0].recordCount, static_cast<std::int64_t>(names.size()));
}

}  // namespace
}  // namespace velbro::testing
