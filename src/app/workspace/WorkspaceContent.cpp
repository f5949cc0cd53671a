/*
 * WorkspaceState::of copies what the window depends on out of the model into a plain snapshot;
 * workspaceContent, browsingDocuments and workspaceShortcuts read only that snapshot, while
 * placeTitle and workspaceTitle read the model for names. In workspaceContent the order of the
 * checks is the precedence: startup failure, library update and onboarding cover everything, then
 * Data, then the sidebar places, then review, flow page and the document list.
 */
#include "app/workspace/WorkspaceContent.h"

#include "app/model/AppModel.h"
#include "app/pages/TemplateDetail.h"

namespace velbro {

WorkspaceState WorkspaceState::of(const AppModel& model) {
  WorkspaceState s;
  s.startupError = model.startupError().has_value();
  s.updating = model.libraryUpdate().has_value();
  s.onboarding = model.showsOnboarding();
  s.sidebar = model.sidebar();
  s.viewMode = model.viewMode();
  s.reviewing = model.reviewingDocument();
  s.hasSelectedEntry = model.selectedEntry().has_value();
  s.showingFlowDocuments = model.showingFlowDocuments();
  // The loop matches the id whatever the item's kind; the next line clears it unless the item is a
  // flow, so a stray flowID on another kind counts for nothing.
  for (const Flow& f : model.flows()) s.flowExists = s.flowExists || f.id == s.sidebar.flowID;
  s.flowExists = s.flowExists && s.sidebar.kind == SidebarItem::Kind::flow;
  s.needsReview = model.needsReviewCount() > 0;
  s.quickShortcut = model.quickShortcut();
  return s;
}

WorkspaceContent workspaceContent(const WorkspaceState& s) {
  using K = SidebarItem::Kind;
  if (s.startupError) return WorkspaceContent::startupFailure;
  if (s.updating) return WorkspaceContent::updating;
  if (s.onboarding) return WorkspaceContent::onboarding;
  // dataActive includes viewMode data, so with the Templates place selected but the data view mode
  // set, Data is shown.
  if (s.dataActive()) return WorkspaceContent::data;
  if (s.sidebar.kind == K::templates) return WorkspaceContent::templates;
  if (s.sidebar.kind == K::history) return WorkspaceContent::history;
  // Reviewing without a selected entry falls through to the flow page or the list rather than an
  // empty review.
  if (s.reviewing && s.hasSelectedEntry) return WorkspaceContent::review;
  // A flow id no longer among the model's flows shows the document list instead of a flow page.
  if (s.sidebar.kind == K::flow && !s.showingFlowDocuments && s.flowExists) return WorkspaceContent::flowPage;
  return WorkspaceContent::documentList;
}

bool browsingDocuments(const WorkspaceState& s) {
  using K = SidebarItem::Kind;
  // While reviewing, the inspector button is withheld even in All Documents.
  if (s.dataActive() || s.reviewing) return false;
  switch (s.sidebar.kind) {
    case K::all:
    case K::needsReview: return true;
    case K::flow: return s.showingFlowDocuments;
    default: return false;
  }
}

std::vector<std::pair<std::string, std::string>> workspaceShortcuts(const WorkspaceState& s) {
  // Search always comes first; the second hint crosses between views: ⌘1 back to Documents when
  // Data is active, else ⌘2 to Data.
  std::vector<std::pair<std::string, std::string>> out{{"Search", "⌘K"}};
  out.emplace_back(s.dataActive() ? std::pair<std::string, std::string>{"Documents", "⌘1"}
                                  : std::pair<std::string, std::string>{"Data", "⌘2"});
  if (s.needsReview) out.emplace_back("Review", "⌘R");
  // Same condition under which workspaceContent picks review, since dataActive is checked there
  // first too.
  if (!s.dataActive() && s.reviewing && s.hasSelectedEntry) {
    out.emplace_back("Accept field", "⌘↵");
    out.emplace_back("Edit field", "⌘E");
  }
  // No default: a value outside these three adds no Quick Extract hint.
  switch (s.quickShortcut) {
    case QuickExtractShortcut::optionCommandE: out.emplace_back("Quick Extract", "⌥⌘E"); break;
    case QuickExtractShortcut::controlOptionE: out.emplace_back("Quick Extract", "⌃⌥E"); break;
    case QuickExtractShortcut::commandShiftE: out.emplace_back("Quick Extract", "⇧⌘E"); break;
  }
  return out;
}

std::string placeTitle(const AppModel& model, std::string allTitle) {
  const SidebarItem& item = model.sidebar();
  if (item.kind == SidebarItem::Kind::needsReview) return "Needs Review";
  if (item.kind == SidebarItem::Kind::flow) {
    for (const Flow& f : model.flows()) {
      if (f.id == item.flowID) return f.name;
    }
    // The flow's id is not among the model's flows.
    return "Automation";
  }
  return allTitle;
}

std::string workspaceTitle(const AppModel& model, WorkspaceContent content) {
  std::string shown;
  switch (content) {
    case WorkspaceContent::startupFailure:
    case WorkspaceContent::updating:
    // No library is shown, so the name stands alone without the " — " suffix.
    case WorkspaceContent::onboarding: return "Velbro";
    case WorkspaceContent::data: shown = placeTitle(model, "All Records"); break;
    case WorkspaceContent::templates:
      if (const auto shownTemplate = TemplateDetail::find(model)) shown = shownTemplate->vendorName;
      else shown = "Templates";
      break;
    case WorkspaceContent::history:
    case WorkspaceContent::review:
      // Both history and review title the selected entry's file; without one, review under Needs
      // Review reads "Needs Review — Velbro" and history reads "Activity — Velbro".
      if (const auto entry = model.selectedEntry()) shown = entry->document.fileName;
      else shown = content == WorkspaceContent::history ? "Activity" : placeTitle(model, "All Documents");
      break;
    case WorkspaceContent::flowPage:
    case WorkspaceContent::documentList: shown = placeTitle(model, "All Documents"); break;
  }
  return shown + " — Velbro";
}

}  // namespace velbro
