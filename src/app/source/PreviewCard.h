// The source preview card: where the value of one field of one library
// document comes from and how far it is trusted, without opening the review
// screen. Shows the field and value, the file and the place of the value, an
// excerpt from the source preview loader (a highlighted page crop, a few
// lines of text, or why neither can be shown), one trust line and a hint.
// 340 points wide; the records table hosts it in its cell popover
// (makeSourcePreview) and acts on clicks itself.
//
// GUI thread only. The card asks the loader once, when it is made; the
// answer arrives later on the GUI thread and is dropped if the card is gone.
#pragma once

// moc cannot read <span>, which this header pulls in.
#ifndef Q_MOC_RUN
#include "ExportEngine/ExportRecord.h"
#endif
#include "Persistence/Records.h"
#include "VelbroCore/FieldSchema.h"
#include "VelbroCore/Results.h"
#include "app/source/PreviewLoader.h"

#include <QColor>
#include <QFrame>
#include <QString>

#include <optional>
#include <string>
#include <string_view>

class QLabel;
class QVBoxLayout;

namespace velbro {

class PreviewCard : public QFrame {
  Q_OBJECT

 public:
  struct Inputs {
    FullLibraryEntry entry;
    FieldKey field = FieldKey::vendorName;
    std::optional<std::string> value;  // effective, canonical
    ExportRecord::Status status = ExportRecord::Status::missing;
    std::optional<Evidence> evidence;
  };
  struct Trust {
    QString text;
    const char* symbol = "";
    QColor colour;  // invalid: the secondary text colour
  };

  static constexpr int kWidth = 340;

  // loader: the shared loader unless a test gives its own.
  explicit PreviewCard(Inputs inputs, QWidget* parent = nullptr, PreviewLoader* loader = nullptr,
                       std::string localeName = {});

  // Where the value lies, in words ("Page 2", "From", "Attachment a.pdf, page 2").
  static QString place(const Evidence& evidence);
  // The highlight colour: accent for corrected, indigo for verified and
  // orange for needs-review (both only with evidence), none for missing.
  static std::optional<QColor> tint(ExportRecord::Status status, bool hasEvidence);
  static Trust trust(ExportRecord::Status status, const std::optional<Evidence>& evidence,
                     std::optional<ReviewReason> firstReason);

  const std::optional<SourceExcerpt>& excerpt() const { return excerpt_; }
  const Trust& trustShown() const { return trust_; }

 Q_SIGNALS:
  void excerptShown();

 private:
  void showExcerpt(const SourceExcerpt& excerpt);
  void fitHeight();

  const Inputs inputs_;
  std::string localeName_;
  Trust trust_;
  std::optional<SourceExcerpt> excerpt_;
  QVBoxLayout* excerptArea_ = nullptr;
};

}  // namespace velbro
