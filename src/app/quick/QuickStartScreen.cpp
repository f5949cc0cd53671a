/*
 * Builds the Quick Extract start screen: a fixed header with a magnifying-glass label, a search
 * field and a method badge, then a divider and a scroll area whose content is rebuilt from the
 * view's rows. Typed text goes to the view through setQuery, and a clicked row goes to the view's
 * pressRow with its index and row. The view then calls refresh or rebuildRows to show its new
 * state. Each rebuild makes a fresh host of section headings, RowWidget rows and an optional error
 * label, and removes the previous host only when the event loop turns. The constructor builds the
 * header, which refresh needs because it reads glass_, search_ and badge_.
 */
#include "app/quick/QuickStartScreen.h"

#include "app/model/AppModel.h"
#include "app/quick/QuickExtractView.h"
#include "app/quick/QuickStyle.h"
#include "app/ui/AccessibleRows.h"
#include "app/ui/Icons.h"
#include "app/ui/KeyGlyphs.h"
#include "app/ui/Style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace velbro {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// The selected row's ground: the accent, faint, over the panel.
QColor selectionTint() {
  QColor tint = ui::Colors::velbroBlue();
  // 16% opacity: rows compose this tint over the window colour with shownOver to find the ground
  // that their detail text must read on.
  tint.setAlphaF(0.16f);
  return tint;
}

// Any status other than orange maps to green; the only caller passes rows whose status is not
// none.
QColor statusColor(quick::Row::Status status) {
  return status == quick::Row::Status::orange ? ui::Colors::orange() : ui::Colors::green();
}

// One row: a leading mark, the title, the detail and the key badge; the
// selected row on a tinted rounded background. Clicking runs it.
class RowWidget : public QWidget {
 public:
  // `palette`: the panel's, which the row is shown in.
  RowWidget(const quick::Row& row, bool selected, const QPalette& palette, std::function<void()> pressed,
            QWidget* parent)
      : QWidget(parent), selected_(selected), pressed_(std::move(pressed)) {
    // Every row gets the same 40 px height, and no row takes the keyboard: the selection comes
    // from the view's state, not from focus.
    setFixedHeight(40);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    ui::markAsListItem(*this);  // before the names, which tell assistive technology
    setAccessibleName(qt(row.title));
    setAccessibleDescription(qt(row.detail));
    // False here; rebuildRows repeats this call with true for the selected row only when the user
    // moved the selection.
    ui::setListItemSelected(*this, selected, false);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 0, 10, 0);
    layout->setSpacing(12);

    auto* mark = new QLabel(this);
    mark->setFixedSize(24, 24);
    mark->setAlignment(Qt::AlignCenter);
    // A status row gets an 8 px coloured dot; any other row gets a 24 px rounded square holding
    // its tinted symbol.
    if (row.status != quick::Row::Status::none) {
      QPixmap dot(8, 8);
      dot.fill(Qt::transparent);
      QPainter p(&dot);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(statusColor(row.status));
      p.drawEllipse(0, 0, 8, 8);
      mark->setPixmap(dot);
    } else {
      // Selected: a solid accent square under a white symbol; otherwise mid-grey at 18% opacity,
      // faint on the panel.
      QColor fill = selected ? ui::Colors::velbroBlue() : QColor(128, 128, 128);
      if (!selected) fill.setAlphaF(0.18f);
      mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 6px;").arg(fill.name(QColor::HexArgb)));
      // The theme draws its symbols dark: in the panel's own text colour
      // they read in both appearances, white on the accent.
      const QPixmap symbol =
          ui::tinted(row.icon, selected ? QColor(Qt::white) : palette.color(QPalette::WindowText), 16);
      // If tinting gives a null pixmap, the square is shown without a symbol.
      if (!symbol.isNull()) mark->setPixmap(symbol);
    }
    layout->addWidget(mark);

    auto* title = new QLabel(qt(row.title), this);
    title->setTextFormat(Qt::PlainText);
    layout->addWidget(title);
    layout->addStretch(1);

    auto* detail = new QLabel(qt(row.detail), this);
    detail->setTextFormat(Qt::PlainText);
    // Status rows show their detail in the small value font, others in the caption font.
    if (row.status != quick::Row::Status::none) {
      detail->setFont(ui::Fonts::valueSmall());
    } else {
      detail->setFont(ui::Fonts::caption());
    }
    // The orange is made readable against the ground really under it: the tint over the window
    // when selected, the window alone otherwise.
    if (row.status == quick::Row::Status::orange) {
      // The panel redraws its rows when its appearance changes.
      const QColor window = palette.color(QPalette::Window);
      QPalette p = detail->palette();
      p.setColor(QPalette::WindowText,
                 ui::readableOn(ui::Colors::orange(), selected ? ui::shownOver(selectionTint(), window) : window));
      detail->setPalette(p);
    } else {
      quick::dimmed(detail);
      if (selected) {
        // The panel's dimmed text reads on the panel, not always on the tint.
        const QColor ground = ui::shownOver(selectionTint(), palette.color(QPalette::Window));
        const QColor dim = palette.color(QPalette::PlaceholderText);
        QPalette p = detail->palette();
        p.setColor(QPalette::PlaceholderText, ui::dimmedOn(dim, ground, dim.alphaF()));
        detail->setPalette(p);
      }
    }
    // Capped at 320 px so a long detail cannot push the title and the badge out of the row.
    detail->setMaximumWidth(320);
    layout->addWidget(detail);

    // A badge appears only for rows with a shortcut, spelled by linuxKeys.
    if (row.shortcut) {
      auto* badge = new QLabel(qt(ui::linuxKeys(*row.shortcut)), this);
      badge->setFont(ui::Fonts::monospacedCaption());
      // A style sheet draws in the application's palette unless told the
      // panel's text colour: black on the dark panel.
      badge->setStyleSheet(QStringLiteral("color: %1; background: rgba(128,128,128,0.16); border-radius: 4px; "
                                          "padding: 2px 6px;")
                               .arg(palette.color(QPalette::WindowText).name()));
      layout->addWidget(badge, 0, Qt::AlignVCenter);
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // Unselected rows paint nothing, so the panel shows through.
    if (!selected_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(selectionTint());
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Fires only when the left button is released inside the row, so a press dragged off the row
    // does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) pressed_();
  }

 private:
  bool selected_;
  // The callback from rebuildRows, which forwards the row's index and row to the view.
  std::function<void()> pressed_;
};

}  // namespace

// Order matters: the header first, because refresh uses its labels and field; the scroll area gets
// stretch 1 so the rows take all the remaining height.
QuickStartScreen::QuickStartScreen(QuickExtractView& view, AppModel& model, QWidget* parent)
    : QWidget(parent), view_(view), model_(model) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildHeader());
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  divider->setStyleSheet("color: rgba(128,128,128,0.3);");
  layout->addWidget(divider);
  // Empty until the first rebuildRows sets its content.
  rowsScroll_ = new QScrollArea(this);
  rowsScroll_->setObjectName("quickRows");
  rowsScroll_->setWidgetResizable(true);
  rowsScroll_->setFrameShape(QFrame::NoFrame);
  rowsScroll_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(rowsScroll_, 1);
}

void QuickStartScreen::refresh() {
  // Re-tinted at each refresh from the view's current palette, so the glass follows appearance
  // changes.
  glass_->setPixmap(ui::tinted("magnifyingglass", ui::secondaryText(view_.palette()), 18));
  // Only the rules mode shows "Rules"; every other mode shows "Rules + AI".
  badge_->setText(model_.mode() == ExtractionMode::rules ? "Rules" : "Rules + AI");
  // A style sheet takes no palette role, so the colour is set from the palette at each redraw.
  badge_->setStyleSheet(QStringLiteral("color: %1; border: 1px solid rgba(128,128,128,0.4); border-radius: 6px;"
                                       " padding: 3px 8px;")
                            .arg(quick::secondaryColor(view_).name(QColor::HexArgb)));
  const QString& query = view_.state().query;
  // Set only when it differs: otherwise setText would move the caret needlessly.
  if (search_->text() != query) {
    // Blocked so this setText emits no textChanged, which would call setQuery back into the view.
    const QSignalBlocker block(search_);
    search_->setText(query);
  }
  rebuildRows();
}

QWidget* QuickStartScreen::buildHeader() {
  auto* header = new QWidget(this);
  header->setFixedHeight(60);
  auto* layout = new QHBoxLayout(header);
  layout->setContentsMargins(18, 0, 18, 0);
  layout->setSpacing(12);

  glass_ = new QLabel(header);
  layout->addWidget(glass_);

  search_ = new QLineEdit(header);
  search_->setObjectName("quickSearch");
  search_->setFrame(false);
  search_->setPlaceholderText(QStringLiteral("Drop a file, paste text, or search documents…"));
  search_->setAccessibleName(search_->placeholderText());
  QFont title3 = ui::Fonts::body();
  title3.setPointSizeF(15);
  search_->setFont(title3);
  QPalette clear = search_->palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  search_->setPalette(clear);
  // The view sees the search field's key events first.
  search_->installEventFilter(&view_);
  // The QPointer drops a text change that arrives after the view is destroyed.
  QPointer<QuickExtractView> view(&view_);
  connect(search_, &QLineEdit::textChanged, this, [view](const QString& text) {
    if (view) view->setQuery(text);
  });
  layout->addWidget(search_, 1);

  badge_ = new QLabel(header);
  badge_->setObjectName("quickMethod");
  badge_->setFont(ui::Fonts::caption());
  layout->addWidget(badge_, 0, Qt::AlignVCenter);
  return header;
}

// Builds a complete new host widget rather than patching the old one, then swaps it into the
// scroll area.
void QuickStartScreen::rebuildRows(bool moved) {
  const QuickExtractView::State& state = view_.state();
  const auto list = view_.rows();
  auto* host = new QWidget();
  host->setObjectName("quickRowList");
  ui::markAsList(*host);
  QWidget* selected = nullptr;
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(2);
  QPointer<QuickExtractView> view(&view_);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const quick::Row& row = list[i];
    // A heading goes before every row whose section differs from the previous row's; sections A,
    // A, B, A give three headings.
    if (i == 0 || row.section != list[i - 1].section) {
      // 8 above the first heading, 14 above a later one (with the rows' 2).
      layout->addSpacing(i == 0 ? 8 : 12);
      auto* heading = new QLabel(qt(row.section), host);
      QFont font = ui::Fonts::caption();
      font.setWeight(QFont::Medium);
      heading->setFont(font);
      heading->setContentsMargins(10, 0, 10, 4);
      quick::dimmed(heading);
      layout->addWidget(heading);
    }
    const int index = static_cast<int>(i);
    // The index and row are captured by value, so the callback needs nothing from this call once
    // it returns; the QPointer drops a press that comes after the view is gone.
    auto* widget = new RowWidget(row, index == state.selection, view_.palette(), [view, index, row] {
      if (view) view->pressRow(index, row);
    }, host);
    widget->setObjectName(qt("quickRow:" + row.id));
    // A selection that matches no index leaves selected null, and no row is drawn selected.
    if (index == state.selection) selected = widget;
    layout->addWidget(widget);
  }
  // The view's error follows the rows, wrapped and in red.
  if (state.error) {
    auto* error = new QLabel(qt(*state.error), host);
    error->setObjectName("quickStartError");
    error->setFont(ui::Fonts::caption());
    error->setWordWrap(true);
    error->setContentsMargins(10, 0, 10, 0);
    ui::useTextColour(*error, ui::Colors::red());
    layout->addWidget(error);
  }
  // The stretch keeps the rows at the top when they are shorter than the scroll area.
  layout->addStretch(1);
  // The old rows go on the next turn: one of them may be running this call.
  if (QWidget* old = rowsScroll_->takeWidget()) {
    // Hidden now, so the old rows vanish at once even though deletion waits.
    old->hide();
    old->deleteLater();
  }
  // The scroll area takes ownership of the new host.
  rowsScroll_->setWidget(host);
  host->show();
  // Only after a move by the user, and only when some row is selected, is the selected row's state
  // set again with true.
  if (moved && selected) ui::setListItemSelected(*selected, true, true);
}

}  // namespace velbro
