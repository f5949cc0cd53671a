/*
 * Shows a PDF as a vertical column of pages scaled to the viewport's width, renders their bitmaps
 * on a worker, and lets pointer and keyboard move a caret, select text and pick value tokens.
 * setDocument opens the file on the worker; applyLoaded then builds the page texts (recognised
 * lines for scanned pages), lays the pages out and applies the evidence highlight. Each paint asks
 * for renders of the pages in or near view, and a generation number drops answers meant for an
 * earlier file. Caret and anchor are (page, offset) pairs, mapped to offsets of one readable text
 * that joins the pages with newlines for accessibility and for word-wise key steps.
 */
#include "app/source/PdfSourceView.h"

#include "app/ui/HighlightOutline.h"
#include "app/ui/Style.h"
#include "app/source/PickMenu.h"
#include "app/source/RenderWorker.h"
#include "app/source/SourceAccessible.h"

#include <QAccessible>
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
// Viewport pixels the pointer must travel before a press becomes a drag; below that, the release
// picks a token.
constexpr double kDragDistance = 3;
// The most extra time a job gets past the budget; e.g. a 3 s budget gives the worker 4 s, a 400 ms
// budget 800 ms.
constexpr std::chrono::milliseconds kGrace{1000};

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(static_cast<float>(alpha));
  return c;
}

// The colour of a picked token's flash.
QColor systemBlue() { return QColor(0x00, 0x7A, 0xFF); }

// Runs on the GUI thread, unless the view is gone by then.
template <typename F>
void onGui(QPointer<PdfSourceView> view, F f) {
  // Queued on the application object, so f runs later from the GUI thread's event loop; the
  // QPointer makes a call that arrives after the view is destroyed do nothing.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [view = std::move(view), f = std::move(f)]() mutable {
        if (view) f(*view);
      },
      Qt::QueuedConnection);
}

}  // namespace

PdfSourceView::PdfSourceView(QWidget* parent, std::chrono::milliseconds budget)
    // The pool stops a worker at the budget; the grace lets its answer (the
    // page's unavailable state) arrive before the job is abandoned.
    : QAbstractScrollArea(parent), worker_(std::make_unique<RenderWorker>(budget + std::min(budget, kGrace), 2)), budget_(budget) {
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A bar that came and went would change the width, and so the scale, of every page.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Move events then arrive only while a button is held, which is all mouseMoveEvent uses.
  viewport()->setMouseTracking(false);
  // paintEvent fills the whole viewport itself.
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setSingleStep(24);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Original Source"));
  blink_ = new QTimer(this);
  // Each tick toggles the caret and repaints only its rectangle, grown by 2 pixels on each side.
  connect(blink_, &QTimer::timeout, this, [this] {
    caretOn_ = !caretOn_;
    viewport()->update(caretRect().toAlignedRect().adjusted(-2, -2, 2, 2));
  });
  makeAccessible(*this);
}

PdfSourceView::~PdfSourceView() = default;

int PdfSourceView::pageCount() const { return document_ ? document_->pageCount() : 0; }

// pageNumber is 1-based while the document's pages are 0-based; a scanned page's text built by
// readPages takes the place of the text layer.
const PageText* PdfSourceView::pageText(int pageNumber) const {
  if (!document_) return nullptr;
  if (const auto scan = scanTexts_.find(pageNumber); scan != scanTexts_.end()) return &scan->second;
  const ViewedPage* page = document_->page(pageNumber - 1);
  return page ? &page->text() : nullptr;
}

// Needs a loaded document and the index of an existing page with a text: both are dereferenced as
// given.
pdfsource::PageRef PdfSourceView::pageRef(int index) const {
  const ViewedPage* page = document_->page(index);
  // The document (or the view) owns the texts; the reference lives as long as document_.
  return pdfsource::PageRef{index + 1, page->geometry(), *pageText(index + 1)};
}

// The same file again only takes the new sections: the page texts are rebuilt when loaded, and the
// highlight is redone only if the evidence changed.
void PdfSourceView::setDocument(const std::filesystem::path& file, std::vector<TextSection> sections) {
  sections_ = std::move(sections);
  if (file == file_) {
    if (document_) readPages();
    applyHighlight(false);
    return;
  }
  file_ = file;
  // Every new file bumps the generation; a load or render answer carrying an older one is dropped
  // on arrival.
  const std::uint64_t generation = ++generation_;
  document_.reset();
  bitmaps_.clear();
  pending_.clear();
  highlights_.clear();
  highlighted_.reset();
  highlightApplied_ = false;
  renderingFailed_ = false;
  unavailable_.clear();
  caret_.reset();
  anchor_.reset();
  goalX_.reset();
  scanTexts_.clear();
  readable_.clear();
  readableStarts_.clear();
  pageTops_.clear();
  contentHeight_ = 0;
  verticalScrollBar()->setRange(0, 0);
  // Tells the listener the selection is gone, if it reported one.
  report(std::nullopt);
  viewport()->update();

  QPointer<PdfSourceView> self(this);
  // The job opens with the injected opener if set, else the shared pool under the budget; an
  // exception leaves a null document, which applyLoaded stores, so the view stays empty.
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
  // A refused job means nothing will be loaded or rendered for this file.
  if (!posted) renderingFailed_ = true;
}

void PdfSourceView::applyLoaded(std::shared_ptr<const ViewedPdf> document) {
  // Order matters: the highlight needs the page texts from readPages and the page positions from
  // layoutPages to place and scroll to it.
  document_ = std::move(document);
  readPages();
  layoutPages();
  // Forced, since the layout is new even when the evidence is unchanged.
  applyHighlight(true);
  viewport()->update();
  Q_EMIT documentShown();
}

// A scanned page is read, moved over and picked from in its recognised text.
void PdfSourceView::readPages() {
  // Scanned texts come first because pageText, used to build the readable text below, prefers
  // them.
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
    // Pages are joined by one newline and readableStarts_ holds where each begins: e.g. texts of 5
    // and 3 units give starts 0 and 6 and a readable length of 9.
    if (i > 0) readable_ += u'\n';
    readableStarts_.push_back(static_cast<int>(readable_.size()));
    if (const PageText* text = pageText(i + 1)) {
      // Page text is UTF-16 code units, copied into the QString unit for unit.
      readable_ += QString(reinterpret_cast<const QChar*>(text->text.data()), static_cast<qsizetype>(text->text.size()));
    }
  }
  // A caret or selection in a text that changed starts afresh.
  if ((caret_ && !readableOffset(*caret_)) || (anchor_ && !readableOffset(*anchor_))) {
    caret_.reset();
    anchor_.reset();
  }
  // With no caret left, it starts at the beginning of page 1 when that page has a text.
  if (!caret_ && pageText(1)) caret_ = Caret{1, 0};
}

// All pages share one scale that fits the widest page into the viewport less its margins, clamped
// to 0.02–8; e.g. a 612-point page in a 628-pixel viewport gives 612 / 612 = 1.
void PdfSourceView::layoutPages() {
  pageTops_.clear();
  contentHeight_ = 0;
  if (!document_) return;
  double widest = 0;
  for (int i = 0; i < document_->pageCount(); ++i) {
    if (auto page = document_->page(i)) widest = std::max(widest, page->geometry().displayWidth());
  }
  // At least 50 pixels, so a tiny viewport still gives a positive scale.
  const double available = std::max(50.0, viewport()->width() - 2 * kMargin);
  scale_ = widest > 0 ? std::clamp(available / widest, 0.02, 8.0) : 1.0;
  // pageTops_ are content pixels: a margin above every page and one after the last.
  double top = kMargin;
  for (int i = 0; i < document_->pageCount(); ++i) {
    pageTops_.push_back(top);
    const auto page = document_->page(i);
    // A page the document does not give takes no height but still its margin.
    top += (page ? page->geometry().displayHeight() * scale_ : 0) + kMargin;
  }
  contentHeight_ = top;
  verticalScrollBar()->setPageStep(viewport()->height());
  // A stranger's page may claim any height; the bar's range is an int.
  const double range = std::min(std::ceil(contentHeight_) - viewport()->height(), 1e9);
  // A content shorter than the viewport gives a negative range, floored to 0.
  verticalScrollBar()->setRange(0, std::max(0, static_cast<int>(range)));
}

// Pages are centred across the viewport and moved up by the scroll value, so the result is in
// viewport coordinates; empty for a missing or not yet laid out page.
QRectF PdfSourceView::pageRectInViewport(int index) const {
  const ViewedPage* page = document_->page(index);
  if (!page || index >= static_cast<int>(pageTops_.size())) return {};
  const double w = page->geometry().displayWidth() * scale_, h = page->geometry().displayHeight() * scale_;
  return QRectF((viewport()->width() - w) / 2, pageTops_[static_cast<std::size_t>(index)] - verticalScrollBar()->value(),
                w, h);
}

// The page-space rectangle goes through the page geometry's display transform, then is scaled and
// offset by the page's place in the viewport.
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

// force redoes the rectangles and scrolling even for unchanged evidence, as after a layout change.
void PdfSourceView::applyHighlight(bool force) {
  if (!document_) return;
  // The first application after a load counts as a change.
  const bool changed = !highlightApplied_ || evidence_ != highlighted_;
  if (!force && !changed) return;
  highlighted_ = evidence_;
  highlightApplied_ = true;
  highlights_.clear();
  viewport()->update();
  // Only evidence with a page and a section id starting "page:" is drawn; any other leaves no
  // highlight, which also clears the description.
  const int number = evidence_ && evidence_->page && evidence_->section.starts_with("page:") ? *evidence_->page : 0;
  if (number >= 1 && document_->page(number - 1)) {
    for (const Rect& r : pdfsource::highlightRects(*evidence_, pageRef(number - 1))) {
      // Each rectangle grows by 2 points left and right and 1 at top and bottom.
      highlights_.push_back(Mark{number, pdfsource::grown(r, 2, 1)});
    }
  }
  describeHighlight();
  if (highlights_.empty()) return;
  // The keyboard finds the value where the eye does, unless the user is
  // selecting text (to use it for this field).
  if (changed && !readableSelection()) {
    // The caret goes to the evidence's start, clamped to the page text's length.
    caret_ = Caret{number, std::min(evidence_->location, pageText(number)->text.size())};
    anchor_.reset();
    goalX_.reset();
    // No scroll here: the scrolling below brings the whole value into view instead.
    caretMoved(false, std::nullopt);
  }
  // Some room around the value, more above and below to show its rows.
  const QRectF target = toViewport(number, pdfsource::grown(highlights_.front().rect, 38, 119));
  const int value = verticalScrollBar()->value();
  const double top = target.top() + value, bottom = target.bottom() + value;
  // Content positions add the scroll value back; a target above the view or taller than it aligns
  // its top with the view's top, one below aligns its bottom with the view's bottom. E.g. scroll
  // 1000, target top at viewport -50: content top 950, new scroll 950.
  if (top < value || target.height() > viewport()->height()) {
    verticalScrollBar()->setValue(static_cast<int>(std::floor(top)));
  } else if (bottom > value + viewport()->height()) {
    verticalScrollBar()->setValue(static_cast<int>(std::ceil(bottom - viewport()->height())));
  }
}

void PdfSourceView::describeHighlight() {
  // An empty description when nothing is highlighted.
  setAccessibleDescription(highlights_.empty() ? QString() : QString::fromStdString(highlightDescription(*evidence_)));
}

void PdfSourceView::flash(int pageNumber, const Rect& pageRect) {
  // Each flash has its own id, so overlapping flashes expire separately after kFlashMs.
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

// Runs at the end of every paint; the band searched reaches half a viewport above and below what
// is shown.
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
    // The render scale is device pixels per display point.
    const double wanted = scale_ * dpr;
    const double w = page->geometry().displayWidth(), h = page->geometry().displayHeight();
    // A huge page is drawn coarser rather than given gigabytes.
    const double fit = std::sqrt(static_cast<double>(kMaxPagePixels) / std::max(1.0, w * h));
    const double renderScale = std::min(wanted, fit);
    // A page with a bitmap at this scale, a render in flight or marked unavailable is skipped; a
    // new scale, from a resize or another pixel ratio, asks again.
    if (auto it = bitmaps_.find(i); it != bitmaps_.end() && it->second.scale == renderScale) continue;
    if (pending_.count(i) || unavailable_.count(i)) continue;
    pending_.insert(i);
    const std::uint64_t generation = generation_;
    // The job holds its own reference to the document, so the document outlives a switch to
    // another file while it runs.
    std::shared_ptr<const ViewedPdf> document = document_;
    const bool posted = worker_->post(
        [self, document, i, renderScale, generation, w, h] {
          QImage image;
          bool unavailable = false;
          try {
            if (auto bitmap = document->render(i, Rect{0, 0, w, h}, renderScale, kMaxPagePixels)) {
              // The QImage wraps the bitmap's buffer without copying; convertToFormat makes an
              // owned copy before the bitmap goes out of scope. A null render leaves a null image,
              // drawn as a blank white page.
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
    // A refused job stops this and every later request through renderingFailed_.
    if (!posted) {
      pending_.erase(i);
      renderingFailed_ = true;
      return;
    }
  }
}

QSize PdfSourceView::bitmapSize(int pageNumber) const {
  // pageNumber is 1-based; an empty size when the page has no bitmap.
  const auto it = bitmaps_.find(pageNumber - 1);
  return it == bitmaps_.end() ? QSize() : it->second.image.size();
}

void PdfSourceView::applyRender(int index, double scale, QImage image, bool unavailable) {
  pending_.erase(index);
  // An unavailable page loses any bitmap and is never requested again for this file.
  if (unavailable) {
    unavailable_.insert(index);
    bitmaps_.erase(index);
  } else {
    bitmaps_[index] = Bitmap{std::move(image), scale};
  }
  trimBitmaps();
  viewport()->update();
  // The signal carries the 1-based page number.
  Q_EMIT pageRendered(index + 1);
}

// Evicts the bitmap whose page centre lies farthest from the view's centre until at most
// kMaxBitmaps remain and their pixels fit kMaxBitmapPixels; the pixel limit never removes the last
// one.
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
      // Distances are in content pixels: the page centre in the viewport plus the scroll value.
      const double d = std::abs(r.center().y() + verticalScrollBar()->value() - centre);
      if (d > distance) distance = d, farthest = it;
    }
    bitmaps_.erase(farthest);
  }
}

// Drawn in layers, each over the last: pages, selection, evidence highlights, flashes, caret.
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
    // Growing by half a pixel puts the thin border just outside the page's edge.
    painter.drawRect(rect.adjusted(-0.5, -0.5, 0.5, 0.5));
  }
  painter.setPen(Qt::NoPen);
  if (anchor_ && caret_ && *anchor_ != *caret_) {
    painter.setBrush(withAlpha(palette().highlight().color(), 0.35));
    const auto [from, to] = std::minmax(*anchor_, *caret_);
    // A selection over several pages is painted page by page, using selectedOn for each page's
    // span.
    for (int page = from.page; page <= to.page; ++page) {
      const PageText* text = pageText(page);
      const auto span = selectedOn(page);
      if (!text || !span || !pageRectInViewport(page - 1).intersects(visible)) continue;
      for (const Rect& r : lineRects(*text, span->first, span->second - span->first)) {
        painter.drawRect(toViewport(page, r));
      }
    }
  }
  painter.setBrush(withAlpha(ui::Colors::indigo(), 0.3));
  std::vector<QRectF> marked;
  for (const Mark& m : highlights_) marked.push_back(toViewport(m.page, m.rect));
  for (const QRectF& r : marked) painter.drawRect(r);
  // The outline is drawn around all highlight rectangles together, after their fill.
  ui::outlineRects(painter, marked, ui::highlightOutline(ui::Colors::indigo(), Qt::white));
  painter.setBrush(withAlpha(systemBlue(), 0.45));
  for (const auto& [id, m] : flashes_) painter.drawRect(toViewport(m.page, m.rect));
  // Pages are white in either appearance: the caret is black.
  if (caretDrawn()) painter.fillRect(caretRect(), Qt::black);
  painter.end();
  // Asking after painting means each scroll or resize that repaints requests the pages newly in
  // view.
  requestVisibleRenders();
}

void PdfSourceView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (!document_) return;
  const double before = scale_;
  layoutPages();
  // A new scale moves the highlight on screen, so its rectangles and scrolling are redone.
  if (scale_ != before && !highlights_.empty()) applyHighlight(true);
}

// Pages are placed from the scroll value at paint time, so scrolling only repaints.
void PdfSourceView::scrollContentsBy(int, int) { viewport()->update(); }

// The first page containing the point wins; with nearestPage, a point within kMargin above or
// below a page also counts. The point is clamped into the page, divided by the scale into display
// points, then converted to page space.
std::optional<PdfSourceView::Hit> PdfSourceView::hitAt(QPointF p, bool nearestPage) const {
  if (!document_) return std::nullopt;
  int index = -1;
  for (int i = 0; i < document_->pageCount(); ++i) {
    const QRectF r = pageRectInViewport(i);
    if (r.contains(p)) {
      index = i;
      break;
    }
    // A point in the gap between two pages lies within the margin of both; the later page wins.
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
  pressPosition_ = event->position();
  // The selection before the press lets caretMoved tell accessibility whether the selection
  // changed.
  const auto before = readableSelection();
  anchor_.reset();
  goalX_.reset();
  // The keyboard goes on from where the pointer pressed.
  if (pressed_) {
    if (const PageText* text = pageText(pressed_->page)) {
      // The caret goes to the nearest unit; a press beside every page clears the selection but
      // leaves the caret where it was.
      if (const auto at = nearestCharacter(*text, pressed_->point)) caret_ = Caret{pressed_->page, *at};
    }
  }
  caretMoved(false, before);
}

void PdfSourceView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !pressed_) return;
  // Once the pointer has moved kDragDistance pixels the press is a drag; from then each move
  // selects from the press to the current point.
  if (!dragging_ && QLineF(pressPosition_, event->position()).length() < kDragDistance) return;
  dragging_ = true;
  const auto hit = hitAt(event->position(), true);
  const PageText* from = pageText(pressed_->page);
  const PageText* to = hit ? pageText(hit->page) : nullptr;
  const auto a = from ? nearestCharacter(*from, pressed_->point) : std::nullopt;
  const auto b = to ? nearestCharacter(*to, hit->point) : std::nullopt;
  // Without a unit at both ends the selection stays as it was.
  if (!a || !b) return;
  // The units under both ends are selected, a surrogate pair whole.
  const auto after = [](const PageText& text, std::size_t i) {
    // A following unit in 0xDC00–0xDFFF is a low surrogate, so the end steps past the whole pair.
    return i + 1 < text.text.size() && (text.text[i + 1] & 0xFC00) == 0xDC00 ? i + 2 : i + 1;
  };
  const Caret start{pressed_->page, *a}, end{hit->page, *b};
  // E.g. a press on unit 4 dragged to unit 9 of the same page: anchor 4, caret 10, so units 4 and
  // 9 are both selected; dragged backward, anchor 10 and caret 4.
  if (start <= end) {
    anchor_ = start;
    caret_ = Caret{end.page, after(*to, *b)};
  } else {
    anchor_ = Caret{start.page, after(*from, *a)};
    caret_ = end;
  }
  viewport()->update();
}

void PdfSourceView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  const auto pressed = std::exchange(pressed_, std::nullopt);
  // Release after a double click does nothing; after a drag it only reports the selection;
  // otherwise it picks the token under the press point.
  if (std::exchange(doubleClicked_, false)) return;
  if (std::exchange(dragging_, false)) return caretMoved(false, std::nullopt);
  if (!pressed || !document_) return;
  const auto pick = pdfsource::pick(pageRef(pressed->page - 1), pressed->point, sections_);
  if (!pick) return;
  // Only a rectangle with non-negative width and height flashes.
  if (pick->rect && pick->rect->width >= 0 && pick->rect->height >= 0) flash(pressed->page, *pick->rect);
  if (onPick_) {
    // The request carries the release point in global coordinates.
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
  // Only a change reaches the listener; equal evidence is not reported again.
  if (selection == selection_) return;
  selection_ = selection;
  if (onSelection_) onSelection_(selection_);
}

std::unique_ptr<QMenu> PdfSourceView::contextMenu() {
  auto menu = std::make_unique<QMenu>(this);
  // The entries a text view's own menu has, with their keys.
  const auto keyed = [](const QString& title, QKeySequence::StandardKey key) {
    return title + u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
  };
  QAction* copy = menu->addAction(keyed(tr("&Copy"), QKeySequence::Copy));
  const QString selected = selectedText();
  copy->setEnabled(!selected.isEmpty());
  // The copy action keeps the text selected when the menu was built.
  connect(copy, &QAction::triggered, this, [selected] { QApplication::clipboard()->setText(selected); });
  QAction* all = menu->addAction(keyed(tr("Select All"), QKeySequence::SelectAll));
  all->setEnabled(!readable_.isEmpty());
  connect(all, &QAction::triggered, this, &PdfSourceView::selectAll);
  // The hook may add entries, given the reported single-page selection.
  if (menuHook_) menuHook_(*menu, selection_);
  PickMenu::startOnFirstEntry(*menu);
  return menu;
}

void PdfSourceView::contextMenuEvent(QContextMenuEvent* event) {
  // A menu asked for from the keyboard goes to openKeyboardMenu, which may pick a token instead.
  if (event->reason() == QContextMenuEvent::Keyboard) return openKeyboardMenu();
  std::unique_ptr<QMenu> menu = contextMenu();
  menu->exec(event->globalPos());
}

void PdfSourceView::keyPressEvent(QKeyEvent* event) {
  const sourcekeys::Command command = sourcekeys::read(*event);
  // Keys with no command, and every key before a document loads, go to the scroll area.
  if (command.kind == sourcekeys::Command::Kind::none || !document_) return QAbstractScrollArea::keyPressEvent(event);
  run(command);
  event->accept();
}

void PdfSourceView::run(const sourcekeys::Command& command) {
  using Kind = sourcekeys::Command::Kind;
  using sourcekeys::Unit;
  switch (command.kind) {
    case Kind::none: return;
    case Kind::menu: return openKeyboardMenu();
    case Kind::selectAll: return selectAll();
    case Kind::copy:
      if (const QString text = selectedText(); !text.isEmpty()) QApplication::clipboard()->setText(text);
      return;
    case Kind::move: break;
  }
  if (!caret_) return;
  std::optional<Caret> to;
  const auto range = readableSelection();
  // Line and page moves follow the page geometry; other steps go over the joined readable text, so
  // word and character steps cross pages at the joining newline.
  if (command.unit == Unit::line) {
    to = lineFrom(*caret_, command.forward);
  } else if (command.unit == Unit::page) {
    to = pageFrom(command.forward);
  } else if (range && command.unit == Unit::character && !command.extend) {
    // Left or Right ends a selection at its start or end, as in a text field.
    to = caretAt(command.forward ? range->second : range->first);
  } else if (const auto at = readableOffset(*caret_)) {
    const std::u16string_view text(reinterpret_cast<const char16_t*>(readable_.utf16()),
                                   static_cast<std::size_t>(readable_.size()));
    if (const auto offset = sourcekeys::step(text, static_cast<std::size_t>(*at), command)) {
      to = caretAt(static_cast<int>(*offset));
    }
  }
  if (!to) return;
  // Up and Down keep aiming where the run of them began.
  const std::optional<double> goal = command.unit == Unit::line ? goalX_ : std::nullopt;
  // moveCaret clears goalX_, so it is restored afterwards; it lasts only through a run of Up and
  // Down.
  moveCaret(*to, command.extend);
  goalX_ = goal;
}

void PdfSourceView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  // The caret blinks only while the view has focus.
  restartBlink();
  viewport()->update();
}

void PdfSourceView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  restartBlink();
  viewport()->update();
}

// None for a page without a text, out of range, or an offset beyond its text; an offset equal to
// the text's length, its end, is valid.
std::optional<int> PdfSourceView::readableOffset(const Caret& caret) const {
  const PageText* text = pageText(caret.page);
  if (!text || caret.page < 1 || caret.page > static_cast<int>(readableStarts_.size()) ||
      caret.offset > text->text.size()) {
    return std::nullopt;
  }
  return readableStarts_[static_cast<std::size_t>(caret.page - 1)] + static_cast<int>(caret.offset);
}

std::optional<PdfSourceView::Caret> PdfSourceView::caretAt(int offset) const {
  if (offset < 0 || readableStarts_.empty() || offset > readable_.size()) return std::nullopt;
  // upper_bound finds the last page starting at or before offset; e.g. starts {0, 6}: offset 5
  // gives page 1 offset 5 (the joining newline), offset 6 gives page 2 offset 0.
  const auto after = std::upper_bound(readableStarts_.begin(), readableStarts_.end(), offset);
  const auto index = static_cast<std::size_t>(after - readableStarts_.begin()) - 1;
  return Caret{static_cast<int>(index) + 1, static_cast<std::size_t>(offset - readableStarts_[index])};
}

std::optional<int> PdfSourceView::readableOffsetAt(QPointF viewportPoint) const {
  const auto hit = hitAt(viewportPoint, false);
  const PageText* text = hit ? pageText(hit->page) : nullptr;
  // characterAt needs a unit under the point, unlike the nearestCharacter used by the pointer.
  const auto at = text ? characterAt(*text, hit->point) : std::nullopt;
  return at ? readableOffset(Caret{hit->page, *at}) : std::nullopt;
}

// Scrolls only when the unit is out of view, centring it; a unit without a box falls back to its
// page's rectangle.
void PdfSourceView::reveal(int readableOffset) {
  const auto at = caretAt(readableOffset);
  const PageText* text = at ? pageText(at->page) : nullptr;
  if (!text) return;
  const auto box = text->rect(at->offset, 1);
  const QRectF r = box ? toViewport(at->page, *box) : pageRectInViewport(at->page - 1);
  QScrollBar* bar = verticalScrollBar();
  if (r.top() < 0 || r.bottom() > viewport()->height()) {
    bar->setValue(bar->value() + static_cast<int>(std::floor(r.center().y() - viewport()->height() / 2.0)));
  }
}

std::optional<std::pair<int, int>> PdfSourceView::readableSelection() const {
  // An ordered [from, to) pair of readable offsets; none when caret and anchor coincide.
  if (!anchor_ || !caret_ || *anchor_ == *caret_) return std::nullopt;
  const auto a = readableOffset(*anchor_), b = readableOffset(*caret_);
  if (!a || !b) return std::nullopt;
  return std::minmax(*a, *b);
}

QString PdfSourceView::selectedText() const {
  const auto range = readableSelection();
  return range ? readable_.mid(range->first, range->second - range->first) : QString();
}

// The span of a page inside the selection: the whole text of pages between the ends, from the
// start offset on the first page, up to the end offset on the last.
std::optional<std::pair<std::size_t, std::size_t>> PdfSourceView::selectedOn(int page) const {
  const PageText* text = pageText(page);
  if (!text || !anchor_ || !caret_ || *anchor_ == *caret_) return std::nullopt;
  const auto [from, to] = std::minmax(*anchor_, *caret_);
  if (page < from.page || page > to.page) return std::nullopt;
  const std::size_t start = page == from.page ? from.offset : 0;
  const std::size_t end = page == to.page ? to.offset : text->text.size();
  if (start >= end) return std::nullopt;
  return std::pair(start, end);
}

// Only a selection within one page is a value to use; one over two pages
// is shown and copied but reported as none.
std::optional<Evidence> PdfSourceView::currentSelection() const {
  if (!document_ || !anchor_ || !caret_ || *anchor_ == *caret_ || anchor_->page != caret_->page) return std::nullopt;
  const auto [from, to] = std::minmax(anchor_->offset, caret_->offset);
  return pdfsource::selection(pageRef(caret_->page - 1), from, to, sections_);
}

void PdfSourceView::moveCaret(Caret to, bool extend) {
  const PageText* text = pageText(to.page);
  if (!text) return;
  // The offset is clamped to the page text; extending keeps an existing anchor, or sets one at the
  // old caret, or at the target when there was no caret.
  to.offset = std::min(to.offset, text->text.size());
  const auto before = readableSelection();
  if (!extend) {
    anchor_.reset();
  } else if (!anchor_) {
    anchor_ = caret_.value_or(to);
  }
  caret_ = to;
  goalX_.reset();
  caretMoved(true, before);
}

void PdfSourceView::selectAll() {
  // From the start of page 1 to the end of the last page.
  const auto first = caretAt(0), last = caretAt(static_cast<int>(readable_.size()));
  if (!first || !last) return;
  const auto before = readableSelection();
  anchor_ = first;
  caret_ = last;
  goalX_.reset();
  caretMoved(false, before);
}

// Reports the single-page selection, restarts the blink so the caret shows at once, scrolls to the
// caret when asked, then sends accessibility a cursor event and, if the range differs from
// selectedBefore, a selection event.
void PdfSourceView::caretMoved(bool scroll, std::optional<std::pair<int, int>> selectedBefore) {
  report(currentSelection());
  restartBlink();
  if (scroll) scrollToCaret();
  viewport()->update();
  if (!QAccessible::isActive() || !caret_) return;
  const int at = readableOffset(*caret_).value_or(0);
  QAccessibleTextCursorEvent moved(this, at);
  QAccessible::updateAccessibility(&moved);
  const auto selected = readableSelection();
  if (selected == selectedBefore) return;
  // -1 for both ends when nothing is selected.
  QAccessibleTextSelectionEvent selection(this, selected ? selected->first : -1, selected ? selected->second : -1);
  selection.setCursorPosition(at);
  QAccessible::updateAccessibility(&selection);
}

std::optional<PdfSourceView::Caret> PdfSourceView::lineFrom(Caret at, bool down) {
  const pdfsource::PageRef here = pageRef(at.page - 1);
  // The goal is taken from the caret's place only at the start of a run of line moves.
  if (!goalX_) goalX_ = pdfsource::caretX(here, at.offset);
  if (const auto to = pdfsource::lineStep(here, at.offset, down, goalX_)) return Caret{at.page, *to};
  // Past the page's first or last line, the next page in that direction with a text line is
  // entered: its first line going down, its last going up.
  for (int page = at.page + (down ? 1 : -1); page >= 1 && page <= pageCount(); page += down ? 1 : -1) {
    if (const auto to = pdfsource::edgeLine(pageRef(page - 1), down, goalX_)) return Caret{page, *to};
  }
  return std::nullopt;
}

// Scrolls by one page step; if the bar did not move, being at the top or bottom, the caret goes to
// the readable text's start or end.
std::optional<PdfSourceView::Caret> PdfSourceView::pageFrom(bool down) {
  QScrollBar* bar = verticalScrollBar();
  const Caret from = *caret_;
  const QRectF caret = caretRect();
  const int before = bar->value();
  bar->setValue(before + (down ? bar->pageStep() : -bar->pageStep()));
  if (bar->value() == before) return caretAt(down ? static_cast<int>(readable_.size()) : 0);
  // The caret keeps its place in the view while the pages move under it.
  std::optional<Caret> to;
  // The caret's viewport point, held inside the viewport, is looked up on the pages now under it.
  const QPointF kept(caret.center().x(), std::clamp(caret.center().y(), 0.0, viewport()->height() - 1.0));
  if (const auto hit = hitAt(kept, true)) {
    if (const PageText* text = pageText(hit->page)) {
      if (const auto at = nearestCharacter(*text, hit->point)) to = Caret{hit->page, *at};
    }
  }
  // Where the pages hold little text the nearest may lie behind: on at least a line.
  if (!to || (down ? *to <= from : *to >= from)) to = lineFrom(from, down);
  // A page move starts a new run, so the next Up or Down takes its goal afresh.
  goalX_.reset();
  return to ? to : caretAt(down ? static_cast<int>(readable_.size()) : 0);
}

bool PdfSourceView::caretDrawn() const { return caret_ && caretOn_ && hasFocus(); }

void PdfSourceView::restartBlink() {
  // Each move shows the caret at once; it blinks as the desktop's text carets do.
  caretOn_ = true;
  // The flash time is a full on-and-off cycle, so the caret toggles every half; a time of 0 stops
  // blinking.
  const int period = QApplication::cursorFlashTime();
  if (hasFocus() && caret_ && period > 0) {
    blink_->start(period / 2);
  } else {
    blink_->stop();
  }
}

// A 1.5-pixel bar at the left of the caret's unit; at a newline or a unit without a box, after the
// previous printed unit on its line, else before the next; with none on the line, a 14-pixel bar
// near the page's top-left.
QRectF PdfSourceView::caretRect() const {
  if (!caret_) return {};
  const PageText* text = pageText(caret_->page);
  if (!text) return {};
  constexpr double kWidth = 1.5;
  const std::u16string_view units = text->text;
  const std::size_t at = std::min(caret_->offset, units.size());
  if (const auto box = text->rect(at, 1); box && at < units.size() && units[at] != u'\n') {
    const QRectF r = toViewport(caret_->page, *box);
    return QRectF(r.left(), r.top(), kWidth, r.height());
  }
  // Between words or at a line's end: after the nearest printed unit before
  // on its line, else before the nearest after.
  for (std::size_t i = at; i > 0 && units[i - 1] != u'\n'; --i) {
    if (const auto box = text->rect(i - 1, 1)) {
      const QRectF r = toViewport(caret_->page, *box);
      return QRectF(r.right(), r.top(), kWidth, r.height());
    }
  }
  for (std::size_t i = at; i < units.size() && units[i] != u'\n'; ++i) {
    if (const auto box = text->rect(i, 1)) {
      const QRectF r = toViewport(caret_->page, *box);
      return QRectF(r.left(), r.top(), kWidth, r.height());
    }
  }
  const QRectF page = pageRectInViewport(caret_->page - 1);
  return QRectF(page.left() + 4, page.top() + 4, kWidth, 14);
}

void PdfSourceView::scrollToCaret() {
  const QRectF r = caretRect();
  if (r.isEmpty()) return;
  // Pixels of room left between the caret and the viewport's edge after scrolling.
  constexpr double kRoom = 40;
  QScrollBar* bar = verticalScrollBar();
  if (r.top() < 0) {
    bar->setValue(bar->value() + static_cast<int>(std::floor(r.top() - kRoom)));
  } else if (r.bottom() > viewport()->height()) {
    bar->setValue(bar->value() + static_cast<int>(std::ceil(r.bottom() - viewport()->height() + kRoom)));
  }
}

// The menu key first picks the token at the selection's start or at the caret, as a click would;
// only when there is none does the context menu open below the caret, or at the view's centre
// without one.
void PdfSourceView::openKeyboardMenu() {
  const QRectF at = caretRect();
  const QPoint where = viewport()->mapToGlobal(at.isEmpty() ? viewport()->rect().center() : at.bottomLeft().toPoint());
  if (caret_ && document_) {
    // The token where the selection starts, else at the caret.
    const Caret from = anchor_ ? std::min(*anchor_, *caret_) : *caret_;
    if (const auto pick = pdfsource::pickAt(pageRef(from.page - 1), from.offset, sections_)) {
      if (pick->rect && pick->rect->width >= 0 && pick->rect->height >= 0) flash(from.page, *pick->rect);
      if (onPick_) onPick_(PickRequest{pick->pick, pdfsource::evidence(*pick, from.page), where});
      return;
    }
  }
  contextMenu()->exec(where);
}

}  // namespace velbro
