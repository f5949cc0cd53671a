/*
 * Drives AccountantPackageSheet on a WorkspaceFixture: the texts it derives for a month from the
 * library, accessible names, its layout with many totals, the month it starts on, saving a ZIP,
 * mailing a package, refusing unsafe addresses, failed builds and writes, closing during a build,
 * and being shown from the workspace. Documents are written to the model's store and take effect
 * only after model->reload(). open() fixes the sheet's idea of today and routes every build
 * through a counter that can swap in a test's own build. Fakes from the fixture stand in for the
 * save dialog, the mail client and the file manager, and work that finishes later is awaited with
 * test::waitFor.
 */
#include "app/pages/AccountantPackageSheet.h"

#include "AutomationEngine/FileOperations.h"
#include "app/model/AppSettings.h"
#include "app/workspace/WorkspaceWindow.h"

#include "support/WorkspaceFixture.h"

#include <QAccessible>
#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>

namespace velbro {
namespace {

using Day = AccountantPackage::Day;
using Period = AccountantPackage::Period;

// One field of a fixture document: its status and value.
struct Value {
  // The status the field is given after the default verified values are set.
  FieldStatus status;
  std::string text;
};

class AccountantPackageSheetTest : public test::WorkspaceFixture {
 protected:
  // Kept at a path under root, so a test can open a second AppSettings there to see what the sheet
  // stored.
  std::unique_ptr<AppSettings> settings;
  // open() reads this through a lambda on each call, so changing it before opening a sheet changes
  // the month the sheet starts on.
  Day today{2025, 3, 20};
  // Counts every build the sheet asks for, whether it goes to the test's build or to the default
  // one.
  int builds = 0;
  // When empty, defaultBuild makes the package.
  AccountantPackageSheet::Build build;

  void SetUp() override {
    WorkspaceFixture::SetUp();
    settings = std::make_unique<AppSettings>(root.filePath("Velbro.conf"));
  }

  // A processed document: vendor, number, date, total and currency verified
  // unless `fields` says otherwise.
  std::string document(const std::string& name, const std::string& date, const std::string& total,
                       const std::string& currency, std::map<FieldKey, Value> fields = {}) {
    VelbroStore& store = *model->store();
    // The document is added to the store first, so the result below is saved under the store's own
    // id and path.
    const StoredDocument doc = store.addDocument(file(name).string(), "manual");
    test::EntryBuilder b(doc.id, doc.path);
    // Each name gets its own content hash, so no fixture document counts as a copy of another.
    b.processed("hash-" + name);
    b.field(FieldKey::vendorName, FieldStatus::verified, "ACME");
    // The number is "N-" followed by the first letter of the file name.
    b.field(FieldKey::documentNumber, FieldStatus::verified, "N-" + name.substr(0, 1));
    b.field(FieldKey::issueDate, FieldStatus::verified, date);
    b.field(FieldKey::totalAmount, FieldStatus::verified, total);
    b.field(FieldKey::currency, FieldStatus::verified, currency);
    // Applied after the defaults, so an entry here overrides a verified field with its own status
    // and value.
    for (const auto& [key, value] : fields) b.field(key, value.status, value.text);
    store.saveResult(*b.entry.result, doc.id, "rules");
    return doc.id;
  }

  // Three documents of March 2025, one under review and without a trusted
  // total, and one whose date is only under review.
  void marchLibrary() {
    // The model is started before any document is added, since document() writes through its
    // store.
    start();
    // Of these, a, b and c count for March: three documents. The total of b is only under review,
    // so b is listed but left out of the EUR total. The date of d is under review, so d is in no
    // month. e belongs to February.
    document("a.pdf", "2025-03-05", "1234.50", "EUR", {{FieldKey::taxAmount, {FieldStatus::verified, "197.10"}}});
    document("b.pdf", "2025-03-10", "50.50", "EUR", {{FieldKey::totalAmount, {FieldStatus::needsReview, "50.50"}}});
    document("c.pdf", "2025-03-12", "10.00", "USD");
    document("d.pdf", "2025-03-14", "5.00", "EUR", {{FieldKey::issueDate, {FieldStatus::needsReview, "2025-03-14"}}});
    document("e.pdf", "2025-02-01", "7.00", "EUR");
    // The sheet reads only what the model has loaded, so the documents written above show after
    // this.
    model->reload();
  }

  AccountantPackageSheet* open() {
    AccountantPackageSheet::Options options{.platform = fakes.platform(), .today = [this] { return today; }};
    // Every build passes through here, so builds counts it even when the default build runs.
    options.build = [this](const auto& selection, const Period& period, const CSVFormat& csv, const std::string& tax) {
      ++builds;
      return build ? build(selection, period, csv, tax) : AccountantPackageSheet::defaultBuild(selection, period, csv, tax);
    };
    auto* sheet = new AccountantPackageSheet(*model, *settings, std::move(options));
    // A closed sheet deletes itself, so tests hold it in a QPointer and wait for it to become
    // null.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->show();
    return sheet;
  }

  static QString text(QWidget* sheet, const char* name) {
    auto* label = sheet->findChild<QLabel*>(name);
    // A missing label, or one hidden within the sheet, reads as an empty string, so a hidden note
    // compares equal to "".
    return label && label->isVisibleTo(sheet) ? label->text() : QString();
  }
  static QStringList texts(QWidget* sheet, const char* name) {
    // All labels with the name, hidden or not, in the order findChildren returns them.
    QStringList out;
    for (QLabel* label : sheet->findChildren<QLabel*>(name)) out << label->text();
    return out;
  }
  static QPushButton* button(QWidget* sheet, const char* name) { return sheet->findChild<QPushButton*>(name); }

  std::filesystem::path packagesFolder() const {
    // The folder under root that the mail tests expect packages in, with the Velbro/Packages part
    // below XDG_CACHE_HOME.
    return std::filesystem::path(root.filePath("XDG_CACHE_HOME").toStdString()) / "Velbro" / "Packages";
  }
};

TEST_F(AccountantPackageSheetTest, DerivedTextsOfAMonthFollowTheLibrary) {
  marchLibrary();
  QPointer<AccountantPackageSheet> sheet = open();
  EXPECT_EQ(sheet->period(), (Period{2025, 3}));
  EXPECT_EQ(sheet->findChild<QComboBox*>("month")->currentText(), "March 2025");
  EXPECT_EQ(text(sheet, "documentCount"), "3 documents");
  EXPECT_EQ(texts(sheet, "totalCurrency"), (QStringList{"EUR", "USD"}));
  // Only a counts for EUR, since b is unconfirmed and d undated, so EUR shows 1,234.50. The single
  // USD document shows 10.00.
  EXPECT_EQ(texts(sheet, "total"), (QStringList{"1,234.50", "10.00"}));
  // Only a has a tax amount. USD has none and shows 0.00.
  EXPECT_EQ(texts(sheet, "totalTax"), (QStringList{"Sales tax 197.10", "Sales tax 0.00"}));
  EXPECT_EQ(text(sheet, "unconfirmedNote"), "1 without a confirmed amount or currency are listed but not totaled.");
  EXPECT_EQ(text(sheet, "reviewNote"), "1 still needs review. It is included with its status.");
  EXPECT_EQ(text(sheet, "undatedNote"), "1 document without a confirmed date is not in any month yet.");
  EXPECT_TRUE(button(sheet, "saveZip")->isEnabled());
  EXPECT_TRUE(button(sheet, "createEmail")->isDefault());

  // A second document under review and a second undated one, read while the sheet is open.
  document("f.pdf", "2025-03-01", "1.00", "EUR", {{FieldKey::vendorName, {FieldStatus::needsReview, "ACME"}}});
  document("g.pdf", "", "1.00", "EUR", {{FieldKey::issueDate, {FieldStatus::missing, ""}}});
  model->reload();
  EXPECT_EQ(text(sheet, "documentCount"), "4 documents");
  EXPECT_EQ(text(sheet, "reviewNote"), "2 still need review. They are included with their status.");
  EXPECT_EQ(text(sheet, "undatedNote"), "2 documents without a confirmed date are not in any month yet.");

  // The second entry of the month list is the month before March, which holds only e.
  sheet->findChild<QComboBox*>("month")->activated(1);
  EXPECT_EQ(sheet->period(), (Period{2025, 2}));
  EXPECT_EQ(text(sheet, "documentCount"), "1 document");
  EXPECT_EQ(text(sheet, "unconfirmedNote"), "");
  EXPECT_EQ(text(sheet, "reviewNote"), "");

  // The third entry holds no document, so both actions are disabled. The undated note does not
  // depend on the month and still shows.
  sheet->findChild<QComboBox*>("month")->activated(2);
  EXPECT_EQ(text(sheet, "emptyMonth"), "No documents with a confirmed date in January 2025.");
  EXPECT_EQ(text(sheet, "documentCount"), "");
  EXPECT_FALSE(button(sheet, "saveZip")->isEnabled());
  EXPECT_FALSE(button(sheet, "createEmail")->isEnabled());
  EXPECT_EQ(text(sheet, "undatedNote"), "2 documents without a confirmed date are not in any month yet.");
  sheet->close();
}

// A screen reader names the month picker by its label, not by the month it
// shows, and the e-mail field by its placeholder.
TEST_F(AccountantPackageSheetTest, MonthAndEmailAreNamedForAssistiveTechnology) {
  marchLibrary();
  QPointer<AccountantPackageSheet> sheet = open();
  QAccessibleInterface* month = QAccessible::queryAccessibleInterface(sheet->findChild<QComboBox*>("month"));
  // The accessible name comes from the picker's label, while its value is the month it shows.
  EXPECT_EQ(month->text(QAccessible::Name), "Month");
  EXPECT_EQ(month->text(QAccessible::Value), "March 2025");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet->findChild<QLineEdit*>("email"))->text(QAccessible::Name),
            "Accountant’s email (optional)");
  sheet->close();
}

// Totals in many currencies make a month taller than the screen (a short
// one, or 1366×768 at scale 1.5, holds five or six): the
// sheet stays on the screen with its buttons, and every total can be
// scrolled into view, also by the keys.
TEST_F(AccountantPackageSheetTest, ManyCurrenciesScrollWithinASheetThatFitsTheScreen) {
  start();
  // Forty currencies, one document each on the same day, give forty totals in one month.
  const char* currencies[] = {"EUR", "USD", "GBP", "CHF", "JPY", "SEK", "NOK", "DKK", "PLN", "CZK",
                              "HUF", "CAD", "AUD", "NZD", "SGD", "HKD", "MXN", "BRL", "ZAR", "INR",
                              "TRY", "RON", "BGN", "ISK", "ILS", "KRW", "CNY", "THB", "MYR", "PHP",
                              "IDR", "CLP", "COP", "PEN", "ARS", "EGP", "MAD", "KES", "NGN", "AED"};
  for (const char* currency : currencies) document(std::string(currency) + ".pdf", "2025-03-05", "10.00", currency);
  model->reload();
  QPointer<AccountantPackageSheet> sheet = open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
  ASSERT_EQ(texts(sheet, "totalCurrency").size(), std::size(currencies));

  const QRect screen = sheet->screen()->availableGeometry();
  // The sheet leaves at least 40 pixels of the screen's available height free.
  EXPECT_LE(sheet->height() + 40, screen.height());
  for (const char* name : {"createEmail", "saveZip", "cancel"}) {
    QPushButton* b = button(sheet, name);
    // Each button lies wholly inside the sheet, so none is pushed off it by the long list.
    EXPECT_TRUE(sheet->rect().contains(QRect(b->mapTo(sheet, QPoint()), b->size()))) << name;
  }
  auto* scroll = sheet->findChild<QScrollArea*>("monthScroll");
  ASSERT_TRUE(scroll);
  // Taking strong focus lets the list of totals be scrolled by keys as well as by the mouse.
  EXPECT_EQ(scroll->focusPolicy(), Qt::StrongFocus);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(scroll)->text(QAccessible::Name), "March 2025");
  for (QLabel* total : sheet->findChildren<QLabel*>("total")) {
    // Each total, once scrolled to, must lie wholly inside the viewport.
    scroll->ensureWidgetVisible(total, 0, 0);
    const QRect shown(total->mapTo(scroll->viewport(), QPoint()), total->size());
    EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << total->text().toStdString();
  }
  sheet->close();
}

TEST_F(AccountantPackageSheetTest, StartsOnTheLikelyMonthThenOffersTheMonthWithDocuments) {
  start();
  // Up to the 15th the likely month is the one before; from the 16th on, it is the current month.
  // On the first day of January that means December of the year before.
  const std::tuple<Day, Period> likely[] = {
      {{2025, 3, 15}, {2025, 2}},
      {{2025, 3, 16}, {2025, 3}},
      {{2025, 1, 1}, {2024, 12}},
  };
  for (const auto& [day, period] : likely) {
    today = day;
    AccountantPackageSheet sheet(*model, *settings, {.platform = fakes.platform(), .today = [this] { return today; }});
    EXPECT_EQ(sheet.period(), period) << day.year << "-" << day.month << "-" << day.day;
  }

  // Thirteen months, newest first, from the current month back to the same month a year earlier.
  const auto months = AccountantPackageSheet::months({2025, 3, 20});
  ASSERT_EQ(months.size(), 13u);
  EXPECT_EQ(months.front(), (Period{2025, 3}));
  EXPECT_EQ(months.back(), (Period{2024, 3}));

  // On screen it moves to the latest earlier month with documents, even one
  // older than the picker's list, which then names it without an entry.
  document("old.pdf", "2023-05-09", "3.00", "EUR");
  model->reload();
  today = {2025, 3, 20};
  QPointer<AccountantPackageSheet> sheet = open();
  EXPECT_EQ(sheet->period(), (Period{2023, 5}));
  auto* picker = sheet->findChild<QComboBox*>("month");
  // No list entry is selected; the placeholder names the month shown.
  EXPECT_EQ(picker->currentIndex(), -1);
  EXPECT_EQ(picker->placeholderText(), "May 2023");
  // Its value is the month shown, and its list opens at the nearest entry.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(picker)->text(QAccessible::Value), "May 2023");
  picker->showPopup();
  // Opening the list highlights its last entry, the oldest month and the one nearest the month
  // shown.
  EXPECT_EQ(picker->view()->currentIndex().row(), picker->count() - 1);
  picker->hidePopup();
  // Drawn as the picker's text, not greyed as if disabled.
  EXPECT_EQ(picker->palette().color(QPalette::PlaceholderText), picker->palette().color(QPalette::ButtonText));
  EXPECT_EQ(text(sheet, "documentCount"), "1 document");
  sheet->close();
}

TEST_F(AccountantPackageSheetTest, SaveWritesTheZipLogsItReportsAndCloses) {
  marchLibrary();
  QPointer<AccountantPackageSheet> sheet = open();
  // Saving first asks for a target through the save dialog; no package is built until the dialog
  // finishes.
  button(sheet, "saveZip")->click();
  ASSERT_EQ(fakes.dialogs->saved.size(), 1u);
  EXPECT_EQ(fakes.dialogs->saved[0].proposedName, "Velbro 2025-03.zip");
  EXPECT_EQ(fakes.dialogs->saved[0].nameFilter, "ZIP archive (*.zip)");
  fakes.dialogs->finishSave(std::nullopt);  // cancelled: no build, no message
  EXPECT_EQ(builds, 0);
  EXPECT_FALSE(model->lastMessage());

  button(sheet, "saveZip")->click();
  const std::filesystem::path target = root.filePath("out/March.zip").toStdString();
  std::filesystem::create_directories(target.parent_path());
  fakes.dialogs->finishSave(target);
  // The save finishes later, so the test waits for the model's message.
  ASSERT_TRUE(test::waitFor([&] { return model->lastMessage().has_value(); }));
  EXPECT_EQ(model->lastMessage(), "Saved March.zip with 3 documents.");
  std::ifstream in(target, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // A ZIP archive begins with the signature "PK", and the summary file sits inside a folder named
  // after the package.
  EXPECT_TRUE(bytes.starts_with("PK"));
  EXPECT_NE(bytes.find("Velbro 2025-03/Summary.txt"), std::string::npos);
  // Each save is logged in the export history with its target path, the zip format and the number
  // of documents.
  const auto history = model->store()->exportHistory(10);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].path, target.string());
  EXPECT_EQ(history[0].format, "zip");
  EXPECT_EQ(history[0].recordCount, 3);
  // After a successful save the sheet closes itself.
  EXPECT_TRUE(test::waitFor([&] { return sheet.isNull(); }));

  // A month of one document says so.
  model->setLastMessage(std::nullopt);
  QPointer<AccountantPackageSheet> february = open();
  // The month before holds one document, so the message uses the singular.
  february->findChild<QComboBox*>("month")->activated(1);
  button(february, "saveZip")->click();
  fakes.dialogs->finishSave(root.filePath("out/February.zip").toStdString());
  ASSERT_TRUE(test::waitFor([&] { return model->lastMessage().has_value(); }));
  EXPECT_EQ(model->lastMessage(), "Saved February.zip with 1 document.");
}

TEST_F(AccountantPackageSheetTest, MailAttachesThePackageOrShowsItWithoutAMailClient) {
  marchLibrary();
  QPointer<AccountantPackageSheet> sheet = open();
  // Spaces and tabs around the address are trimmed before it is stored and used as the recipient.
  sheet->findChild<QLineEdit*>("email")->setText(" \taccountant@example.com \t");
  button(sheet, "createEmail")->click();
  ASSERT_TRUE(test::waitFor([&] { return model->lastMessage().has_value(); }));
  EXPECT_EQ(model->lastMessage(), "Package for March 2025 is attached to a new email.");
  EXPECT_EQ(AppSettings(root.filePath("Velbro.conf")).accountantEmail(), "accountant@example.com");
  ASSERT_EQ(fakes.mail->composed.size(), 1u);
  const ui::MailDraft& draft = fakes.mail->composed[0];
  EXPECT_EQ(draft.recipient, "accountant@example.com");
  EXPECT_EQ(draft.subject, "Documents March 2025");
  EXPECT_TRUE(draft.body.startsWith("Documents for 2025-03: 3\n"));
  // The package for mail is written to the packages folder under the proposed name, with an
  // absolute path.
  EXPECT_EQ(draft.attachment, packagesFolder() / "Velbro 2025-03.zip");
  EXPECT_TRUE(draft.attachment.is_absolute());
  EXPECT_TRUE(std::filesystem::exists(draft.attachment));
  // The packages folder is readable, writable and searchable by its owner only.
  EXPECT_EQ(std::filesystem::status(packagesFolder()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  EXPECT_EQ(model->store()->exportHistory(10).size(), 1u);
  EXPECT_TRUE(test::waitFor([&] { return sheet.isNull(); }));

  // Without a mail client: the same file is written again and shown in the file manager.
  model->setLastMessage(std::nullopt);
  // The fake mail client still records the draft, so composed grows to two below.
  fakes.mail->available = false;
  sheet = open();
  EXPECT_EQ(sheet->findChild<QLineEdit*>("email")->text(), "accountant@example.com");
  // Text of spaces only is stored empty and gives a draft with no recipient.
  sheet->findChild<QLineEdit*>("email")->setText("   ");
  button(sheet, "createEmail")->click();
  ASSERT_TRUE(test::waitFor([&] { return model->lastMessage().has_value(); }));
  EXPECT_EQ(model->lastMessage(), "No mail account is set up; the package is shown in Files.");
  ASSERT_EQ(fakes.mail->composed.size(), 2u);
  EXPECT_EQ(fakes.mail->composed[1].recipient, "");  // spaces only: stored empty, no recipient
  EXPECT_EQ(AppSettings(root.filePath("Velbro.conf")).accountantEmail(), "");
  // The same name is written again, so the folder still holds a single package, while the history
  // gains a second entry.
  EXPECT_EQ(fakes.desktop->revealed, std::vector<std::filesystem::path>{packagesFolder() / "Velbro 2025-03.zip"});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(packagesFolder()), {}), 1);
  EXPECT_EQ(model->store()->exportHistory(10).size(), 2u);
  EXPECT_TRUE(test::waitFor([&] { return sheet.isNull(); }));
}

TEST_F(AccountantPackageSheetTest, AnAddressACommandLineCouldMisreadIsRefusedBeforeBuilding) {
  const std::pair<const char*, bool> addresses[] = {
      {"accountant@example.com", true},
      {"a.b+march_2025-x@mail.example.co.uk", true},
      {"-oProxyCommand=x@example.com", false},  // an option of the mail client
      {"--attach=/home/u/.ssh/id_rsa@example.com", false},
      {"a@example.com?attach=/etc/passwd", false},  // more fields of a mailto link
      {"a@example.com&body=x", false},
      {"o'brien@example.com", false},  // a quote ends the mail client's compose field
      {"a@example.com,b@example.com", false},
      {"a b@example.com", false},
      {"a@example.com\n", false},
      {"mailto:a@example.com", false},
      {"a%40b@example.com", false},
      {"a@@example.com", false},
      {"@example.com", false},
      {"a@example", false},
      {"a@-example.com", false},
      {"a..b@example.com", false},
      {".a@example.com", false},
      {"ä@example.com", false},
  };
  // isMailAddress accepts only the two ordinary addresses. Leading dashes, mailto fields, quotes,
  // lists, spaces, newlines, percent signs, doubled or leading dots, domains without a dot and
  // non-ASCII letters are all refused.
  for (const auto& [address, valid] : addresses) EXPECT_EQ(ui::isMailAddress(address), valid) << address;

  marchLibrary();
  QPointer<AccountantPackageSheet> sheet = open();
  sheet->findChild<QLineEdit*>("email")->setText("-oProxyCommand=x@example.com");
  button(sheet, "createEmail")->click();
  // The refusal comes before any build, draft or message.
  EXPECT_EQ(sheet->problem(), "Enter a valid email address, or leave the field empty.");
  EXPECT_EQ(text(sheet, "problem"), "Enter a valid email address, or leave the field empty.");
  EXPECT_EQ(builds, 0);
  EXPECT_TRUE(fakes.mail->composed.empty());
  // The refused text is still stored as typed.
  EXPECT_EQ(AppSettings(root.filePath("Velbro.conf")).accountantEmail(), "-oProxyCommand=x@example.com");
  sheet->close();
}

TEST_F(AccountantPackageSheetTest, AFailedBuildOrWriteLeavesTheSheetOpenWithItsProblem) {
  marchLibrary();
  // The test's build throws, so the save fails inside the build itself.
  build = [](const auto&, const Period&, const CSVFormat&, const std::string&) -> AccountantPackage::Output {
    throw std::runtime_error("disk on fire");
  };
  QPointer<AccountantPackageSheet> sheet = open();
  button(sheet, "saveZip")->click();
  fakes.dialogs->finishSave(std::filesystem::path(root.filePath("x.zip").toStdString()));
  ASSERT_TRUE(test::waitFor([&] { return sheet->problem().has_value(); }));
  EXPECT_EQ(text(sheet, "problem"), "The package could not be saved: disk on fire");
  // After a failure the sheet is no longer working and lets the user save again.
  EXPECT_FALSE(sheet->working());
  EXPECT_TRUE(button(sheet, "saveZip")->isEnabled());
  EXPECT_FALSE(std::filesystem::exists(root.filePath("x.zip").toStdString()));

  // A full disk: the package saved before stays whole, nothing is left
  // beside it, and the system says why.
  build = nullptr;
  std::ofstream(root.filePath("x.zip").toStdString()) << "the package saved before";
  // Only the write of the temporary file fails, with ENOSPC; every other step is given 0.
  FileOperations::setFaultHook([](FileOperations::Step step) {
    return step == FileOperations::Step::writeTemporary ? ENOSPC : 0;
  });
  button(sheet, "saveZip")->click();
  fakes.dialogs->finishSave(std::filesystem::path(root.filePath("x.zip").toStdString()));
  // The wait ends only once work is over and the previous problem text has been replaced.
  ASSERT_TRUE(test::waitFor([&] { return !sheet->working() && text(sheet, "problem") != "The package could not be saved: disk on fire"; }));
  // The hook is cleared straight after the wait, so no later step or test sees the fault.
  FileOperations::setFaultHook({});
  EXPECT_EQ(text(sheet, "problem"), QString("The package could not be saved: ") + std::strerror(ENOSPC));
  std::ifstream saved(root.filePath("x.zip").toStdString());
  // The file saved before is left as it was.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "the package saved before");
  for (const auto& item : std::filesystem::directory_iterator(root.path().toStdString())) {
    // No temporary file named after the target is left in the folder.
    EXPECT_FALSE(item.path().filename().string().starts_with(".x.zip")) << item.path();
  }

  // The cache folder cannot be made: a file holds its name.
  std::ofstream(root.filePath("XDG_CACHE_HOME/Velbro").toStdString()) << "in the way";
  button(sheet, "createEmail")->click();
  // The mail path reports "created" rather than "saved", keeps the sheet open, and leaves no
  // draft, history entry or message.
  ASSERT_TRUE(test::waitFor([&] { return text(sheet, "problem").startsWith("The package could not be created: "); }));
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(fakes.mail->composed.empty());
  EXPECT_TRUE(model->store()->exportHistory(10).empty());
  EXPECT_FALSE(model->lastMessage());
  sheet->close();
}

TEST_F(AccountantPackageSheetTest, ClosingTheSheetDuringABuildStillWritesLogsAndReports) {
  marchLibrary();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Each build blocks until the test releases the shared future.
  build = [released](const auto& selection, const Period& period, const CSVFormat& csv, const std::string& tax) {
    released.wait();
    return AccountantPackageSheet::defaultBuild(selection, period, csv, tax);
  };
  QPointer<AccountantPackageSheet> sheet = open();
  button(sheet, "saveZip")->click();
  const std::filesystem::path target = root.filePath("late.zip").toStdString();
  fakes.dialogs->finishSave(target);
  // While the build runs, both actions are disabled and only cancel can be pressed.
  EXPECT_TRUE(sheet->working());
  EXPECT_FALSE(button(sheet, "saveZip")->isEnabled());
  EXPECT_FALSE(button(sheet, "createEmail")->isEnabled());
  EXPECT_TRUE(button(sheet, "cancel")->isEnabled());
  // Cancel closes and deletes the sheet while its build is still blocked.
  button(sheet, "cancel")->click();
  ASSERT_TRUE(test::waitFor([&] { return sheet.isNull(); }));

  // Once released, the build still writes the file, logs it and reports, even though its sheet is
  // gone.
  release.set_value();
  ASSERT_TRUE(test::waitFor([&] { return model->lastMessage().has_value(); }));
  EXPECT_EQ(model->lastMessage(), "Saved late.zip with 3 documents.");
  EXPECT_TRUE(std::filesystem::exists(target));
  EXPECT_EQ(model->store()->exportHistory(10).size(), 1u);
}

TEST_F(AccountantPackageSheetTest, TheWorkspacePresentsTheSheetAndReviewFirstOpensTheQueue) {
  marchLibrary();
  WorkspaceWindow window(*model, {.platform = fakes.platform(), .settingsFile = root.filePath("Velbro.conf")});
  window.show();
  // Setting the model's flag makes the workspace present the sheet as a modal dialog, found by its
  // object name.
  model->setShowingAccountantPackage(true);
  auto* sheet = window.findChild<QDialog*>(AccountantPackageSheet::kObjectName);
  ASSERT_TRUE(sheet);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_TRUE(sheet->isModal());
  QPointer<QDialog> guard(sheet);
  // Review first clears the flag, starts reviewing a document and closes the sheet.
  button(sheet, "reviewFirst")->click();
  EXPECT_FALSE(model->showingAccountantPackage());
  EXPECT_TRUE(model->reviewingDocument());
  EXPECT_TRUE(test::waitFor([&] { return guard.isNull(); }));
}

}  // namespace
}  // namespace velbro
