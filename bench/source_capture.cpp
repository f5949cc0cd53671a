// Developers' tool: PNG captures of the PDF source view and the source
// preview card, offscreen, for reviewing highlights by eye.
//
//   source_capture OUTPUT_FOLDER
//
// Extracts the committed invoice fixtures (rules mode, in this process) and
// writes total.png and iban.png (the text invoice with the field's evidence
// highlighted and scrolled into view), scan-total.png (the scanned invoice's
// OCR rectangle), flash.png (a click's flash on the IBAN), selection.png (a
// drag selection with its context menu, a stand-in selection item added
// through the menu hook), and card-verified.png, card-needs-review.png,
// card-corrected.png, card-missing.png and card-text.png. Exits 1 when the
// folder cannot be made.
#include "WorkspaceBenchSupport.h"
#include "ExtractionEngine/ExtractionPipeline.h"
#include "VelbroCore/Text.h"
#include "app/ui/Icons.h"
#include "app/source/PdfSourceView.h"
#include "app/source/PreviewCard.h"
#include "support/Fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <filesystem>
#include <iostream>

namespace {

using namespace velbro;
namespace fs = std::filesystem;
using bench::spin;

// Keeps the file, its extracted result and the loader's text sections together, so a view is given
// the text the evidence locations refer to.
struct Extracted {
  fs::path file;
  DocumentResult result;
  std::vector<TextSection> sections;
};

// Runs the rules pipeline in this process, then loads the file again through the pipeline's loader
// to obtain its text sections.
Extracted extract(const std::string& fixture) {
  const fs::path file = fixtures::path(fixture);
  ExtractionPipeline pipeline;
  DocumentResult result = pipeline.process(file, fixture);
  return Extracted{file, std::move(result), pipeline.loader.load(file)->text().sections};
}

// Waits up to 10 s for the view to report it has loaded, and returns the view either way.
std::unique_ptr<PdfSourceView> viewer(const Extracted& doc) {
  auto view = std::make_unique<PdfSourceView>();
  view->resize(560, 620);
  view->setDocument(doc.file, doc.sections);
  view->show();
  QElapsedTimer timer;
  timer.start();
  while (!view->loaded() && timer.elapsed() < 10'000) spin(20);
  return view;
}

void save(QWidget& widget, const fs::path& file) {
  spin(400);  // renders arrive from the worker
  widget.grab().save(QString::fromStdString(file.string()));
  std::cout << file.string() << "\n";
}

// The event's button is always LeftButton. `buttons` gives the held state: LeftButton on press and
// move, NoButton on release.
void mouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(target, &event);
}

// Only the path, file name and result are filled in. Every other entry member keeps its default.
FullLibraryEntry entryOf(const Extracted& doc) {
  FullLibraryEntry entry;
  entry.document.path = doc.file.string();
  entry.document.fileName = doc.file.filename().string();
  entry.result = doc.result;
  return entry;
}

}  // namespace

int main(int argc, char** argv) {
  // The platform is forced before QApplication is built, and the application exists before the
  // argument check, so even a usage error creates it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::installIconTheme();
  if (argc < 2) {
    std::cerr << "usage: source_capture OUTPUT_FOLDER\n";
    return 1;
  }
  // Kept as given rather than made absolute. Arguments after the first are ignored.
  const fs::path out = argv[1];
  std::error_code error;
  fs::create_directories(out, error);
  if (error) return 1;

  const Extracted invoice = extract("e2e/english-invoice.pdf");
  const Extracted scan = extract("e2e/english-invoice-scan.pdf");

  // A fresh view for each field, so one capture's highlight and scroll position do not carry into
  // the next.
  for (const auto& [key, name] : {std::pair{FieldKey::totalAmount, "total.png"}, std::pair{FieldKey::iban, "iban.png"}}) {
    auto view = viewer(invoice);
    view->showEvidence(invoice.result[key].evidence);
    save(*view, out / name);
  }
  {
    auto view = viewer(scan);
    view->showEvidence(scan.result[FieldKey::totalAmount].evidence);
    save(*view, out / "scan-total.png");
  }
  {
    auto view = viewer(invoice);
    const Evidence iban = *invoice.result[FieldKey::iban].evidence;
    const PageText& text = *view->pageText(1);
    // A rectangle of 4 characters at the IBAN's location on page 1. Its viewport centre is where
    // the click lands.
    const auto rect = text.rect(iban.location, 4);
    const QPoint at = view->toViewport(1, *rect).center().toPoint();
    view->setPickCallback([](const PdfSourceView::PickRequest& request) {
      std::cout << "picked \"" << request.pick.raw << "\" at " << request.evidence.location << "\n";
    });
    // A press and release at the same point make a click. The pick callback prints what was
    // picked.
    mouse(view->viewport(), QEvent::MouseButtonPress, at, Qt::LeftButton);
    mouse(view->viewport(), QEvent::MouseButtonRelease, at, Qt::NoButton);
    save(*view, out / "flash.png");
  }
  {
    auto view = viewer(invoice);
    view->setMenuHook([](QMenu& menu, const std::optional<Evidence>& selection) {
      if (!selection) return;
      // Stand-in for the review screen's selection item.
      QAction* use = new QAction(QStringLiteral("Use \u201C%1\u201D as Vendor name").arg(QString::fromStdString(selection->sourceText)), &menu);
      menu.insertAction(menu.actions().value(0), use);
      menu.insertSeparator(menu.actions().value(1));
    });
    const std::u16string& text = view->pageText(1)->text;
    // `end` is the index of "Ltd" plus 2, which is its final 'd'. The drag therefore runs from the
    // first character of "Northgate" to the last of "Ltd".
    const std::size_t start = text.find(u"Northgate"), end = text.find(u"Ltd") + 2;
    const QPoint from = view->toViewport(1, *view->pageText(1)->rect(start, 1)).center().toPoint();
    const QPoint to = view->toViewport(1, *view->pageText(1)->rect(end, 1)).center().toPoint();
    mouse(view->viewport(), QEvent::MouseButtonPress, from, Qt::LeftButton);
    mouse(view->viewport(), QEvent::MouseMove, to, Qt::LeftButton);
    mouse(view->viewport(), QEvent::MouseButtonRelease, to, Qt::NoButton);
    spin(400);
    // The popup menu is not part of the view's grab, so it is painted onto the shot. Its x is
    // clamped to stay 4 px inside the right edge, and it sits 12 px below the pointer.
    QPixmap shot = view->grab();
    std::unique_ptr<QMenu> menu = view->contextMenu();
    menu->adjustSize();
    QPainter painter(&shot);
    const QPixmap grabbed = menu->grab();
    painter.drawPixmap(QPoint(std::min(to.x() + 4, shot.width() - grabbed.width() - 4), to.y() + 12), grabbed);
    painter.end();
    shot.save(QString::fromStdString((out / "selection.png").string()));
    std::cout << (out / "selection.png").string() << "\n";
  }

  // Every status card shows this same total evidence. Only the status and review reasons differ.
  const Evidence total = *invoice.result[FieldKey::totalAmount].evidence;
  const struct {
    ExportRecord::Status status;
    const char* name;
  } states[] = {
      {ExportRecord::Status::verified, "card-verified.png"},
      {ExportRecord::Status::needsReview, "card-needs-review.png"},
      {ExportRecord::Status::corrected, "card-corrected.png"},
      {ExportRecord::Status::missing, "card-missing.png"},
  };
  for (const auto& s : states) {
    // A copy per state. Only the needs-review card gets an arithmeticMismatch reason on the total.
    Extracted doc = invoice;
    if (s.status == ExportRecord::Status::needsReview) {
      for (FieldResult& f : doc.result.fields) {
        if (f.field == FieldKey::totalAmount) f.reviewReasons = {ReviewReason::arithmeticMismatch};
      }
    }
    PreviewCard card({entryOf(doc), FieldKey::totalAmount, doc.result[FieldKey::totalAmount].value, s.status, total});
    card.show();
    save(card, out / s.name);
  }
  {
    // card-text.png shows a document number taken from an e-mail, not from a PDF page.
    const Extracted mail = extract("e2e/email-pdf.eml");
    const FieldResult subject = mail.result[FieldKey::documentNumber];
    PreviewCard card({entryOf(mail), FieldKey::documentNumber, subject.value, ExportRecord::Status::verified,
                      subject.evidence});
    card.show();
    save(card, out / "card-text.png");
  }
  return 0;
}
