// The application's view-state enumerations and the Quick Extract shortcut.
//
// Do not change the text values of Appearance and QuickExtractShortcut: they
// are stored in the user's settings. Plain values; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velbro {

enum class Appearance { dark, system, light };
inline constexpr std::array<Appearance, 3> kAllAppearances = {Appearance::dark, Appearance::system,
                                                                Appearance::light};
std::string_view rawValue(Appearance appearance);
// Exact, case-sensitive match; any other text is no value.
std::optional<Appearance> appearanceFromRaw(std::string_view text);

enum class ViewMode { documents, data };

enum class StatusFilter { all, verified, needsReview, duplicates };
std::string_view rawValue(StatusFilter filter);

// The workspace's sidebar selection; a flow selection carries the flow's id.
struct SidebarItem {
  enum class Kind { all, needsReview, flow, history, dataTables, templates };
  Kind kind = Kind::all;
  std::string flowID{};  // only for Kind::flow

  static SidebarItem flow(std::string id) { return {Kind::flow, std::move(id)}; }
  friend bool operator==(const SidebarItem&, const SidebarItem&) = default;
};

// The E key with one of three modifier pairs.
enum class QuickExtractShortcut { optionCommandE, controlOptionE, commandShiftE };
inline constexpr std::array<QuickExtractShortcut, 3> kAllQuickExtractShortcuts = {
    QuickExtractShortcut::optionCommandE, QuickExtractShortcut::controlOptionE, QuickExtractShortcut::commandShiftE};

std::string_view rawValue(QuickExtractShortcut shortcut);
// Exact, case-sensitive match of the three texts.
std::optional<QuickExtractShortcut> quickExtractShortcutFromRaw(std::string_view text);

namespace QuickExtractKeys {
// Do not change these: the hot key's modifier mask bits as stored and
// compared by the registration layer (command 0x100, shift 0x200, option
// 0x800, control 0x1000), and the key code of E.
inline constexpr std::uint32_t kCommand = 0x100;
inline constexpr std::uint32_t kShift = 0x200;
inline constexpr std::uint32_t kOption = 0x800;
inline constexpr std::uint32_t kControl = 0x1000;
inline constexpr std::uint32_t kKeyCodeE = 14;
}  // namespace QuickExtractKeys

// The combination as shown on this desktop: "Ctrl+Alt+E", "Super+Alt+E", "Ctrl+Shift+E".
std::string_view glyphs(QuickExtractShortcut shortcut);
// The modifier mask of the combination (0x900, 0x1800 or 0x300).
std::uint32_t modifierMask(QuickExtractShortcut shortcut);

}  // namespace velbro
