// The shown text of a document's text viewer and the conversions between it
// and the sections' own offsets.
//
// Each section is shown under its label line and followed by an empty line.
// Evidence, picks and selections speak of UTF-16 offsets in a section's own
// text; the shown text differs from it in one way: every CR of a CR LF pair
// is left out, because the text view turns the pair into one line break and
// would otherwise shift every later offset by one. Characters that a text
// view takes for frame markers (U+FDD0, U+FDD1, U+FFFC) are shown as U+FFFD,
// so every other UTF-16 unit, U+2028 and surrogate pairs included, keeps its
// place. Lone CRs, U+2029 and LFs are each one line break, one unit long.
//
// A value built once per document text; pure; any thread.
#pragma once

#include "VelbroCore/DocumentText.h"
#include "app/source/PickMenu.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velbro {

class TextSourceLayout {
 public:
  struct Section {
    std::size_t labelStart = 0;  // where its label line starts
    std::size_t start = 0;       // where its text starts in the shown text
    std::size_t shownLength = 0;
    // Offsets in the section's text of every CR left out, ascending.
    std::vector<std::size_t> droppedCRs;
  };
  struct Located {
    std::size_t section = 0;  // index into sections()
    std::size_t offset = 0;   // UTF-16 offset in that section's text
  };

  TextSourceLayout() = default;
  static TextSourceLayout build(const DocumentText& text);

  // The label of a section id: "FROM", "SUBJECT", "BODY (HTML)", "BODY",
  // otherwise the id in upper case.
  static std::string title(std::string_view sectionID);

  const std::u16string& shown() const { return shown_; }
  const DocumentText& text() const { return text_; }
  const std::vector<Section>& sections() const { return sections_; }

  // The section holding a shown offset (its end included) and the offset in
  // that section's text; none on a label line or between sections.
  std::optional<Located> locate(std::size_t shownOffset) const;
  // The shown range of a range of the section with that id (the last one
  // when ids repeat); none when the section is not shown or the range does
  // not fit in its text.
  std::optional<std::pair<std::size_t, std::size_t>> shownRange(const std::string& sectionID, std::size_t location,
                                                                std::size_t length) const;
  // The shown offset of an offset in section `index`'s text.
  std::size_t shownOffset(std::size_t index, std::size_t offset) const;

  // The selection of the shown range [from, to), grown to whole words
  // (wordsteps::wholeWords): none when it is empty,
  // starts outside a section, runs past its section's text, is blank, or
  // holds more than 300 UTF-16 units once trimmed.
  std::optional<SourceSelection> selection(std::size_t from, std::size_t to) const;

 private:
  std::size_t sectionOffset(std::size_t index, std::size_t shownInSection, bool end) const;

  DocumentText text_;
  std::u16string shown_;
  std::vector<Section> sections_;
};

}  // namespace velbro
