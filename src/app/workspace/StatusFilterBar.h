// The status filter as one segmented control bound to the model's
// statusFilter; each segment's text carries its count where it has one.
// Several bars may show the same model and stay in step. GUI thread.
#pragma once

#include "app/model/ViewState.h"
#include "app/ui/SegmentedControl.h"

#include <optional>

namespace velbro {

class AppModel;

class StatusFilterBar : public QWidget {
  Q_OBJECT

 public:
  // What the bar's list shows: documents, or the records of the Data view
  // (a document that could not be read is none).
  enum class Rows { documents, records };

  explicit StatusFilterBar(AppModel& model, Rows rows = Rows::documents, QWidget* parent = nullptr);

  // For needsReview and duplicates, how many of the sidebar's list the
  // filter shows; none for the others and for a count of 0.
  static std::optional<std::int64_t> count(const AppModel& model, StatusFilter filter, Rows rows = Rows::documents);
  static QString segmentText(const AppModel& model, StatusFilter filter, Rows rows = Rows::documents);

  ui::SegmentedControl* control() const { return control_; }

 private:
  void follow();

  AppModel& model_;
  const Rows rows_;
  ui::SegmentedControl* control_;
};

}  // namespace velbro
