/*
 * Maps the windows' symbol names onto Adwaita icon names and draws them. icon() looks a name up
 * and loads the theme icon, tinted() recolours that icon's shape or draws an outline mark, and
 * useSymbolInTextColour keeps a button's icon in its text colour.
 */
#include "app/ui/Icons.h"

#include "app/ui/Style.h"
#include "app/ui/SymbolMarks.h"

#include <QAbstractButton>

#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <string>
#include <array>
#include <utility>

namespace velbro::ui {
namespace {

// Legacy (full-colour PNG) names of Adwaita, which Qt reads without the SVG
// module.
constexpr auto kIcons = std::to_array<std::pair<std::string_view, std::string_view>>({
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
    {"doc.richtext", "x-office-document"},
    {"envelope", "mail-read"},
    {"text.alignleft", "format-justify-left"},
    {"chevron.left.forwardslash.chevron.right", "text-x-script"},
    {"slider.horizontal.3", "preferences-system"},
    {"line.3.horizontal.decrease", "view-sort-descending"},
    {"square.and.arrow.up", "document-send"},
    {"checkmark", "emblem-default"},
    {"checkmark.seal", "emblem-default"},
    {"pencil", "accessories-text-editor"},
    {"wand.and.sparkles", "emblem-new"},
    {"lock.doc", "changes-prevent"},
    {"doc.badge.ellipsis", "dialog-question"},
    {"text.viewfinder", "edit-find"},
    {"text.cursor", "insert-text"},
    {"hourglass", "appointment-soon"},
    {"exclamationmark.triangle", "dialog-warning"},
    {"checkmark.circle.fill", "emblem-default"},
    {"exclamationmark.circle.fill", "dialog-warning"},
    {"person.crop.circle.badge.checkmark", "avatar-default"},
    {"minus.circle", "list-remove"},
    {"bolt", "system-run"},
    {"checklist", "emblem-documents"},
    {"folder.badge.plus", "folder-new"},
    {"arrow.clockwise", "view-refresh"},
    {"gearshape", "preferences-system"},
    {"doc.on.clipboard", "edit-paste"},
    {"arrow.down.circle", "emblem-downloads"},
    {"calendar.badge.exclamationmark", "x-office-calendar-symbolic"},
    {"lock", "changes-prevent"},
});

}  // namespace

void installIconTheme() {
  // The search path is replaced by this one folder, so lookups do not depend on the user's own
  // search paths.
  QIcon::setThemeSearchPaths({QStringLiteral("/usr/share/icons")});
  QIcon::setThemeName(QStringLiteral("Adwaita"));
  QIcon::setFallbackThemeName(QStringLiteral("hicolor"));
}

std::string_view themeIconName(std::string_view symbol) {
  // A linear search in table order: the first matching name wins, and several symbols share one
  // theme name.
  for (const auto& [name, theme] : kIcons) {
    if (name == symbol) return theme;
  }
  return {};
}

QPixmap tinted(std::string_view symbol, const QColor& color, int size) {
  // Symbols that isOutlineMark accepts are drawn by mark() and never looked up in the theme.
  if (isOutlineMark(symbol)) return mark(symbol, color, size);
  const QPixmap themed = icon(symbol).pixmap(size, size);
  // Null when the name is unmapped or the theme has no such icon.
  if (themed.isNull()) return themed;
  // The shape at full strength: some theme icons are translucent all over
  // (the envelope at 40% when scaled to 16 pixels), which would pale the
  // colour on any ground.
  QImage shape = themed.toImage().convertToFormat(QImage::Format_ARGB32);
  int peak = 0;
  for (int y = 0; y < shape.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
    for (int x = 0; x < shape.width(); ++x) peak = std::max(peak, qAlpha(line[x]));
  }
  // A fully transparent icon has nothing to tint, and returning here also keeps peak out of the
  // division below.
  if (peak == 0) return themed;
  for (int y = 0; y < shape.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
    // Each alpha is stretched so the most opaque pixel reaches 255: with peak 102, a pixel at 51
    // becomes 51 * 255 / 102 = 127. Black is only a placeholder, since the fill below replaces the
    // colour.
    for (int x = 0; x < shape.width(); ++x) line[x] = qRgba(0, 0, 0, qAlpha(line[x]) * 255 / peak);
  }
  QPainter painter(&shape);
  // SourceIn paints the fill colour only where the shape has alpha, weighted by that alpha, so the
  // result is the shape in `color`.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(shape.rect(), color);
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(std::move(shape));
  // Carries the themed pixmap's device pixel ratio over so the tinted one keeps its logical size.
  pixmap.setDevicePixelRatio(themed.devicePixelRatio());
  return pixmap;
}

QIcon icon(std::string_view symbol) {
  const std::string_view name = themeIconName(symbol);
  if (name.empty()) return {};
  return QIcon::fromTheme(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

void useSymbolInTextColour(QAbstractButton& button, std::string_view symbol) {
  // The symbol is copied into the callback so it owns its text instead of viewing the caller's.
  // Each palette passed in retints the icon at the button's icon width.
  followInheritedPalette(button, [&button, symbol = std::string(symbol)](const QPalette& palette) {
    button.setIcon(QIcon(tinted(symbol, palette.color(QPalette::ButtonText), button.iconSize().width())));
  });
}

}  // namespace velbro::ui
