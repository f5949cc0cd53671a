// What the workspace window shows, decided from the model's state: first
// match wins. Pure; any thread.
#pragma once

#include "app/model/ViewState.h"

#include <string>
#include <utility>
#include <vector>

namespace velbro {

class AppModel;

// The heading of the document list and the records table for the sidebar's
// place: the flow's name, "Needs Review", or allTitle for the whole library.
std::string placeTitle(const AppModel& model, std::string allTitle);

enum class WorkspaceContent {
  startupFailure, updating, onboarding, data, templates, history, review, flowPage, documentList,
};

struct WorkspaceState {
  bool startupError = false;
  bool updating = false;  // the library is brought up to date before it opens
  bool onboarding = false;
  SidebarItem sidebar{};
  ViewMode viewMode = ViewMode::documents;
  bool reviewing = false;
  bool hasSelectedEntry = false;
  bool showingFlowDocuments = false;
  bool flowExists = false;  // the sidebar's flow is in the model's flows
  bool needsReview = false;  // the review queue is not empty
  QuickExtractShortcut quickShortcut = QuickExtractShortcut::optionCommandE;

  static WorkspaceState of(const AppModel& model);
  bool dataActive() const { return sidebar.kind == SidebarItem::Kind::dataTables || viewMode == ViewMode::data; }
};

WorkspaceContent workspaceContent(const WorkspaceState& state);
// Whether the inspector's toolbar button is offered.
bool browsingDocuments(const WorkspaceState& state);
// The shortcut bar's hints as (title, key glyphs).
std::vector<std::pair<std::string, std::string>> workspaceShortcuts(const WorkspaceState& state);
// The window's title: what the content shows (the document under review,
// the template shown, else the list's heading), then the application's
// name; the name alone where no library is shown.
std::string workspaceTitle(const AppModel& model, WorkspaceContent content);

}  // namespace velbro
