/*
 * Drives a snapshot run as a chain of single-shot timers on the GUI thread. The constructor
 * schedules applyOptions, which sets the sidebar and selection on the shared AppModel;
 * applyAfterSelect applies the view options and may confirm fields; finishOptions opens settings
 * or waits for the first-run document; then capture picks a window, may resize it, and grabs it to
 * a PNG. Each deferred step holds the model through a QPointer and stops if the model is gone.
 * Only the exit callback ends the run, and in staging mode capture returns before calling it.
 */
#include "app/shell/SnapshotHarness.h"

#include "VelbroCore/FieldSchema.h"
#include "app/model/AppModel.h"
#include "app/model/AppSettings.h"
#include "app/model/LibraryViews.h"
#include "app/shell/AppEvents.h"
#include "app/shell/QuickExtractController.h"

#include <QApplication>
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QSplitter>
#include <QTimer>

#include <cstdio>
#include <optional>

namespace velbro {
namespace {

// The fixed waits, in seconds; the only synchronisation with the model's
// start, the engine and the views.
constexpr double kBeforeOptions = 2.5;
constexpr double kBetweenSelections = 0.1;
constexpr double kBeforeConfirm = 1.0;
constexpr double kBeforeCapture = 2.0;
constexpr double kAfterResize = 0.4;
// "--first": how long its document may take to be read, and how often to look.
constexpr double kFirstDocumentWait = 30.0;
constexpr double kFirstDocumentPoll = 0.25;
constexpr int kDefaultHeight = 760;

// The exit status given to exit_ when no window was chosen or its grab came back empty. A grab
// that succeeds exits with 0 even when the file could not be written.
constexpr int kNothingToCapture = 3;

std::optional<double> number(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  bool ok = false;
  const double value = text->toDouble(&ok);
  if (!ok) return std::nullopt;
  return value;
}

std::string sizeText(const QSize& size) {
  return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// Depth-first, stopping at the first splitter on each branch, so a splitter nested inside another
// is not reported. Children that are windows of their own, such as dialogs, are skipped.
void splits(QWidget& view, std::vector<QSplitter*>& found) {
  if (auto* splitter = qobject_cast<QSplitter*>(&view)) {
    found.push_back(splitter);
    return;
  }
  for (QObject* child : view.children()) {
    if (auto* widget = qobject_cast<QWidget*>(child); widget && !widget->isWindow()) splits(*widget, found);
  }
}

}  // namespace

// "--stage" wins over "--snapshot": with it the output is /dev/null and no PNG is written. Without
// it, "--snapshot" must be followed by a path, and "--snapshot" as the last argument returns null
// just like no option. The harness is owned by parent.
SnapshotHarness* SnapshotHarness::startIfRequested(const QStringList& arguments, QuickExtractController& quick,
                                                   std::function<void(int)> exit, QObject* parent) {
  QString output;
  const bool staging = arguments.contains("--stage");
  if (staging) {
    output = "/dev/null";
  } else {
    const auto at = arguments.indexOf("--snapshot");
    if (at < 0 || at + 1 >= arguments.size()) return nullptr;
    output = arguments.at(at + 1);
  }
  return new SnapshotHarness(arguments, staging, output, quick, std::move(exit), parent);
}

SnapshotHarness::SnapshotHarness(QStringList arguments, bool staging, QString output, QuickExtractController& quick,
                                 std::function<void(int)> exit, QObject* parent)
    : QObject(parent), arguments_(std::move(arguments)), staging_(staging), output_(std::move(output)), quick_(quick),
      exit_(std::move(exit)) {
  // The first step simply waits kBeforeOptions seconds for the model to start; no signal is
  // awaited.
  after(kBeforeOptions, [this] { applyOptions(); });
}

// Takes the argument after the first occurrence of option, so later repeats are ignored. For
// example, "--width 900" gives "900".
std::optional<QString> SnapshotHarness::value(const QString& option) const {
  const auto at = arguments_.indexOf(option);
  if (at < 0 || at + 1 >= arguments_.size()) return std::nullopt;
  return arguments_.at(at + 1);
}

// Seconds are truncated to milliseconds, so 0.1 becomes 100 ms. Because the timer's context is
// this, a pending step is dropped if the harness is destroyed.
void SnapshotHarness::after(double seconds, std::function<void()> then) {
  QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, this, std::move(then));
}

void SnapshotHarness::applyOptions() {
  AppModel* model = AppModel::shared();
  // Without a shared model nothing is applied and no capture is ever scheduled, so the process
  // does not end by itself.
  if (!model) return;

  // An unknown page name leaves the sidebar unchanged. "templates" also selects the first user
  // template, or a fixed template ID when the user has none.
  if (const auto page = value("--sidebar")) {
    using Kind = SidebarItem::Kind;
    if (*page == "needs_review") model->setSidebar({Kind::needsReview});
    if (*page == "data_tables") model->setSidebar({Kind::dataTables});
    if (*page == "history") model->setSidebar({Kind::history});
    if (*page == "templates") {
      model->setSidebar({Kind::templates});
      model->setSelectedTemplateID(model->userTemplates().empty() ? std::string("anadolu-tedarik-fatura")
                                                                  : model->userTemplates().front().id);
    }
  }

  // Matches by file name only, and the first match wins. The selection is cleared and then set
  // again after kBetweenSelections, so it always changes from none to the document. The remaining
  // options run from that timer, and the early return keeps them from running twice. A name with
  // no match falls through and the rest is applied at once.
  if (const auto name = value("--select")) {
    const auto& entries = model->entries();
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&](const LibraryEntry& e) { return e.document.fileName == name->toStdString(); });
    if (it != entries.end()) {
      const auto field = value("--field");
      model->setPendingFieldSelection(field ? fieldKeyFromRaw(field->toStdString()) : std::nullopt);
      model->setSelectedDocumentID(std::nullopt);
      QPointer<AppModel> guard(model);
      after(kBetweenSelections, [this, guard, id = it->id()] {
        if (!guard) return;
        guard->setSelectedDocumentID(id);
        guard->setReviewingDocument(true);
        applyAfterSelect(*guard);
      });
      return;
    }
  }
  applyAfterSelect(*model);
}

void SnapshotHarness::applyAfterSelect(AppModel& model) {
  if (const auto text = value("--appearance")) {
    if (const auto appearance = appearanceFromRaw(text->toStdString())) model.setAppearance(*appearance);
  }
  if (has("--flow") && !model.flows().empty()) model.setSidebar(SidebarItem::flow(model.flows().front().id));
  if (has("--browse")) model.setReviewingDocument(false);
  if (has("--palette")) model.setShowCommandPalette(true);
  if (has("--package")) model.setShowingAccountantPackage(true);
  if (has("--quick")) quick_.show();
  if (has("--table")) model.setViewMode(ViewMode::data);
  if (has("--onboarding")) model.setPreviewOnboarding(true);
  // The path is made absolute and normalised before it is added, so the stored first-document path
  // is the same string. For example, "./a/../b.pdf" run from /tmp becomes "/tmp/b.pdf".
  if (const auto first = value("--first")) {
    // The first-run screen's first document, also over a library that
    // already holds documents.
    const std::filesystem::path file = std::filesystem::absolute(first->toStdString()).lexically_normal();
    model.add({file});
    model.setFirstDocumentPath(file.string());
  }
  // Compares the text with each filter's raw value; text that matches none leaves the filter
  // unchanged.
  if (const auto text = value("--filter")) {
    for (auto filter : {StatusFilter::all, StatusFilter::verified, StatusFilter::needsReview, StatusFilter::duplicates}) {
      if (text->toStdString() == rawValue(filter)) model.setStatusFilter(filter);
    }
  }
  if (has("--review")) model.reviewNext(std::nullopt);

  // Needs a selected document. Its ID is captured now, so that document is the one confirmed after
  // kBeforeConfirm even if the selection changes meanwhile. finishOptions then runs from the timer
  // instead of here.
  if (has("--confirm") && model.selectedDocumentID()) {
    QPointer<AppModel> guard(&model);
    after(kBeforeConfirm, [this, guard, id = *model.selectedDocumentID()] {
      if (!guard) return;
      confirmOpenFields(*guard, id);
      finishOptions(*guard);
    });
    return;
  }
  finishOptions(model);
}

// Each pass looks up the entry again, takes its open field and confirms that field's current value
// through correct(). The loop stops when the document is gone, no field is open, the field has no
// value, or correct() fails.
void SnapshotHarness::confirmOpenFields(AppModel& model, std::string documentID) {
  for (;;) {
    const auto& entries = model.entries();
    const auto entry = std::find_if(entries.begin(), entries.end(), [&](const LibraryEntry& e) { return e.id() == documentID; });
    if (entry == entries.end()) return;
    const std::optional<FieldKey> open = LibraryViews::openField(*entry);
    if (!open) return;
    // Copies: correct() replaces the entry these refer to.
    const CompactField field = (*entry->result)[*open];
    if (!field.value) return;
    const LibraryEntry current = *entry;
    if (!model.correct(current, field.field, field.value)) return;
  }
}

// The tab is written to the user-scope INI settings before the open request is sent, so it is
// already in place when the settings window is asked to open.
void SnapshotHarness::finishOptions(AppModel& model) {
  (void)model;
  if (const auto tab = value("--settings")) {
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Velbro", "Velbro").setValue(AppSettings::kSettingsTab, *tab);
    Q_EMIT AppEvents::instance().openSettingsRequested();
  }
  // With "--first", capture waits for that document's result instead of relying on the fixed delay
  // alone.
  if (has("--first")) return waitForFirstDocument(model, kFirstDocumentWait);
  after(kBeforeCapture, [this] { capture(); });
}

// Polls every kFirstDocumentPoll seconds and subtracts that from remaining: 30 s allows about 120
// polls before capturing anyway. Either way, capture follows after kBeforeCapture. If the model is
// destroyed mid-wait, polling stops and there is no capture.
void SnapshotHarness::waitForFirstDocument(AppModel& model, double remaining) {
  const auto first = model.firstDocument();
  if ((first && first->result) || remaining <= 0) {
    after(kBeforeCapture, [this] { capture(); });
    return;
  }
  QPointer<AppModel> guard(&model);
  after(kFirstDocumentPoll, [this, guard, remaining] {
    if (guard) waitForFirstDocument(*guard, remaining - kFirstDocumentPoll);
  });
}

// With "--settings": a visible window whose object name contains "Settings", else the active
// window. With "--quick": the Quick Extract panel, shown or not, else null. Otherwise: a visible
// window named "workspace…", falling back to the widest visible window that is neither a tool nor
// a popup. May return null.
QWidget* SnapshotHarness::chooseWindow() const {
  const auto windows = QApplication::topLevelWidgets();
  if (has("--settings")) {
    for (QWidget* w : windows) {
      if (w->isVisible() && w->objectName().contains("Settings")) return w;
    }
    return QApplication::activeWindow();
  }
  if (has("--quick")) {
    for (QWidget* w : windows) {
      if (qobject_cast<QuickExtractPanel*>(w)) return w;
    }
    return nullptr;
  }
  for (QWidget* w : windows) {
    if (w->isVisible() && w->objectName().startsWith("workspace")) return w;
  }
  QWidget* widest = nullptr;
  for (QWidget* w : windows) {
    const bool panel = w->windowType() == Qt::Tool || w->windowType() == Qt::Popup;
    if (w->isVisible() && !panel && (!widest || w->frameGeometry().width() > widest->frameGeometry().width())) widest = w;
  }
  return widest;
}

// For example, a 1200x760 frame with three splitter panes gives a "window 1200x760 contentMin …"
// line and then "split 240 | 600 | 360". contentMin is the minimum size and fitting is the size
// hint.
std::string SnapshotHarness::layoutLines(QWidget& window) {
  std::string text = "window " + sizeText(window.frameGeometry().size()) + " contentMin " +
                     sizeText(window.minimumSize()) + " fitting " + sizeText(window.sizeHint());
  std::vector<QSplitter*> found;
  splits(window, found);
  for (QSplitter* splitter : found) {
    text += "\nsplit";
    for (int i = 0; i < splitter->count(); ++i) {
      text += (i == 0 ? " " : " | ") + std::to_string(splitter->widget(i)->width());
    }
  }
  return text + "\n";
}

// A QPointer lets the delayed shot see whether the window closed during the resize wait.
void SnapshotHarness::capture() {
  QPointer<QWidget> window = chooseWindow();
  auto measureAndShoot = [this, window] {
    // Layout lines are written even when staging, and before any grab.
    if (window && has("--layout")) {
      const std::string lines = layoutLines(*window);
      std::fwrite(lines.data(), 1, lines.size(), stderr);
      std::fflush(stderr);
    }
    if (staging_) return;
    QWidget* target = window;
    // With "--package", the last visible dialog parented to the chosen window is grabbed instead
    // of the window.
    if (target && has("--package")) {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QDialog*>(w) && w->isVisible() && w->parentWidget() == window) target = w;
      }
    }
    if (!target) return exit_(kNothingToCapture);
    const QPixmap image = target->grab();
    if (image.isNull()) return exit_(kNothingToCapture);
    image.save(output_, "PNG");  // a failed write is not an error of the capture
    exit_(0);
  };
  // Resizes only when the width is a number and a window was chosen; the height defaults to 760,
  // and both are truncated. The shot then waits kAfterResize for the layout to settle; otherwise
  // it is taken at once.
  if (const auto width = number(value("--width")); width && window) {
    const int height = static_cast<int>(number(value("--height")).value_or(kDefaultHeight));
    window->resize(static_cast<int>(*width), height);
    after(kAfterResize, measureAndShoot);
    return;
  }
  measureAndShoot();
}

}  // namespace velbro
