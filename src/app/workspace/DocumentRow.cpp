/*
 * Builds the display values of one document-list row from a library entry and a context gathered
 * once. DocumentRowContext::of reads the model's flows, in-progress paths, pending job count,
 * duplicate set and locale, so make() can then run for each entry without touching the model.
 * make() fills each text through the per-field helpers and picks the badge by the first condition
 * that holds. Added dates are cached in the context's addedDays map, which every row made from the
 * same context shares, so rows added in the same quarter hour share one lookup.
 */
#include "app/workspace/DocumentRow.h"

#include "VelbroCore/Decimal.h"
#include "app/model/AppModel.h"
#include "app/model/Display.h"

#include <QDateTime>

namespace velbro {
namespace {

const QString kDash = QStringLiteral("\u2014");
const QString kDot = QStringLiteral(" \u00B7 ");

QString text(const std::string& utf8) { return QString::fromStdString(utf8); }

// The calendar day of the added time in the local time zone, as the
// canonical date the display helper formats. Every time zone's offset and
// change falls on a quarter hour, so a quarter hour has one local day.
QString addedDate(Timestamp addedAt, const DocumentRowContext& context) {
  // Milliseconds since the epoch; the quarter hour is 15 * 60 * 1000 = 900000 ms.
  const std::int64_t ms = addedAt.time_since_epoch().count();
  constexpr std::int64_t kQuarterHour = 15 * 60 * 1000;
  // Floor division, so negative times round down: ms = -1 gives (-1 - 900000 + 1) / 900000 = -1,
  // not the 0 that plain division would give, which would merge the quarter before the epoch with
  // the one after it.
  const std::int64_t quarter = ms >= 0 ? ms / kQuarterHour : (ms - kQuarterHour + 1) / kQuarterHour;
  // try_emplace inserts an empty text the first time a quarter is seen; `made` says whether the
  // date still has to be worked out.
  auto [at, made] = context.addedDays->try_emplace(quarter);
  if (made) {
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).date();
    const auto shown = Display::date(day.toString(QStringLiteral("yyyy-MM-dd")).toStdString(), context.localeName);
    // When the display helper declines the date, the cached text stays empty, and later rows in
    // that quarter get the empty text without asking again.
    if (shown) at->second = text(*shown);
  }
  return at->second;
}

}  // namespace

DocumentRowContext DocumentRowContext::of(const AppModel& model, std::shared_ptr<const LibraryViews::IDSet> duplicates) {
  DocumentRowContext context;
  context.flows = model.flows();
  context.processing = model.sharedInProgress();
  context.pendingJobs = model.pendingJobs();
  // A duplicate set passed in is reused as it is; otherwise a new shared set is built from the
  // model's duplicate ids.
  context.duplicates = duplicates ? std::move(duplicates) : std::make_shared<const LibraryViews::IDSet>(model.duplicateIDs());
  context.localeName = model.localeName();
  return context;
}

std::string DocumentRow::symbolOf(const LibraryEntry& entry) {
  // Without a result no format is known, so the generic symbol is used; formats not listed below
  // fall back to it too.
  if (!entry.result) return "doc.richtext";
  switch (entry.result->format) {
    case DocumentFormat::eml: return "envelope";
    case DocumentFormat::text: return "text.alignleft";
    case DocumentFormat::xml: return "chevron.left.forwardslash.chevron.right";
    default: return "doc.richtext";
  }
}

QString DocumentRow::subtitleOf(const LibraryEntry& entry, bool processing, const std::string& localeName) {
  // "Processing…" only wins while there is no result; an entry that has a result shows its error
  // or its fields even while a job runs.
  if (processing && !entry.result) return QStringLiteral("Processing…");
  if (entry.result && entry.result->processingError) return text(*entry.result->processingError);
  QStringList parts;
  if (auto number = LibraryViews::effective(entry, FieldKey::documentNumber).value) parts << text(*number);
  if (auto date = LibraryViews::effective(entry, FieldKey::issueDate).value) {
    if (auto shown = Display::date(*date, localeName)) parts << text(*shown);
  }
  // With a number "INV-7" and a date the locale formats, this gives "INV-7 · <date>"; a date that
  // fails to format is dropped; with neither, the file name is shown.
  const QString joined = parts.join(kDot);
  return joined.isEmpty() ? text(entry.document.fileName) : joined;
}

QString DocumentRow::originOf(const LibraryEntry& entry, const std::vector<Flow>& flows) {
  for (const Flow& f : flows) {
    // The first flow whose id equals the document's source gives the name.
    if (f.id == entry.document.source) return text(f.name);
  }
  // No part of the system writes this source; it is only recognised.
  if (entry.document.source == "quick_extract") return QStringLiteral("Quick Extract");
  return QStringLiteral("Local document");
}

QString DocumentRow::amountOf(const LibraryEntry& entry, const std::string& localeName) {
  const auto total = LibraryViews::effective(entry, FieldKey::totalAmount).value;
  // A missing total, or one that does not parse as a decimal, shows the em dash.
  if (!total || !Decimal::parse(*total)) return kDash;
  QString out = text(Display::value(*total, FieldKey::totalAmount, localeName));
  // Only a verified or confirmed currency is ever shown beside an amount.
  if (const auto currency = LibraryViews::trustedCurrency(entry)) out += QLatin1Char(' ') + text(*currency);
  return out;
}

DocumentRow DocumentRow::make(const LibraryEntry& entry, const DocumentRowContext& context) {
  DocumentRow row;
  // Worked out once here and used for both the subtitle and the badge.
  const bool processing = LibraryViews::isProcessing(entry, *context.processing, context.pendingJobs);
  row.symbol = symbolOf(entry);
  row.fileName = text(entry.document.fileName);
  const auto vendor = LibraryViews::effective(entry, FieldKey::vendorName).value;
  row.title = vendor ? text(*vendor) : row.fileName;
  row.subtitle = subtitleOf(entry, processing, context.localeName);
  row.added = QStringLiteral("Added ") + addedDate(entry.document.addedAt, context) + kDot +
              originOf(entry, context.flows);
  row.amount = amountOf(entry, context.localeName);
  row.hasResult = entry.result.has_value();
  // Set from the effective total alone, so a total that is not a number still counts and the
  // summary then reads out the dash.
  row.hasTotal = LibraryViews::effective(entry, FieldKey::totalAmount).value.has_value();
  row.reviewCount = LibraryViews::reviewCount(entry);
  // Example: an entry with a result, two fields to review and a listed duplicate gets the review
  // badge, because the review check comes before the duplicate check.
  if (processing) {
    row.badge = Badge::processing;
  } else if (!entry.result) {
    // Nothing was read, so nothing can be verified (a full disk stopped the
    // engine, a stored result no longer decodes).
    row.badge = Badge::notProcessed;
  } else if (entry.result->processingError) {
    row.badge = Badge::unreadable;
  } else if (row.reviewCount > 0) {
    row.badge = Badge::review;
  } else if (context.duplicates->contains(entry.id())) {
    row.badge = Badge::duplicate;
  } else {
    row.badge = Badge::verified;
  }
  return row;
}

QString DocumentRow::badgeText() const {
  // reviewCount 3 gives "3 to review"; processing, unreadable and verified return empty here.
  if (badge == Badge::review) return QStringLiteral("%1 to review").arg(reviewCount);
  if (badge == Badge::duplicate) return QStringLiteral("Duplicate");
  if (badge == Badge::notProcessed) return QStringLiteral("Not processed");
  return {};
}

QString DocumentRow::badgeLabel() const {
  if (badge == Badge::unreadable) return QStringLiteral("Could not read");
  if (badge == Badge::verified) return QStringLiteral("Verified");
  return {};
}

QString DocumentRow::accessibilitySummary() const {
  QStringList parts{title, subtitle};
  // The amount joins the summary only when an effective total exists.
  if (hasTotal) parts << amount;
  return parts.join(QStringLiteral(", "));
}

QString DocumentRow::accessibilityStatus() const {
  switch (badge) {
    case Badge::processing: return QStringLiteral("Processing");
    case Badge::unreadable: return QStringLiteral("Could not read");
    case Badge::review:
      // 1 gives "1 field to review", 2 gives "2 fields to review".
      return QStringLiteral("%1 field%2 to review").arg(reviewCount).arg(reviewCount == 1 ? "" : "s");
    case Badge::duplicate: return QStringLiteral("Duplicate");
    case Badge::notProcessed: return QStringLiteral("Not processed");
    case Badge::verified: return QStringLiteral("Verified");
  }
  // Reached only for a value outside the six enumerators the switch covers.
  return {};
}

}  // namespace velbro
