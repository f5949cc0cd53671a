// The desktop behind small interfaces: file dialogs, the file manager, mail,
// the login item and accessibility announcements. Windows take a Platform;
// tests hand in recording fakes.
//
// Ownership: a Platform shares its parts (shared_ptr). Threads: GUI thread
// only. A dialog belongs to the window of the widget that asks for it: it
// opens in front of that window (a stay-on-top one included) without
// blocking it, takes its appearance, and when it closes the keyboard goes
// back to that window before the completion runs, so the completion can
// place it on the control that follows from the choice. The completion runs
// on the GUI thread with no value when cancelled.
#pragma once

#include <QPointer>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

namespace velbro::ui {

struct OpenRequest {
  QString title;
  QStringList nameFilters;  // Qt file-dialog filters, in order
  bool multiple = false;
  bool directories = false;  // directories instead of files
};

struct SaveRequest {
  QString proposedName;
  QString nameFilter;  // exactly one content type
  QString message;     // shown under the dialog's fields
  QString title;       // the action, e.g. "Export as CSV"; "Save" when empty
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  using Opened = std::function<void(std::optional<std::vector<std::filesystem::path>>)>;
  using Saved = std::function<void(std::optional<std::filesystem::path>)>;
  virtual void open(QWidget* owner, const OpenRequest& request, Opened done) = 0;
  virtual void save(QWidget* owner, const SaveRequest& request, Saved done) = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows the file or folder in the file manager ("Show in Files").
  virtual void reveal(const std::filesystem::path& path) = 0;
  // Opens the file or folder with its default application.
  virtual bool open(const std::filesystem::path& path) = 0;
};

// A new message that the user finishes and sends in their mail client.
struct MailDraft {
  QString recipient;  // empty: none
  QString subject;
  QString body;
  std::filesystem::path attachment;  // absolute
};

// Whether `address` may be handed to a mail client as its one recipient: a
// plain address of ASCII letters, digits and "._+-" before a single "@" and
// a dotted domain name. Anything a command line could read as an option or
// a mailto link as more fields (a leading "-", "?", "&", "%", quotes,
// commas, blanks, line breaks) is refused.
bool isMailAddress(const QString& address);

class Mail {
 public:
  virtual ~Mail() = default;
  // true when a mail client took the draft, false when none could.
  using Composed = std::function<void(bool)>;
  // Starts composing; `done` runs once, later, on the GUI thread. A draft
  // with a recipient that is no mail address, or a relative attachment, is
  // refused.
  virtual void compose(const MailDraft& draft, Composed done) = 0;
};

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool enabled() const = 0;
  // False, with the reason in `error`, when the autostart entry cannot be written.
  virtual bool setEnabled(bool enabled, QString* error) = 0;
};

class Announcer {
 public:
  virtual ~Announcer() = default;
  // Tells assistive technologies about `text`, from the window of `source`;
  // texts told in one turn of the event loop are said together, once.
  virtual void announce(QWidget* source, const QString& text) = 0;
};

// What the system's announcer does: tells assistive technologies about
// `text` from the window of `source`, said together with whatever else is
// told in the same turn of the event loop.
void say(QWidget* source, const QString& text);

struct Platform {
  std::shared_ptr<FileDialogs> dialogs;
  std::shared_ptr<Desktop> desktop;
  std::shared_ptr<Mail> mail;
  std::shared_ptr<LoginItem> loginItem;
  std::shared_ptr<Announcer> announcer;

  // The real desktop.
  static Platform system();
};

// The owner's window, raised and active again once a window it opened has
// closed: the window manager otherwise hands the keyboard to whatever it
// likes, and a screen reader falls silent.
void giveBackKeyboard(const QPointer<QWidget>& owner);

}  // namespace velbro::ui
