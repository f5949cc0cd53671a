/*
 * Binds a segmented control to the model's status filter. The segments are built from kFilters in
 * its fixed order, so a segment's index maps to a filter both ways: the chosen index sets the
 * model's filter, and follow() rebuilds every segment's text and marks the current one. follow()
 * runs at construction and whenever entries, the filter, the sidebar place or the first counts
 * change, so the numbers follow the list the sidebar picked.
 */
#include "app/workspace/StatusFilterBar.h"

#include "app/model/AppModel.h"

#include <QHBoxLayout>

#include <array>

namespace velbro {
namespace {

// This order is both the order of the segments and the meaning of the index the chosen signal
// reports; reordering changes both together.
constexpr std::array<StatusFilter, 4> kFilters = {StatusFilter::all, StatusFilter::verified,
                                                  StatusFilter::needsReview, StatusFilter::duplicates};

QString title(StatusFilter filter) {
  switch (filter) {
    case StatusFilter::all: return QStringLiteral("All");
    case StatusFilter::verified: return QStringLiteral("Verified");
    case StatusFilter::needsReview: return QStringLiteral("Needs Review");
    case StatusFilter::duplicates: return QStringLiteral("Duplicates");
  }
  // Reached only for a value outside the four cases; the segment then has an empty title.
  return {};
}

}  // namespace

StatusFilterBar::StatusFilterBar(AppModel& model, Rows rows, QWidget* parent)
    : QWidget(parent), model_(model), rows_(rows), control_(new ui::SegmentedControl) {
  setObjectName(QStringLiteral("StatusFilterBar"));
  control_->setAccessibleName(QStringLiteral("Show"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->addWidget(control_);
  row->addStretch(1);
  connect(control_, &ui::SegmentedControl::chosen, this, [this](int index) {
    model_.setStatusFilter(kFilters[static_cast<std::size_t>(index)]);
  });
  connect(&model_, &AppModel::changed, this, [this](AppModel::Property p) {
    if (p == AppModel::Property::entries || p == AppModel::Property::statusFilter || p == AppModel::Property::sidebar ||
        p == AppModel::Property::firstCounts)
      follow();
  });
  follow();
}

std::optional<std::int64_t> StatusFilterBar::count(const AppModel& model, StatusFilter filter, Rows rows) {
  // All and Verified never carry a number.
  if (filter != StatusFilter::needsReview && filter != StatusFilter::duplicates) return std::nullopt;
  // Of the list the sidebar picked: a flow's list counts its own documents.
  // At start, the counts read ahead of the whole library.
  const auto n = model.filteredCount(filter, rows == Rows::records);
  // A count the model does not yet have and a count of 0 both give none, so the segment reads
  // "Duplicates", while 3 duplicates read "Duplicates 3".
  if (!n || *n == 0) return std::nullopt;
  return static_cast<std::int64_t>(*n);
}

QString StatusFilterBar::segmentText(const AppModel& model, StatusFilter filter, Rows rows) {
  QString text = title(filter);
  if (const auto n = count(model, filter, rows)) text += QLatin1Char(' ') + QString::number(*n);
  return text;
}

void StatusFilterBar::follow() {
  QStringList texts;
  for (StatusFilter f : kFilters) texts << segmentText(model_, f, rows_);
  control_->setSegments(texts);
  // When the model's filter matches none of the four, setCurrent is not called and the control
  // keeps its previous current segment.
  for (std::size_t i = 0; i < kFilters.size(); ++i) {
    if (kFilters[i] == model_.statusFilter()) control_->setCurrent(static_cast<int>(i));
  }
}

}  // namespace velbro
