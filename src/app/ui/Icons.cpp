#include "app/ui/Icons.h"

#include <QString>

#include <array>
#include <utility>

namespace velbro::ui {
namespace {

// Legacy (full-colour PNG) names of Adwaita, which Qt reads without the SVG
// module.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> kIcons = {{
    {"tray.full", "folder-documents"},
    {"exclamationmark.circle", "dialog-warning"},
    {"folder.badge.gearshape", "folder-saved-search"},
    {"folder", "folder"},
    {"plus", "list-add"},
    {"clock", "document-open-recent"},
    {"tablecells", "x-office-spreadsheet"},
    {"doc.text.magnifyingglass", "edit-find-replace"},
    {"pause.circle", "media-playback-pause"},
    {"dot.radiowaves.left.and.right", "network-wireless"},
    {"magnifyingglass", "edit-find"},
    {"xmark.circle.fill", "edit-clear"},
    {"chevron.left", "go-previous"},
    {"externaldrive.badge.exclamationmark", "drive-harddisk"},
    {"sidebar.right", "document-properties"},
    {"doc.text", "text-x-generic"},
    {"tray", "folder-documents"},
    {"gearshape", "preferences-system"},
    {"lock", "changes-prevent"},
    {"text.viewfinder", "system-search"},
    {"exclamationmark.circle.fill", "dialog-warning"},
    {"checkmark.circle.fill", "emblem-default"},
}};

}  // namespace

void installIconTheme() {
  QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
  QIcon::setThemeName(QStringLiteral("Adwaita"));
  QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

std::string_view themeIconName(std::string_view symbol) {
  for (const auto& [name, theme] : kIcons) {
    if (name == symbol) return theme;
  }
  return {};
}

QIcon icon(std::string_view symbol) {
  const std::string_view name = themeIconName(symbol);
  if (name.empty()) return {};
  return QIcon::fromTheme(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

}  // namespace velbro::ui
