// The Templates page's list: "Your templates" (the learned ones, newest
// first, each with "Delete Template" in its context menu; a hint while
// there are none) and "Built in" (the three shipped templates). The
// selection is the model's selectedTemplateID.
//
// Deleting a template (here or in the detail) removes it from the store,
// reloads the library and queues every document for extraction again; it
// asks for no confirmation and reports no store failure.
//
// Borrows the model, which must outlive it. GUI thread only.
#pragma once

#include "ExtractionEngine/Templates.h"

#include <QWidget>

#include <memory>
#include <string>

class QListWidget;
class QMenu;

namespace velbro {

class AppModel;

namespace Templates {

inline constexpr const char* kHint =
    "Open a document, confirm its fields, then choose “Learn Template from This Document”.";

// "3 fields · v1"
QString rowCaption(const TemplateDefinition& definition);
// Store delete (a failure is dropped), reload, re-extract everything.
void remove(AppModel& model, const std::string& templateID);

}  // namespace Templates

class TemplatesList : public QWidget {
  Q_OBJECT

 public:
  explicit TemplatesList(AppModel& model, QWidget* parent = nullptr);

  // Every row's text in order, section headers and the hint included; a
  // template row reads "vendor — caption".
  QStringList rowTexts() const;
  // The user's choice of the row of the template `id` in the given section.
  void choose(const std::string& id, bool learned);
  // The context menu of a learned template's row (the caller owns it); none
  // for a built-in one.
  std::unique_ptr<QMenu> contextMenu(const std::string& id, bool learned);
  QListWidget* list() const { return list_; }

 private:
  void rebuild();
  void showSelection();

  AppModel& model_;
  QListWidget* list_;
  bool syncing_ = false;
};

}  // namespace velbro
