// The strip of key hints along the bottom of a detail column: an optional
// leading text, then the hints at the trailing end. Key texts are given as
// glyphs ("⌘K") and shown in this desktop's words ("Ctrl+K"). GUI thread.
#pragma once

#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QHBoxLayout;

namespace velbro {

using ShortcutItems = std::vector<std::pair<std::string, std::string>>;  // title, key glyphs

class ShortcutBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 36;

  explicit ShortcutBar(ShortcutItems items = {}, std::optional<QString> leading = std::nullopt,
                       QWidget* parent = nullptr);

  // Rebuilds the row only when the items or the leading text differ.
  void setItems(ShortcutItems items, std::optional<QString> leading = std::nullopt);
  const ShortcutItems& items() const { return items_; }
  // The texts as shown, in order: leading, then title and key of each item.
  QStringList shownTexts() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void rebuild();
  // Shows the hints that fit whole, from the first; the rest are hidden
  // rather than squeezed into clipped keys.
  void fit();

  ShortcutItems items_;
  std::optional<QString> leading_;
  QHBoxLayout* row_;
  QWidget* leadingLabel_ = nullptr;
  std::vector<std::vector<QWidget*>> hints_;  // each hint's divider, title and key
};

}  // namespace velbro
