#include "app/source/PdfSourceView.h"

#include "app/ui/AccessibleText.h"
#include "app/ui/HighlightOutline.h"
#include "app/ui/Style.h"
#include "app/source/PickMenu.h"
#include "app/source/RenderWorker.h"
#include "app/source/WordSteps.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace velbro {

namespace {

constexpr double kMargin = 8;  // viewport pixels around and between pages
constexpr double kDragDistance = 3;
constexpr std::chrono::milliseconds kGrace{1000};

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

QColor systemBlue() { return QColor(0x00, 0x7A, 0xFF); }

// Runs on the GUI thread, unless the view is gone by then.
template <typename F>
void onGui(QPointer<PdfSourceView> view, F f) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [view = std::move(view), f = std::move(f)]() mutable {
        if (view) f(*view);
      },
      Qt::QueuedConnection);
}

// The start of the first word of a page's text; the text's end when it has none.
std::size_t firstWord(std::u16string_view text) { return wordsteps::previousStart(text, wordsteps::nextEnd(text, 0)); }

// The pages' text for assistive technology: read-only text with the
// keyboard's caret and selection.
class AccessiblePdfView : public QAccessibleWidget, public ui::PiecedText {
 public:
  explicit AccessiblePdfView(PdfSourceView* view) : QAccessibleWidget(view, QAccessible::EditableText) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.readOnly = true;
    s.multiLine = true;
    s.selectableText = true;
    return s;
  }

  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    const auto range = view()->readableSelection();
    if (index != 0 || !range) return;
    *start = range->first;
    *end = range->second;
  }
  int selectionCount() const override { return view()->readableSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int) override {
    if (const auto caret = view()->caret()) view()->moveCaret(*caret, false);
  }
  void setSelection(int, int start, int end) override {
    const auto from = view()->caretAt(start), to = view()->caretAt(end);
    if (!from || !to || from->page != to->page) return;
    view()->moveCaret(*from, false);
    view()->moveCaret(*to, true);
  }
  int cursorPosition() const override {
    const auto caret = view()->caret();
    return caret ? view()->readableOffset(*caret).value_or(0) : 0;
  }
  void setCursorPosition(int position) override {
    if (const auto caret = view()->caretAt(position)) view()->moveCaret(*caret, false);
  }
  QString text(int start, int end) const override {
    const QString& all = view()->readableText();
    start = std::clamp(start, 0, static_cast<int>(all.size()));
    end = std::clamp(end, start, static_cast<int>(all.size()));
    return all.mid(start, end - start);
  }
  int characterCount() const override { return static_cast<int>(view()->readableText().size()); }
  QRect characterRect(int offset) const override {
    const auto at = view()->caretAt(offset);
    const PageText* text = at ? view()->pageText(at->page) : nullptr;
    const auto box = text ? text->rect(at->offset, 1) : std::nullopt;
    if (!box) return {};
    const QRect r = view()->toViewport(at->page, *box).toAlignedRect();
    return {view()->viewport()->mapToGlobal(r.topLeft()), r.size()};
  }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}

 private:
  PdfSourceView* view() const { return static_cast<PdfSourceView*>(widget()); }
  QString readableText() const override { return view()->readableText(); }
};

QAccessibleInterface* accessiblePdfView(const QString&, QObject* object) {
  auto* view = qobject_cast<PdfSourceView*>(object);
  return view ? new AccessiblePdfView(view) : nullptr;
}

}  // namespace

PdfSourceView::PdfSourceView(QWidget* parent, std::chrono::milliseconds budget)
    // The pool stops a worker at the budget; the grace lets its answer (the
    // page's unavailable state) arrive before the job is abandoned.
    : QAbstractScrollArea(parent), worker_(std::make_unique<RenderWorker>(budget + std::min(budget, kGrace), 2)), budget_(budget) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that came and went would change the width, and so the scale, of every page.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  viewport()->setMouseTracking(false);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  static const bool accessible = [] {
    QAccessible::installFactory(&accessiblePdfView);
    return true;
  }();
  (void)accessible;
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Original Source"));
}

PdfSourceView::~PdfSourceView() = default;

int PdfSourceView::pageCount() const { return document_ ? document_->pageCount() : 0; }

const PageText* PdfSourceView::pageText(int pageNumber) const {
  if (!document_) return nullptr;
  if (const auto scan = scanTexts_.find(pageNumber); scan != scanTexts_.end()) return &scan->second;
  const ViewedPage* page = document_->page(pageNumber - 1);
  return page ? &page->text() : nullptr;
}

pdfsource::PageRef PdfSourceView::pageRef(int index) const {
  const ViewedPage* page = document_->page(index);
  // The document (or the view) owns the texts; the reference lives as long as document_.
  return pdfsource::PageRef{index + 1, page->geometry(), *pageText(index + 1)};
}

void PdfSourceView::setDocument(const std::filesystem::path& file, std::vector<TextSection> sections) {
  sections_ = std::move(sections);
  if (file == file_) {
    if (document_) readPages();
    applyHighlight(false);
    return;
  }
  file_ = file;
  const std::uint64_t generation = ++generation_;
  document_.reset();
  bitmaps_.clear();
  pending_.clear();
  highlights_.clear();
  highlighted_.reset();
  highlightApplied_ = false;
  renderingFailed_ = false;
  unavailable_.clear();
  dragRange_.reset();
  caret_.reset();
  anchor_.reset();
  scanTexts_.clear();
  readable_.clear();
  readableStarts_.clear();
  pageTops_.clear();
  contentHeight_ = 0;
  verticalScrollBar()->setRange(0, 0);
  report(std::nullopt);
  viewport()->update();

  QPointer<PdfSourceView> self(this);
  const bool posted = worker_->post(
      [self, file, generation, opener = opener_, budget = budget_] {
        std::shared_ptr<const ViewedPdf> document;
        try {
          document = opener ? opener(file) : ViewingWorkerPool::shared()->openPdf(file, budget);
        } catch (...) {
          document = nullptr;
        }
        if (!RenderWorker::stillWanted()) return;
        onGui(self, [document, generation](PdfSourceView& view) {
          if (view.generation_ == generation) view.applyLoaded(document);
        });
      },
      [self, generation] {
        onGui(self, [generation](PdfSourceView& view) {
          if (view.generation_ == generation) view.renderingFailed_ = true;
        });
      });
  if (!posted) renderingFailed_ = true;
}

void PdfSourceView::applyLoaded(std::shared_ptr<const ViewedPdf> document) {
  document_ = std::move(document);
  readPages();
  layoutPages();
  applyHighlight(true);
  viewport()->update();
  Q_EMIT documentShown();
}

// A scanned page is read, moved over and picked from in its recognised text.
void PdfSourceView::readPages() {
  scanTexts_.clear();
  for (int i = 0; i < pageCount(); ++i) {
    const TextSection* section = pdfsource::pageSection(sections_, i + 1);
    if (section && section->origin == TextOrigin::ocr) {
      scanTexts_.emplace(i + 1, pdfsource::scanText(*section, document_->page(i)->geometry().mediaBox));
    }
  }
  readable_.clear();
  readableStarts_.clear();
  for (int i = 0; i < pageCount(); ++i) {
    if (i > 0) readable_ += u'\n';
    readableStarts_.push_back(static_cast<int>(readable_.size()));
    if (const PageText* text = pageText(i + 1)) {
      readable_ += QString(reinterpret_cast<const QChar*>(text->text.data()), static_cast<qsizetype>(text->text.size()));
    }
  }
  // A caret or selection in a text that changed starts afresh.
  if (caret_ && !readableOffset(*caret_)) {
    caret_.reset();
    anchor_.reset();
    dragRange_.reset();
  }
}

void PdfSourceView::layoutPages() {
  pageTops_.clear();
  contentHeight_ = 0;
  if (!document_) return;
  double widest = 0;
  for (int i = 0; i < document_->pageCount(); ++i) {
    if (auto page = document_->page(i)) widest = std::max(widest, page->geometry().displayWidth());
  }
  const double available = std::max(50.0, viewport()->width() - 2 * kMargin);
  scale_ = widest > 0 ? std::clamp(available / widest, 0.02, 8.0) : 1.0;
  double top = kMargin;
  for (int i = 0; i < document_->pageCount(); ++i) {
    pageTops_.push_back(top);
    const auto page = document_->page(i);
    top += (page ? page->geometry().displayHeight() * scale_ : 0) + kMargin;
  }
  contentHeight_ = top;
  verticalScrollBar()->setPageStep(viewport()->height());
  // A stranger's page may claim any height; the bar's range is an int.
  const double range = std::min(std::ceil(contentHeight_) - viewport()->height(), 1e9);
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(range)));
}

QRectF PdfSourceView::pageRectInViewport(int index) const {
  const ViewedPage* page = document_->page(index);
  if (!page || index >= static_cast<int>(pageTops_.size())) return {};
  const double w = page->geometry().displayWidth() * scale_, h = page->geometry().displayHeight() * scale_;
  return QRectF((viewport()->width() - w) / 2, pageTops_[static_cast<std::size_t>(index)] - verticalScrollBar()->value(),
                w, h);
}

QRectF PdfSourceView::toViewport(int pageNumber, const Rect& pageRect) const {
  if (!document_) return {};
  const auto page = document_->page(pageNumber - 1);
  if (!page) return {};
  const QRectF origin = pageRectInViewport(pageNumber - 1);
  const Rect d = page->geometry().toDisplay(pageRect);
  return QRectF(origin.x() + d.x * scale_, origin.y() + d.y * scale_, d.width * scale_, d.height * scale_);
}

void PdfSourceView::showEvidence(const std::optional<Evidence>& evidence) {
  evidence_ = evidence;
  applyHighlight(false);
}

void PdfSourceView::applyHighlight(bool force) {
  if (!document_) return;
  if (!force && highlightApplied_ && evidence_ == highlighted_) return;
  highlighted_ = evidence_;
  highlightApplied_ = true;
  highlights_.clear();
  viewport()->update();
  if (!evidence_ || !evidence_->page || !evidence_->section.starts_with("page:")) return;
  const int number = *evidence_->page;
  if (number < 1 || !document_->page(number - 1)) return;
  for (const Rect& r : pdfsource::highlightRects(*evidence_, pageRef(number - 1))) {
    highlights_.push_back(Mark{number, pdfsource::grown(r, 2, 1)});
  }
  if (highlights_.empty()) return;
  // Some room around the value, more above and below to show its rows.
  const QRectF target = toViewport(number, pdfsource::grown(highlights_.front().rect, 38, 119));
  const int value = verticalScrollBar()->value();
  const double top = target.top() + value, bottom = target.bottom() + value;
  if (top < value || target.height() > viewport()->height()) {
    verticalScrollBar()->setValue(static_cast<int>(std::floor(top)));
  } else if (bottom > value + viewport()->height()) {
    verticalScrollBar()->setValue(static_cast<int>(std::ceil(bottom - viewport()->height())));
  }
}

void PdfSourceView::flash(int pageNumber, const Rect& pageRect) {
  const std::uint64_t id = nextFlash_++;
  flashes_[id] = Mark{pageNumber, pdfsource::grown(pageRect, 2, 1)};
  viewport()->update();
  QTimer::singleShot(kFlashMs, this, [this, id] {
    flashes_.erase(id);
    viewport()->update();
  });
}

std::vector<PdfSourceView::Mark> PdfSourceView::flashes() const {
  std::vector<Mark> out;
  for (const auto& [id, mark] : flashes_) out.push_back(mark);
  return out;
}

void PdfSourceView::requestVisibleRenders() {
  if (!document_ || renderingFailed_) return;
  const double dpr = viewport()->devicePixelRatioF();
  const QRectF visible = QRectF(viewport()->rect()).adjusted(0, -viewport()->height() / 2.0, 0, viewport()->height() / 2.0);
  QPointer<PdfSourceView> self(this);
  // The pages in view first, then those half a view above and below.
  std::vector<int> pages, near;
  for (int i = 0; i < document_->pageCount(); ++i) {
    const QRectF rect = pageRectInViewport(i);
    if (rect.isEmpty() || !rect.intersects(visible)) continue;
    (rect.intersects(QRectF(viewport()->rect())) ? pages : near).push_back(i);
  }
  pages.insert(pages.end(), near.begin(), near.end());
  for (int i : pages) {
    const auto page = document_->page(i);
    const double wanted = scale_ * dpr;
    const double w = page->geometry().displayWidth(), h = page->geometry().displayHeight();
    // A huge page is drawn coarser rather than given gigabytes.
    const double fit = std::sqrt(static_cast<double>(kMaxPagePixels) / std::max(1.0, w * h));
    const double renderScale = std::min(wanted, fit);
    if (auto it = bitmaps_.find(i); it != bitmaps_.end() && it->second.scale == renderScale) continue;
    if (pending_.count(i) || unavailable_.count(i)) continue;
    pending_.insert(i);
    const std::uint64_t generation = generation_;
    std::shared_ptr<const ViewedPdf> document = document_;
    const bool posted = worker_->post(
        [self, document, i, renderScale, generation, w, h] {
          QImage image;
          bool unavailable = false;
          try {
            if (auto bitmap = document->render(i, Rect{0, 0, w, h}, renderScale, kMaxPagePixels)) {
              image = QImage(bitmap->pixels.data(), bitmap->width, bitmap->height,
                             static_cast<qsizetype>(bitmap->bytesPerRow), QImage::Format_ARGB32)
                          .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            }
          } catch (...) {
            // The worker failed on this page (or the file is no longer the
            // one opened): this page stays unavailable, the others render.
            unavailable = true;
          }
          if (!RenderWorker::stillWanted()) return;
          onGui(self, [i, renderScale, generation, image, unavailable](PdfSourceView& view) {
            if (view.generation_ == generation) view.applyRender(i, renderScale, image, unavailable);
          });
        },
        [self, generation] {
          onGui(self, [generation](PdfSourceView& view) {
            if (view.generation_ != generation) return;
            view.renderingFailed_ = true;
            view.pending_.clear();
          });
        });
    if (!posted) {
      pending_.erase(i);
      renderingFailed_ = true;
      return;
    }
  }
}

QSize PdfSourceView::bitmapSize(int pageNumber) const {
  const auto it = bitmaps_.find(pageNumber - 1);
  return it == bitmaps_.end() ? QSize() : it->second.image.size();
}

void PdfSourceView::applyRender(int index, double scale, QImage image, bool unavailable) {
  pending_.erase(index);
  if (unavailable) {
    unavailable_.insert(index);
    bitmaps_.erase(index);
  } else {
    bitmaps_[index] = Bitmap{std::move(image), scale};
  }
  trimBitmaps();
  viewport()->update();
  Q_EMIT pageRendered(index + 1);
}

void PdfSourceView::trimBitmaps() {
  const double centre = verticalScrollBar()->value() + viewport()->height() / 2.0;
  const auto pixels = [this] {
    long long total = 0;
    for (const auto& [index, bitmap] : bitmaps_) total += static_cast<long long>(bitmap.image.width()) * bitmap.image.height();
    return total;
  };
  while (bitmaps_.size() > kMaxBitmaps || (bitmaps_.size() > 1 && pixels() > kMaxBitmapPixels)) {
    auto farthest = bitmaps_.begin();
    double distance = -1;
    for (auto it = bitmaps_.begin(); it != bitmaps_.end(); ++it) {
      const QRectF r = pageRectInViewport(it->first);
      const double d = std::abs(r.center().y() + verticalScrollBar()->value() - centre);
      if (d > distance) distance = d, farthest = it;
    }
    bitmaps_.erase(farthest);
  }
}

void PdfSourceView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  painter.fillRect(viewport()->rect(), palette().window());
  if (!document_) return;
  const QRectF visible(viewport()->rect());
  for (int i = 0; i < document_->pageCount(); ++i) {
    const QRectF rect = pageRectInViewport(i);
    if (rect.isEmpty() || !rect.intersects(visible)) continue;
    painter.fillRect(rect, Qt::white);
    if (auto it = bitmaps_.find(i); it != bitmaps_.end() && !it->second.image.isNull()) {
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.drawImage(rect, it->second.image);
    } else if (unavailable_.count(i)) {
      painter.setPen(withAlpha(Qt::black, 0.55));
      painter.drawText(rect.adjusted(16, 16, -16, -16), Qt::AlignCenter | Qt::TextWordWrap,
                       QString::fromUtf8(UnsafeDocumentError::kMessage));
    }
    painter.setPen(withAlpha(palette().windowText().color(), 0.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(rect.adjusted(-0.5, -0.5, 0.5, 0.5));
  }
  painter.setPen(Qt::NoPen);
  if (dragRange_) {
    const auto& [page, range] = *dragRange_;
    if (const PageText* text = pageText(page)) {
      painter.setBrush(withAlpha(palette().highlight().color(), 0.35));
      for (const Rect& r : lineRects(*text, range.first, range.second - range.first)) {
        painter.drawRect(toViewport(page, r));
      }
    }
  }
  painter.setBrush(withAlpha(ui::Colors::indigo(), 0.3));
  std::vector<QRectF> marked;
  for (const Mark& m : highlights_) marked.push_back(toViewport(m.page, m.rect));
  for (const QRectF& r : marked) painter.drawRect(r);
  ui::outlineRects(painter, marked, ui::highlightOutline(ui::Colors::indigo(), Qt::white));
  painter.setBrush(withAlpha(systemBlue(), 0.45));
  for (const auto& [id, m] : flashes_) painter.drawRect(toViewport(m.page, m.rect));
  // Pages are white in either appearance: the caret is black.
  if (hasFocus() && caret_) painter.fillRect(caretRect(), Qt::black);
  painter.end();
  requestVisibleRenders();
}

void PdfSourceView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (!document_) return;
  const double before = scale_;
  layoutPages();
  if (scale_ != before && !highlights_.empty()) applyHighlight(true);
}

void PdfSourceView::scrollContentsBy(int, int) { viewport()->update(); }

std::optional<PdfSourceView::Hit> PdfSourceView::hitAt(QPointF p, bool nearestPage) const {
  if (!document_) return std::nullopt;
  int index = -1;
  for (int i = 0; i < document_->pageCount(); ++i) {
    const QRectF r = pageRectInViewport(i);
    if (r.contains(p)) {
      index = i;
      break;
    }
    if (nearestPage && !r.isEmpty() && p.y() >= r.top() - kMargin && p.y() <= r.bottom() + kMargin) index = i;
  }
  if (index < 0) return std::nullopt;
  const QRectF r = pageRectInViewport(index);
  const auto page = document_->page(index);
  const double x = std::clamp(p.x(), r.left(), r.right()), y = std::clamp(p.y(), r.top(), r.bottom());
  const PagePoint display{(x - r.left()) / scale_, (y - r.top()) / scale_};
  return Hit{index + 1, page->geometry().toPage(display)};
}

void PdfSourceView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  pressed_ = hitAt(event->position(), false);
  dragging_ = false;
  if (dragRange_) {
    dragRange_.reset();
    viewport()->update();
  }
  report(std::nullopt);
  pressPosition_ = event->position();
  // The keyboard goes on from where the pointer pressed.
  anchor_.reset();
  if (pressed_) {
    if (const PageText* text = pageText(pressed_->page)) {
      if (const auto at = nearestCharacter(*text, pressed_->point)) caret_ = Caret{pressed_->page, *at};
    }
  }
}

void PdfSourceView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !pressed_) return;
  if (!dragging_ && QLineF(pressPosition_, event->position()).length() < kDragDistance) return;
  dragging_ = true;
  const auto hit = hitAt(event->position(), true);
  if (!hit || hit->page != pressed_->page) {
    dragRange_.reset();  // a selection over two pages is none
  } else if (const PageText* text = pageText(hit->page)) {
    const auto a = nearestCharacter(*text, pressed_->point), b = nearestCharacter(*text, hit->point);
    if (a && b) {
      std::size_t start = std::min(*a, *b), end = std::max(*a, *b) + 1;
      if (end < text->text.size() && (text->text[end] & 0xFC00) == 0xDC00) ++end;
      dragRange_ = std::make_pair(hit->page, std::make_pair(start, end));
    }
  }
  viewport()->update();
}

void PdfSourceView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  const auto pressed = std::exchange(pressed_, std::nullopt);
  if (std::exchange(doubleClicked_, false)) return;
  if (dragging_) {
    dragging_ = false;
    std::optional<Evidence> selected;
    if (dragRange_ && document_) {
      const auto& [page, range] = *dragRange_;
      selected = pdfsource::selection(pageRef(page - 1), range.first, range.second, sections_);
    }
    report(selected);
    return;
  }
  if (!pressed || !document_) return;
  const auto pick = pdfsource::pick(pageRef(pressed->page - 1), pressed->point, sections_);
  if (!pick) return;
  if (pick->rect && pick->rect->width >= 0 && pick->rect->height >= 0) flash(pressed->page, *pick->rect);
  if (onPick_) {
    onPick_(PickRequest{pick->pick, pdfsource::evidence(*pick, pressed->page),
                        viewport()->mapToGlobal(event->position().toPoint())});
  }
}

void PdfSourceView::mouseDoubleClickEvent(QMouseEvent* event) {
  // A double click picks nothing.
  doubleClicked_ = true;
  event->accept();
}

void PdfSourceView::report(const std::optional<Evidence>& selection) {
  if (selection == selection_) return;
  selection_ = selection;
  if (onSelection_) onSelection_(selection_);
}

std::unique_ptr<QMenu> PdfSourceView::contextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  QAction* copy = menu->addAction(tr("Copy"));
  copy->setEnabled(selection_.has_value());
  if (selection_) {
    const QString text = QString::fromStdString(selection_->sourceText);
    connect(copy, &QAction::triggered, this, [text] { QApplication::clipboard()->setText(text); });
  }
  if (menuHook_) menuHook_(*menu, selection_);
  PickMenu::startOnFirstEntry(*menu);
  return menu;
}

void PdfSourceView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Keyboard) return openKeyboardMenu();
  std::unique_ptr<QMenu> menu = contextMenu();
  menu->exec(event->globalPos());
}

void PdfSourceView::keyPressEvent(QKeyEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
      (modifiers == Qt::NoModifier || modifiers == Qt::ShiftModifier)) {
    stepLine(event->key() == Qt::Key_Down, modifiers == Qt::ShiftModifier);
    return event->accept();
  }
  const PickMenu::Key key = PickMenu::readKey(event->key(), event->modifiers());
  if (key.kind == PickMenu::Key::Kind::menu) openKeyboardMenu();
  if (key.kind == PickMenu::Key::Kind::step) stepCaret(key.forward, key.extend);
  if (key.kind == PickMenu::Key::Kind::other) return QAbstractScrollArea::keyPressEvent(event);
  event->accept();
}

void PdfSourceView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void PdfSourceView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

std::optional<int> PdfSourceView::readableOffset(const Caret& caret) const {
  const PageText* text = pageText(caret.page);
  if (!text || caret.page > static_cast<int>(readableStarts_.size()) || caret.offset > text->text.size()) {
    return std::nullopt;
  }
  return readableStarts_[static_cast<std::size_t>(caret.page - 1)] + static_cast<int>(caret.offset);
}

std::optional<PdfSourceView::Caret> PdfSourceView::caretAt(int offset) const {
  if (offset < 0 || readableStarts_.empty() || offset > readable_.size()) return std::nullopt;
  const auto after = std::upper_bound(readableStarts_.begin(), readableStarts_.end(), offset);
  const auto index = static_cast<std::size_t>(after - readableStarts_.begin()) - 1;
  return Caret{static_cast<int>(index) + 1, static_cast<std::size_t>(offset - readableStarts_[index])};
}

std::optional<std::pair<int, int>> PdfSourceView::readableSelection() const {
  if (!dragRange_) return std::nullopt;
  const auto& [page, range] = *dragRange_;
  const auto start = readableOffset(Caret{page, range.first}), end = readableOffset(Caret{page, range.second});
  if (!start || !end) return std::nullopt;
  return std::make_pair(*start, *end);
}

void PdfSourceView::moveCaret(Caret to, bool extend) {
  const PageText* text = pageText(to.page);
  if (!text) return;
  to.offset = std::min(to.offset, text->text.size());
  if (extend && caret_ && caret_->page == to.page) {
    if (!anchor_) anchor_ = caret_;
  } else {
    anchor_.reset();
  }
  caret_ = to;
  if (anchor_ && anchor_->offset != to.offset) {
    const auto [start, end] = std::minmax(anchor_->offset, to.offset);
    dragRange_ = std::make_pair(to.page, std::make_pair(start, end));
    report(pdfsource::selection(pageRef(to.page - 1), start, end, sections_));
  } else {
    dragRange_.reset();
    report(std::nullopt);
  }
  scrollToCaret();
  viewport()->update();
  if (!QAccessible::isActive()) return;
  if (const auto at = readableOffset(to)) {
    QAccessibleTextCursorEvent moved(this, *at);
    QAccessible::updateAccessibility(&moved);
  }
  const auto selected = readableSelection();
  QAccessibleTextSelectionEvent selection(this, selected ? selected->first : -1, selected ? selected->second : -1);
  selection.setCursorPosition(readableOffset(to).value_or(0));
  QAccessible::updateAccessibility(&selection);
}

void PdfSourceView::stepCaret(bool forward, bool extend) {
  if (!document_) return;
  // The pages with a word, and the first of them in view.
  const auto hasWord = [this](int page) {
    const PageText* text = pageText(page);
    return text && firstWord(text->text) < text->text.size();
  };
  if (!caret_) {
    std::optional<int> first;
    for (int page = 1; page <= pageCount() && !first; ++page) {
      if (hasWord(page) && pageRectInViewport(page - 1).bottom() > 0) first = page;
    }
    if (!first) return;
    moveCaret(Caret{*first, firstWord(pageText(*first)->text)}, false);
    if (!extend) return;
  }
  const Caret at = *caret_;
  const std::u16string_view text = pageText(at.page)->text;
  if (!extend && forward && wordsteps::nextStart(text, at.offset) >= text.size()) {
    for (int page = at.page + 1; page <= pageCount(); ++page) {
      if (hasWord(page)) return moveCaret(Caret{page, firstWord(pageText(page)->text)}, false);
    }
    return;
  }
  if (!extend && !forward && firstWord(text) >= at.offset) {
    for (int page = at.page - 1; page >= 1; --page) {
      if (!hasWord(page)) continue;
      const std::u16string_view before = pageText(page)->text;
      return moveCaret(Caret{page, wordsteps::previousStart(before, before.size())}, false);
    }
    return;
  }
  const std::size_t to = !forward ? wordsteps::previousStart(text, at.offset)
                         : extend ? wordsteps::nextEnd(text, at.offset)
                                  : wordsteps::nextStart(text, at.offset);
  moveCaret(Caret{at.page, to}, extend);
}

void PdfSourceView::stepLine(bool down, bool extend) {
  if (!document_) return;
  if (!caret_) return stepCaret(down, extend);
  const Caret at = *caret_;
  if (const auto to = pdfsource::lineStep(pageRef(at.page - 1), at.offset, down)) {
    return moveCaret(Caret{at.page, *to}, extend);
  }
  // A selection stays within its page; a move goes on to the next page's
  // first line, or the previous page's last.
  if (extend) return;
  for (int page = down ? at.page + 1 : at.page - 1; page >= 1 && page <= pageCount(); page += down ? 1 : -1) {
    const PageText* text = pageText(page);
    if (!text || firstWord(text->text) >= text->text.size()) continue;
    return moveCaret(Caret{page, down ? firstWord(text->text) : wordsteps::previousStart(text->text, text->text.size())},
                     false);
  }
}

QRectF PdfSourceView::caretRect() const {
  if (!caret_) return {};
  const PageText* text = pageText(caret_->page);
  if (!text) return {};
  constexpr double kWidth = 1.5;
  if (const auto box = text->rect(caret_->offset, 1)) {
    const QRectF r = toViewport(caret_->page, *box);
    return QRectF(r.left(), r.top(), kWidth, r.height());
  }
  // Between words: after the nearest printed character before.
  for (std::size_t back = 1; back <= std::min<std::size_t>(caret_->offset, 64); ++back) {
    if (const auto box = text->rect(caret_->offset - back, 1)) {
      const QRectF r = toViewport(caret_->page, *box);
      return QRectF(r.right(), r.top(), kWidth, r.height());
    }
  }
  const QRectF page = pageRectInViewport(caret_->page - 1);
  return QRectF(page.left() + 4, page.top() + 4, kWidth, 14);
}

void PdfSourceView::scrollToCaret() {
  const QRectF r = caretRect();
  if (r.isEmpty()) return;
  constexpr double kRoom = 40;
  QScrollBar* bar = verticalScrollBar();
  if (r.top() < 0) {
    bar->setValue(bar->value() + static_cast<int>(std::floor(r.top() - kRoom)));
  } else if (r.bottom() > viewport()->height()) {
    bar->setValue(bar->value() + static_cast<int>(std::ceil(r.bottom() - viewport()->height() + kRoom)));
  }
}

void PdfSourceView::openKeyboardMenu() {
  const QRectF at = caretRect();
  const QPoint where = viewport()->mapToGlobal(at.isEmpty() ? viewport()->rect().center() : at.bottomLeft().toPoint());
  if (caret_ && document_) {
    // The token where the selection starts, else at the caret.
    const int page = dragRange_ ? dragRange_->first : caret_->page;
    const std::size_t offset = dragRange_ ? dragRange_->second.first : caret_->offset;
    if (const auto pick = pdfsource::pickAt(pageRef(page - 1), offset, sections_)) {
      if (pick->rect && pick->rect->width >= 0 && pick->rect->height >= 0) flash(page, *pick->rect);
      if (onPick_) onPick_(PickRequest{pick->pick, pdfsource::evidence(*pick, page), where});
      return;
    }
  }
  contextMenu()->exec(where);
}

}  // namespace velbro
