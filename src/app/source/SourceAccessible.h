// How assistive technology reads the source views: read-only multi-line
// text with the caret and the selection, in the same pieces in both views
// (ui::PiecedText: a word is a run of characters that are not white space,
// so a value is one), the place of each character on the screen and the
// one under a point; a reader may move the caret and select as the keys
// do. The PDF view offers its pages' readable text; the text view its text
// with lines as they wrap on the screen. GUI thread only.
#pragma once

class QTextEdit;

namespace velbro {

class PdfSourceView;
class TextSourceView;

// Called once a view (and the text view's editor) is made.
void makeAccessible(PdfSourceView& view);
void makeAccessible(TextSourceView& view, QTextEdit& editor);

}  // namespace velbro
