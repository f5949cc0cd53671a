// The Templates page's detail: for the selected template, what it
// recognises a vendor by, its field patterns, how many library documents
// were last read with it, and for a learned template "Delete Template";
// the "Templates" empty state when no template has the selected id.
//
// Borrows the model, which must outlive it. GUI thread only.
#pragma once

#include "ExtractionEngine/Templates.h"

#include <QStackedWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QFormLayout;
class QGroupBox;
class QLabel;
class QPushButton;

namespace velbro {

class AppModel;

class TemplateDetail : public QStackedWidget {
  Q_OBJECT

 public:
  explicit TemplateDetail(AppModel& model, QWidget* parent = nullptr);

  // The user's templates, then the built-in ones: the first with the
  // selected id; none without a selection or when the id is gone.
  static std::optional<TemplateDefinition> find(const AppModel& model);
  // Entries whose result was last read with the template.
  static int usageCount(const AppModel& model, const std::string& templateID);
  // The "Recognition" rows as (label, value).
  static std::vector<std::pair<QString, QString>> recognition(const AppModel& model,
                                                              const TemplateDefinition& definition);
  // The "Fields" rows as (field title, pattern), in field order.
  static std::vector<std::pair<QString, QString>> fields(const AppModel& model, const TemplateDefinition& definition);

  bool showsEmptyState() const;
  QPushButton* deleteButton() const { return delete_; }
  QString footer() const;
  // Deletes the shown learned template, then clears the selection.
  void deleteShown();

 private:
  void follow();

  AppModel& model_;
  QWidget* empty_;
  QWidget* page_;
  QLabel* title_;
  QFormLayout* recognition_;
  QFormLayout* fields_;
  QPushButton* delete_;
  QLabel* footer_;
  std::optional<TemplateDefinition> shown_;
};

}  // namespace velbro
