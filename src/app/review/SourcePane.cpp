#include "app/review/SourcePane.h"

#include "VelbroCore/Text.h"
#include "app/model/Display.h"
#include "app/model/LibraryViews.h"
#include "app/ui/ContentUnavailable.h"
#include "app/ui/Icons.h"
#include "app/ui/Style.h"
#include "app/source/SourceViewer.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace velbro {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SourcePane::SourcePane(std::function<void(const std::filesystem::path&)> reveal, QWidget* parent)
    : QWidget(parent), reveal_(std::move(reveal)) {
  setObjectName(QStringLiteral("SourcePane"));
  setAccessibleName(QStringLiteral("Original Source"));
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  line_ = new QWidget;
  auto* lineColumn = new QVBoxLayout(line_);
  lineColumn->setContentsMargins(0, 0, 0, 0);
  lineColumn->setSpacing(0);
  lineText_ = new QLabel;
  lineText_->setObjectName(QStringLiteral("evidenceLine"));
  lineText_->setFont(ui::Fonts::callout());
  lineText_->setWordWrap(true);
  ui::useSecondaryText(*lineText_);
  lineSymbol_ = new QLabel;
  ui::followInheritedPalette(*lineSymbol_, [this](const QPalette& from) {
    lineSymbol_->setPixmap(ui::tinted("text.viewfinder", ui::secondaryText(from), 14));
  });
  auto* lineRow = new QHBoxLayout;
  lineRow->setContentsMargins(10, 10, 10, 10);
  lineRow->setSpacing(6);
  lineRow->addWidget(lineSymbol_, 0, Qt::AlignTop);
  lineRow->addWidget(lineText_, 1);
  lineColumn->addLayout(lineRow);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  lineColumn->addWidget(divider);
  v->addWidget(line_);

  stack_ = new QStackedWidget;
  notProcessed_ = new ui::ContentUnavailable(QStringLiteral("Not processed"), "lock.doc", {});
  unavailable_ = new ui::ContentUnavailable(QStringLiteral("Source unavailable"), "doc.badge.ellipsis", {});
  loading_ = new QWidget;
  auto* loadingColumn = new QVBoxLayout(loading_);
  loadingColumn->setSpacing(12);
  loadingColumn->addStretch(1);
  auto* progress = new QProgressBar;
  progress->setRange(0, 0);
  progress->setMaximumWidth(220);
  auto* loadingLabel = new QLabel(QStringLiteral("Loading original…"));
  auto* patience = new QLabel(QStringLiteral("Large files and access requests may take a moment."));
  patience->setFont(ui::Fonts::callout());
  ui::useSecondaryText(*patience);
  auto* show = new QPushButton(QStringLiteral("Show Original in Files"));
  showOriginal_ = show;
  connect(show, &QPushButton::clicked, this, [this] {
    if (reveal_) reveal_(file_);
  });
  for (QWidget* w : {static_cast<QWidget*>(progress), static_cast<QWidget*>(loadingLabel),
                     static_cast<QWidget*>(patience), static_cast<QWidget*>(show)}) {
    loadingColumn->addWidget(w, 0, Qt::AlignHCenter);
  }
  loadingColumn->addStretch(1);
  stack_->addWidget(notProcessed_);
  stack_->addWidget(unavailable_);
  stack_->addWidget(loading_);
  v->addWidget(stack_, 1);
}

void SourcePane::update(Inputs in) {
  file_ = in.entry.document.path;
  const std::string locale = in.picker.localeName;

  // The evidence line.
  QString line;
  bool unavailable = false;  // told with its symbol
  if (in.selectedField) {
    const FieldKey key = *in.selectedField;
    const auto evidence = LibraryViews::sourceEvidence(in.entry, key);
    if (in.entry.corrections.contains(key) && !evidence) {
      line = QStringLiteral("Confirmed by you · a source location for this value was not recorded.");
    } else if (!in.result[key].evidence) {
      line = QStringLiteral("Source evidence unavailable for ") + qs(lowerCase(fieldTitle(key, locale))) +
             QStringLiteral(".");
      unavailable = true;
    }
  }
  lineText_->setText(line);
  lineSymbol_->setVisible(unavailable);
  line_->setVisible(!line.isEmpty());

  // The source.
  if (in.result.processingError) {
    state_ = State::notProcessed;
    notProcessed_->setDescription(qs(*in.result.processingError));
    stack_->setCurrentWidget(notProcessed_);
    return;
  }
  if (in.sourceError) {
    state_ = State::unavailable;
    unavailable_->setDescription(qs(*in.sourceError));
    stack_->setCurrentWidget(unavailable_);
    return;
  }
  if (!viewer_ || viewerFormat_ != in.result.format) {
    if (viewer_) viewer_->deleteLater();
    viewer_ = makeSourceViewer(in.result.format, nullptr);
    viewerFormat_ = in.result.format;
    shownText_.reset();
    stack_->addWidget(viewer_);
    // Made after the fields beside it, the viewer would come last in the
    // window's Tab order: it takes the pane's place, before the fields. The
    // viewer itself moves with what it holds: left behind the fields, Tab
    // would stop at it and go to its keys (before the fields) again, and
    // the field's buttons after it were never reached. Qt moves no widget
    // that takes no focus, so for the move it takes some (a policy given
    // to the viewer goes on to its keys: theirs is given back after).
    if (QWidget* keys = viewer_->focusProxy()) {
      const Qt::FocusPolicy policy = viewer_->focusPolicy(), keysPolicy = keys->focusPolicy();
      viewer_->setFocusPolicy(Qt::TabFocus);
      QWidget::setTabOrder(showOriginal_, viewer_);
      viewer_->setFocusPolicy(policy);
      keys->setFocusPolicy(keysPolicy);
      // The parts that hand their keys on to them (a scroll area's
      // viewport) stay behind the fields, where Shift+Tab from the field's
      // buttons went back to them, and so to the source past the fields.
      // A click there still reaches the keys, their parent.
      for (QWidget* part : keys->findChildren<QWidget*>()) {
        if (part->focusProxy() == keys) part->setFocusProxy(nullptr);
      }
    }
  }
  if (!in.text) {
    state_ = State::loading;
    stack_->setCurrentWidget(loading_);
    viewer_->prepare(file_);
    return;
  }
  state_ = State::viewer;
  viewer_->setPicker(in.picker);
  if (in.text != shownText_) {
    shownText_ = in.text;
    viewer_->setDocument(file_, *in.text);
  }
  viewer_->showEvidence(in.selectedField ? LibraryViews::sourceEvidence(in.entry, *in.selectedField) : std::nullopt);
  stack_->setCurrentWidget(viewer_);
}

QString SourcePane::evidenceLine() const { return line_->isVisible() || !lineText_->text().isEmpty() ? lineText_->text() : QString(); }

QString SourcePane::message() const {
  if (state_ == State::notProcessed) return notProcessed_->description();
  if (state_ == State::unavailable) return unavailable_->description();
  return {};
}

}  // namespace velbro
