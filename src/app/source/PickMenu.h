// Taking a value from a document's source: the user's text selection as
// evidence (SourceSelection), the review screen's operations handed to a
// source viewer (SourcePickHandler), and the two menus built from them: the
// pick menu for a clicked value token, and the item that puts selected text
// into the field under review. Every source viewer (text or PDF) uses these.
//
// Ownership: build() returns a menu the caller owns; its actions hold copies
// of the handler's operations and of the values they pass, so choosing one
// works on what was current when the menu was built. GUI thread only.
#pragma once

#include "ExtractionEngine/SourcePicker.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QMenu;
class QWidget;

namespace velbro {

// Every run of white space (line breaks and no-break spaces included) made
// one space; nothing at either end.
std::string collapsedWhiteSpace(std::string_view utf8);

struct SourceSelection {
  // The selected text exactly as selected, its section, page and range.
  Evidence evidence;

  // The selected text made one line.
  std::string value() const { return collapsedWhiteSpace(evidence.sourceText); }

  friend bool operator==(const SourceSelection&, const SourceSelection&) = default;
};

struct SourcePickHandler {
  // A field's effective value now (a correction wins); none when it has none.
  std::function<std::optional<std::string>(FieldKey)> current;
  // Saves the text as the field's value with the place it was read.
  std::function<void(FieldKey, const std::string& value, const Evidence&)> apply;
  // The fields whose evidence lies in the section and overlaps the range
  // (UTF-16 units of that section's text), in the result's field order.
  std::function<std::vector<FieldKey>(const std::string& section, std::size_t location, std::size_t length)>
      associated;
  // Makes the field the one under review.
  std::function<void(FieldKey)> inspect;
  // The field under review when the handler was made.
  std::optional<FieldKey> target;
  // Reports the viewer's selection; none when it became empty or unusable.
  std::function<void(const std::optional<SourceSelection>&)> select;
  // The locale that field titles and values in the menus are written for.
  std::string localeName = "en";
};

// What assistive technology is told of a highlighted evidence: its text
// made one line and shortened as a selection item's, in quotes.
std::string highlightDescription(const Evidence& evidence);

namespace PickMenu {

// The text a selection item shows: the value itself up to 40 characters,
// else its first 40 characters and "…".
std::string shortened(const std::string& value);

// The pick menu for a token: a disabled header with the token in quotes, an
// "Inspect <field>" item for every field whose evidence touches the token, a
// separator, and a "Use as <field>" item for every field the token can fill.
// The menu is a child of `viewer` (so it takes its window's appearance).
std::unique_ptr<QMenu> build(const SourcePickHandler& handler, const SourcePicker::Pick& pick,
                             const Evidence& evidence, QWidget* viewer = nullptr);

// Puts "Use “…” as <field>" and a separator at the top of a viewer's
// context menu; nothing without a selection or a field under review.
void addSelectionItem(const SourcePickHandler& handler, const std::optional<SourceSelection>& selection,
                      QMenu& menu);

// Once shown, the menu starts on its first entry that can be taken, as a
// menu bar's menus do, so that a reader hears it; the source's menus
// (picks and the context menu) all do.
void startOnFirstEntry(QMenu& menu);

}  // namespace PickMenu
}  // namespace velbro
