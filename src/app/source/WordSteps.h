// The keyboard's steps over a source text by words, a word being a run of
// characters that are not white space: what Ctrl+Left, Ctrl+Right and
// their Shift forms do in the source viewers, so that a value token
// ("1.234,56", "2024-03-18", "EUR") is one step. Offsets are UTF-16 units.
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace velbro::wordsteps {

// The start of the word before `from` (or of the word `from` is inside); 0
// when there is none.
std::size_t previousStart(std::u16string_view text, std::size_t from);
// The end of the word `from` is inside, else of the next word; the text's
// end when none follows.
std::size_t nextEnd(std::u16string_view text, std::size_t from);

}  // namespace velbro::wordsteps
