// Pages whose text is drawn invisible over a picture, read from their
// content streams with qpdf (poppler's text boxes do not say how text is
// drawn).
#include "DocumentKit/pdf/RecognitionLayer.h"

// Use qpdf's std::shared_ptr interfaces only, without its transition warnings.
#define POINTERHOLDER_TRANSITION 4

#include "DocumentKit/pdf/QuietQPDF.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstddef>
#include <stdexcept>
#include <string>

namespace velbro::pdfmodule {

namespace {

// Pages past those that OCR reads are not looked at.
constexpr std::size_t kMaxPages = 100;
// Forms within forms deeper than this are not followed; a document's reading
// stops after this many operators (a page's costs microseconds each).
constexpr int kMaxFormDepth = 8;
constexpr std::size_t kMaxOperators = 2'000'000;

struct Tally {
  std::size_t visible = 0;    // bytes of text shown filled, stroked or both
  std::size_t invisible = 0;  // bytes of text shown in render mode 3 or 7
  bool picture = false;       // an image was drawn
  std::size_t operators = 0;
};

class Reader : public QPDFObjectHandle::ParserCallbacks {
 public:
  Reader(Tally& tally, QPDFObjectHandle resources, int mode, int depth)
      : tally_(tally), resources_(std::move(resources)), mode_(mode), depth_(depth) {}

  void handleObject(QPDFObjectHandle object) override {
    if (object.isInlineImage()) tally_.picture = true;
    if (!object.isOperator()) {
      // Text operators take at most three operands; keep a few.
      if (operands_.size() >= 8) operands_.erase(operands_.begin());
      operands_.push_back(std::move(object));
      return;
    }
    if (++tally_.operators > kMaxOperators) terminateParsing();
    operate(object.getOperatorValue());
    operands_.clear();
  }
  void handleEOF() override {}

 private:
  void operate(const std::string& op) {
    if (op == "q") {
      saved_.push_back(mode_);
    } else if (op == "Q") {
      if (!saved_.empty()) {
        mode_ = saved_.back();
        saved_.pop_back();
      }
    } else if (op == "Tr") {
      if (!operands_.empty() && operands_.back().isInteger()) mode_ = operands_.back().getIntValueAsInt();
    } else if (op == "Tj" || op == "'" || op == "\"") {
      if (!operands_.empty() && operands_.back().isString()) shown(operands_.back().getStringValue().size());
    } else if (op == "TJ") {
      if (!operands_.empty() && operands_.back().isArray()) {
        for (QPDFObjectHandle item : operands_.back().aitems()) {
          if (item.isString()) shown(item.getStringValue().size());
        }
      }
    } else if (op == "BI") {
      tally_.picture = true;
    } else if (op == "Do") {
      if (!operands_.empty() && operands_.back().isName()) draw(operands_.back().getName());
    }
  }

  void shown(std::size_t bytes) { (mode_ == 3 || mode_ == 7 ? tally_.invisible : tally_.visible) += bytes; }

  void draw(const std::string& name) {
    if (!resources_.isDictionary()) return;
    QPDFObjectHandle xobjects = resources_.getKey("/XObject");
    if (!xobjects.isDictionary()) return;
    QPDFObjectHandle xobject = xobjects.getKey(name);
    if (!xobject.isStream()) return;
    QPDFObjectHandle dict = xobject.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (!subtype.isName()) return;
    if (subtype.getName() == "/Image") {
      tally_.picture = true;
    } else if (subtype.getName() == "/Form" && depth_ < kMaxFormDepth) {
      QPDFObjectHandle own = dict.getKey("/Resources");
      Reader form(tally_, own.isDictionary() ? own : resources_, mode_, depth_ + 1);
      QPDFObjectHandle::parseContentStream(xobject, &form);
    }
  }

  Tally& tally_;
  QPDFObjectHandle resources_;
  int mode_;
  int depth_;
  std::vector<int> saved_;
  std::vector<QPDFObjectHandle> operands_;
};

// Most of the page's text is invisible and drawn with a picture: what the
// reader sees is the picture, and the text is someone's recognition of it.
// A visible line or two beside it (a scanner's stamp) does not change that.
bool recognitionOverPicture(const Tally& tally) {
  constexpr std::size_t kLeastText = 25;
  return tally.picture && tally.invisible >= kLeastText && tally.visible * 4 < tally.invisible;
}

}  // namespace

std::vector<int> recognitionLayerPages(std::string_view pdf) {
  std::vector<int> pages;
  try {
    QPDF document;
    openQuietly(document, pdf, "text layer");
    std::size_t operators = 0;
    int number = 0;
    for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(document).getAllPages()) {
      if (static_cast<std::size_t>(++number) > kMaxPages) break;
      // A scan's picture is an image object: a page without any object to
      // draw is not read through (most text PDFs).
      QPDFObjectHandle resources = page.getAttribute("/Resources", false);
      if (!resources.isDictionary() || !resources.getKey("/XObject").isDictionary()) continue;
      Tally tally;
      tally.operators = operators;
      Reader reader(tally, resources, 0, 0);
      try {
        page.parseContents(&reader);
      } catch (const std::exception&) {
        // A damaged stream: judge the page by what was read of it.
      }
      operators = tally.operators;
      if (recognitionOverPicture(tally)) pages.push_back(number);
      if (operators > kMaxOperators) break;
    }
  } catch (const std::exception&) {
    // The document cannot be read (further): keep the pages found before.
  }
  return pages;
}

}  // namespace velbro::pdfmodule
