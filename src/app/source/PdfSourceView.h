// The PDF source viewer of the review screen: the document's pages in one
// continuous column scaled to the width, the evidence of the field under
// review highlighted (one rectangle per text line, or the stored rectangle
// on a scanned page) and scrolled into view, a click on a value token turned
// into a pick (the token flashes; the pick callback gets it to open the pick
// menu), a drag reported as a selection, and a context menu that the menu
// hook may extend.
//
// The keyboard does the same without a mouse, with the source viewers' key
// map (SourceKeys.h): a blinking caret on the pages' text, one line feed
// between pages, moves by characters, words, lines, pages of the view and
// to a line's or the text's edges, on over page ends (the view scrolls to
// keep it in sight); Shift with them selects, Ctrl+A selects all, Ctrl+C
// copies, and the Menu key or Shift+F10 picks the token at the caret, else
// opens the context menu. A new evidence brings the caret to its start
// unless text is selected. A selection over two pages is shown and copied
// but reported as none. Assistive technology reads the pages' text with the
// caret and the selection through the text interface, and the highlighted
// value in the view's description. A scanned page offers its recognised
// text the same way, each unit placed by its share of the recognised line.
//
// Page text, glyph boxes and page geometry come from DocumentKit's PDF text
// layer, the same pass intake ran, so offsets here are offsets into the
// page's section text. The file is read and pages are rendered in a viewing
// worker process (DocumentViewing.h), asked from one thread; only pages in
// view are drawn and at most kMaxBitmaps page bitmaps are kept. A page whose
// worker broke a limit or died shows "This document could not be shown
// safely." and the next page is drawn by a fresh worker; a job still waiting
// past the budget (and a grace) is abandoned and the document shows no more
// pages.
//
// GUI thread only. The viewer writes nothing; the callbacks decide.
#pragma once

#include "ExtractionWorker/DocumentViewing.h"
#include "ExtractionEngine/SourcePicker.h"
#include "VelbroCore/DocumentText.h"
#include "VelbroCore/Results.h"
#include "app/source/PdfPicking.h"
#include "app/source/SourceKeys.h"

#include <QAbstractScrollArea>
#include <QImage>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QMenu;
class QTimer;

namespace velbro {

class RenderWorker;

class PdfSourceView : public QAbstractScrollArea {
  Q_OBJECT

 public:
  struct PickRequest {
    SourcePicker::Pick pick;  // location and length in the page's section text
    Evidence evidence;        // the token's evidence
    QPoint globalPosition;    // where to pop the pick menu up
  };
  using PickCallback = std::function<void(const PickRequest&)>;
  // Nothing when the selection became empty or unusable.
  using SelectionCallback = std::function<void(const std::optional<Evidence>&)>;
  // Called with the context menu before it is shown, and the selection.
  using MenuHook = std::function<void(QMenu&, const std::optional<Evidence>& selection)>;

  static constexpr std::size_t kMaxBitmaps = 6;
  // The most pixels one page bitmap may hold (32 MB; an A4 page 1,600 pixels
  // wide needs 3.6 million); a larger page is drawn at a lower resolution.
  static constexpr long long kMaxPagePixels = 8'000'000;
  // All bitmaps together (96 MB), whatever the pages claim.
  static constexpr long long kMaxBitmapPixels = 3 * kMaxPagePixels;
  static constexpr std::chrono::milliseconds kBudget{10'000};
  static constexpr int kFlashMs = 1200;

  explicit PdfSourceView(QWidget* parent = nullptr, std::chrono::milliseconds budget = kBudget);
  ~PdfSourceView() override;

  // A new file blanks the view and loads it; the same file keeps the pages
  // and only takes the new sections.
  void setDocument(const std::filesystem::path& file, std::vector<TextSection> sections);
  // Highlights and scrolls to the evidence; recomputed only when it changed.
  void showEvidence(const std::optional<Evidence>& evidence);
  // Flashes a page-space rectangle on a page (1-based) for kFlashMs.
  void flash(int pageNumber, const Rect& pageRect);

  // How the worker thread opens a file: the shared viewing pool unless a
  // test fakes it. Null or throwing: the view stays blank.
  using Opener = std::function<std::shared_ptr<const ViewedPdf>(const std::filesystem::path&)>;
  void setOpener(Opener opener) { opener_ = std::move(opener); }

  void setPickCallback(PickCallback callback) { onPick_ = std::move(callback); }
  void setSelectionCallback(SelectionCallback callback) { onSelection_ = std::move(callback); }
  void setMenuHook(MenuHook hook) { menuHook_ = std::move(hook); }

  // What is on screen, for tests and captures.
  bool loaded() const { return document_ != nullptr; }
  int pageCount() const;
  const PageText* pageText(int pageNumber) const;
  struct Mark {
    int page;   // 1-based
    Rect rect;  // page space, grown as drawn
  };
  const std::vector<Mark>& highlights() const { return highlights_; }
  std::vector<Mark> flashes() const;
  std::optional<Evidence> selection() const { return selection_; }
  std::size_t bitmapCount() const { return bitmaps_.size(); }
  // A page (1-based) whose render failed: it shows the unavailable text.
  bool pageUnavailable(int pageNumber) const { return unavailable_.count(pageNumber - 1) > 0; }
  // The pixel size of a page's bitmap; empty when none is held.
  QSize bitmapSize(int pageNumber) const;
  double scale() const { return scale_; }
  // A page-space rectangle in viewport coordinates.
  QRectF toViewport(int pageNumber, const Rect& pageRect) const;
  // The context menu as it would be shown now (the hook applied).
  std::unique_ptr<QMenu> contextMenu();

  // The keyboard's caret: a page (1-based) and an offset into its text.
  struct Caret {
    int page = 1;
    std::size_t offset = 0;
    friend auto operator<=>(const Caret&, const Caret&) = default;
  };
  // Set from the document's first page on; none while nothing is shown.
  std::optional<Caret> caret() const { return caret_; }
  // The pages' text as assistive technology reads it, and where a caret
  // lies in it (none for a page the text does not hold).
  const QString& readableText() const { return readable_; }
  std::optional<int> readableOffset(const Caret& caret) const;
  std::optional<Caret> caretAt(int readableOffset) const;
  // The readable offset printed at a viewport point; none beside the text.
  std::optional<int> readableOffsetAt(QPointF viewportPoint) const;
  // Scrolls the place of a readable offset into view.
  void reveal(int readableOffset);
  // The selection as [start, end) of the readable text; none without one.
  std::optional<std::pair<int, int>> readableSelection() const;
  QString selectedText() const;
  // Puts the caret there; with `extend` the selection runs from where it
  // began (its anchor) to there.
  void moveCaret(Caret to, bool extend);
  void selectAll();
  // The caret's place in viewport coordinates; empty without one.
  QRectF caretRect() const;
  // Whether the caret is drawn now: with the keyboard, in its blink's on phase.
  bool caretDrawn() const;

 Q_SIGNALS:
  void documentShown();
  void pageRendered(int pageNumber);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  struct Bitmap {
    QImage image;
    double scale = 0;
  };
  struct Hit {
    int page = 0;  // 1-based
    PagePoint point;
  };

  void applyLoaded(std::shared_ptr<const ViewedPdf> document);
  // The pages' texts (a scanned page's from its section) and the readable text.
  void readPages();
  void layoutPages();
  void applyHighlight(bool force);
  void requestVisibleRenders();
  void applyRender(int index, double scale, QImage image, bool unavailable);
  void trimBitmaps();
  void report(const std::optional<Evidence>& selection);
  std::optional<Hit> hitAt(QPointF viewportPoint, bool nearestPage) const;
  pdfsource::PageRef pageRef(int index) const;
  QRectF pageRectInViewport(int index) const;
  // A key of the shared key map.
  void run(const sourcekeys::Command& command);
  std::optional<Caret> lineFrom(Caret at, bool down);
  std::optional<Caret> pageFrom(bool down);
  // The caret moved (and the selection with it): told to the callbacks and
  // assistive technology, the blink restarted, and, with `scroll`, in sight.
  void caretMoved(bool scroll, std::optional<std::pair<int, int>> selectedBefore);
  std::optional<Evidence> currentSelection() const;
  // The selected range of one page's text; none when the selection misses it.
  std::optional<std::pair<std::size_t, std::size_t>> selectedOn(int page) const;
  // The Menu key: the pick menu of the token at the caret, else the context menu.
  void openKeyboardMenu();
  void scrollToCaret();
  void restartBlink();
  // The highlight as the view's accessible description.
  void describeHighlight();

  std::unique_ptr<RenderWorker> worker_;

  std::filesystem::path file_;
  std::vector<TextSection> sections_;
  std::uint64_t generation_ = 0;
  std::chrono::milliseconds budget_;
  std::shared_ptr<const ViewedPdf> document_;
  bool renderingFailed_ = false;
  std::set<int> unavailable_;  // by 0-based page index

  std::vector<double> pageTops_;  // in points at scale 1 plus gaps at viewport scale
  double scale_ = 1;
  double contentHeight_ = 0;
  std::map<int, Bitmap> bitmaps_;  // by 0-based page index
  std::set<int> pending_;

  std::optional<Evidence> evidence_;
  std::optional<Evidence> highlighted_;
  bool highlightApplied_ = false;
  std::vector<Mark> highlights_;
  std::map<std::uint64_t, Mark> flashes_;
  std::uint64_t nextFlash_ = 0;

  std::optional<Hit> pressed_;
  QPointF pressPosition_;
  bool dragging_ = false;
  bool doubleClicked_ = false;
  std::optional<Evidence> selection_;  // as last reported
  std::optional<Caret> caret_;
  std::optional<Caret> anchor_;  // where the selection began; none without one
  // Where across the page Up and Down aim, kept over a run of them so that a
  // short line passed on the way does not pull the caret aside.
  std::optional<double> goalX_;
  QTimer* blink_;
  bool caretOn_ = true;
  std::map<int, PageText> scanTexts_;  // by page number
  QString readable_;
  std::vector<int> readableStarts_;  // by 0-based page index

  Opener opener_;
  PickCallback onPick_;
  SelectionCallback onSelection_;
  MenuHook menuHook_;
};

}  // namespace velbro
