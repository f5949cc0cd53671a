// Fakes of the desktop that record what the windows ask for; dialogs stay
// open until the test finishes them.
#pragma once

#include "app/ui/Platform.h"

#include <QPointer>
#include <QWidget>

namespace velbro::test {

// Records every request with its owner but keeps only the latest callback of each kind, so a
// second open before finishOpen replaces the first one's callback.
struct RecordingDialogs : ui::FileDialogs {
  std::vector<ui::OpenRequest> opened;
  std::vector<ui::SaveRequest> saved;
  // QPointer reads null once an owner widget is destroyed, so a test can tell which owners still
  // exist.
  std::vector<QPointer<QWidget>> owners;  // of every dialog, in order
  Opened pendingOpen;
  Saved pendingSave;

  void open(QWidget* owner, const ui::OpenRequest& request, Opened done) override {
    owners.emplace_back(owner);
    opened.push_back(request);
    pendingOpen = std::move(done);
  }
  void save(QWidget* owner, const ui::SaveRequest& request, Saved done) override {
    owners.emplace_back(owner);
    saved.push_back(request);
    pendingSave = std::move(done);
  }
  // Moves the callback out and clears it before calling it, so a callback that opens the next
  // dialog leaves that new callback pending; an open must still be pending.
  void finishOpen(std::optional<std::vector<std::filesystem::path>> result) {
    auto done = std::move(pendingOpen);
    pendingOpen = nullptr;
    done(std::move(result));
  }
  void finishSave(std::optional<std::filesystem::path> result) {
    auto done = std::move(pendingSave);
    pendingSave = nullptr;
    done(std::move(result));
  }
};

struct RecordingDesktop : ui::Desktop {
  std::vector<std::filesystem::path> revealed, opened;
  void reveal(const std::filesystem::path& p) override { revealed.push_back(p); }
  // Always reports the file as opened.
  bool open(const std::filesystem::path& p) override {
    opened.push_back(p);
    return true;
  }
};

struct RecordingMail : ui::Mail {
  std::vector<ui::MailDraft> composed;
  bool available = true;  // false: as if no mail client were set up
  // Calls done before returning, with available as its result.
  void compose(const ui::MailDraft& draft, Composed done) override {
    composed.push_back(draft);
    done(available);
  }
};

struct RecordingLoginItem : ui::LoginItem {
  bool on = false;
  QString refusal;  // non-empty: setEnabled fails with it
  bool enabled() const override { return on; }
  // A non-empty refusal wins: the state stays as it was, and error may be null.
  bool setEnabled(bool value, QString* error) override {
    if (!refusal.isEmpty()) {
      if (error) *error = refusal;
      return false;
    }
    on = value;
    return true;
  }
};

struct RecordingAnnouncer : ui::Announcer {
  QStringList announced;
  void announce(QWidget*, const QString& text) override { announced << text; }
};

struct RecordingPlatform {
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  std::shared_ptr<RecordingMail> mail = std::make_shared<RecordingMail>();
  std::shared_ptr<RecordingLoginItem> loginItem = std::make_shared<RecordingLoginItem>();
  std::shared_ptr<RecordingAnnouncer> announcer = std::make_shared<RecordingAnnouncer>();

  // Each call hands out the same shared fakes, so whatever a window does through any copy lands in
  // these fields.
  ui::Platform platform() const { return {dialogs, desktop, mail, loginItem, announcer}; }
};

}  // namespace velbro::test
