#include "app/ui/Platform.h"

#include "app/ui/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <map>

namespace velbro::ui {
namespace {

QString qt(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// A dialog that is a window of its own, transient for `owner`'s window: the
// window manager keeps it in front of that window, a stay-on-top one
// included, and it takes the window's palette (see setWindowPalette).
QFileDialog* dialogFor(QWidget* owner) {
  QWidget* window = owner ? owner->window() : nullptr;
  auto* dialog = new QFileDialog(window);
  if (window && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint))
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Qt's "Files of type:" labels no control, so a reader said it alone
  // with the dialog's name as the dialog opened; it names the type picker.
  auto* typeLabel = dialog->findChild<QLabel*>(QStringLiteral("fileTypeLabel"));
  auto* typePicker = dialog->findChild<QWidget*>(QStringLiteral("fileTypeCombo"));
  if (typeLabel && typePicker && !typeLabel->buddy()) typeLabel->setBuddy(typePicker);
  return dialog;
}

// The message on a line of its own under the dialog's fields, read with the
// dialog's name. Qt's own dialog lays itself out in a grid.
void showMessage(QFileDialog& dialog, const QString& message) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) return;
  auto* label = new QLabel(message, &dialog);
  label->setObjectName(QStringLiteral("saveMessage"));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
  // Said once, as the dialog's description: a loose label besides, a
  // reader said it a second time with the dialog's name.
  label->setBuddy(&dialog);
  dialog.setAccessibleDescription(message);
}

// Shown without blocking the owner: the user may go on working there.
void showBeside(QFileDialog& dialog) {
  dialog.setWindowModality(Qt::NonModal);
  dialog.show();
  dialog.raise();
  dialog.activateWindow();
}

class SystemDialogs : public FileDialogs {
 public:
  void open(QWidget* owner, const OpenRequest& request, Opened done) override {
    QFileDialog* dialog = dialogFor(owner);
    dialog->setWindowTitle(request.title);
    startIn(*dialog, request.title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.directories) {
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
      dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      dialog->setNameFilters(request.nameFilters);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this, dialog, owner = QPointer<QWidget>(owner),
                                                              purpose = request.title, done = std::move(done)](int result) {
      giveBackKeyboard(owner);
      if (result != QDialog::Accepted) return done(std::nullopt);
      remember(*dialog, purpose);
      std::vector<std::filesystem::path> files;
      for (const QString& f : dialog->selectedFiles()) files.emplace_back(f.toStdString());
      done(std::move(files));
    });
    showBeside(*dialog);
  }

  void save(QWidget* owner, const SaveRequest& request, Saved done) override {
    QFileDialog* dialog = dialogFor(owner);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(request.nameFilter);
    startIn(*dialog, request.nameFilter);
    dialog->selectFile(request.proposedName);
    // Named by what it does, for the window list and a screen reader.
    dialog->setWindowTitle(request.title.isEmpty() ? QStringLiteral("Save") : request.title);
    if (!request.message.isEmpty()) showMessage(*dialog, request.message);
    // Qt's own dialog (no native one): its name field is named by its use.
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
      name->setAccessibleName(QStringLiteral("File name"));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this, dialog, owner = QPointer<QWidget>(owner),
                                                              purpose = request.nameFilter, done = std::move(done)](int result) {
      giveBackKeyboard(owner);
      const QStringList files = dialog->selectedFiles();
      if (result != QDialog::Accepted || files.isEmpty()) return done(std::nullopt);
      remember(*dialog, purpose);
      done(std::filesystem::path(files.front().toStdString()));
    });
    showBeside(*dialog);
  }

 private:
  // The folder last used for the same purpose in this session, else the
  // user's Documents folder, else their home; never the process's working
  // folder.
  void startIn(QFileDialog& dialog, const QString& purpose) const {
    const auto last = lastFolders_.find(purpose);
    if (last != lastFolders_.end() && QDir(last->second).exists()) return dialog.setDirectory(last->second);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    dialog.setDirectory(!documents.isEmpty() && QDir(documents).exists() ? documents : QDir::homePath());
  }
  void remember(const QFileDialog& dialog, const QString& purpose) {
    lastFolders_[purpose] = dialog.directory().absolutePath();
  }

  std::map<QString, QString> lastFolders_;
};

class SystemDesktop : public Desktop {
 public:
  void reveal(const std::filesystem::path& path) override {
    // The file manager's own interface selects the item; without one, the
    // containing folder opens.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(qt(path)).toString()} << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 2000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    const std::filesystem::path folder = std::filesystem::is_directory(path) ? path : path.parent_path();
    QDesktopServices::openUrl(QUrl::fromLocalFile(qt(folder)));
  }
  bool open(const std::filesystem::path& path) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qt(path)));
  }
};

// How long xdg-email may take to refuse a draft. Without a mail client it
// fails after probing the desktop's handlers (about 6 s measured on a busy
// machine), but it blocks while a client it started stays open, so a run
// still going after this long has reached a client. Only the message waits.
constexpr int kMailAnswerMs = 12000;

class SystemMail : public Mail {
 public:
  void compose(const MailDraft& draft, Composed done) override {
    auto answered = std::make_shared<bool>(false);
    auto answer = [answered, done = std::move(done)](bool composed) {
      if (*answered) return;
      *answered = true;
      done(composed);
    };
    if ((!draft.recipient.isEmpty() && !isMailAddress(draft.recipient)) || !draft.attachment.is_absolute()) {
      QTimer::singleShot(0, [answer] { answer(false); });
      return;
    }
    // An argument list, never a shell line; the address goes last and, being
    // a checked address, can never be read as an option.
    QStringList arguments{QStringLiteral("--utf8")};
    if (!draft.subject.isEmpty()) arguments << QStringLiteral("--subject") << draft.subject;
    if (!draft.body.isEmpty()) arguments << QStringLiteral("--body") << draft.body;
    arguments << QStringLiteral("--attach") << qt(draft.attachment);
    if (!draft.recipient.isEmpty()) arguments << draft.recipient;

    auto* process = new QProcess;
    process->setProgram(QStringLiteral("xdg-email"));
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
      if (error != QProcess::FailedToStart) return;
      answer(false);
      process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
      answer(status == QProcess::NormalExit && code == 0);
      process->deleteLater();
    });
    QTimer::singleShot(kMailAnswerMs, process, [answer] { answer(true); });
    process->start();
  }
};

// The Exec value of a desktop entry that runs `program` with no arguments:
// one quoted argument (so spaces and quotes in the path stay inside it),
// then the value's own escaping of backslashes, and "%" doubled.
QString execValue(const QString& program) {
  QString quoted = QStringLiteral("\"");
  for (const QChar c : program) {
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  quoted += u'"';
  quoted.replace(u'\\', QStringLiteral("\\\\"));
  quoted.replace(u'%', QStringLiteral("%%"));
  return quoted;
}

class AutostartItem : public LoginItem {
 public:
  // An entry the user switched off in the desktop's own settings counts as off.
  bool enabled() const override {
    QFile in(file());
    if (!in.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& raw : in.readAll().split('\n')) {
      const QByteArray line = raw.trimmed();
      if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
  }
  bool setEnabled(bool on, QString* error) override {
    if (!on) {
      if (!QFile::exists(file()) || QFile::remove(file())) return true;
      if (error) *error = QStringLiteral("The autostart entry could not be removed.");
      return false;
    }
    const QString program = QCoreApplication::applicationFilePath();
    if (program.isEmpty() || program.contains(u'\n') || program.contains(u'\r')) {
      if (error) *error = QStringLiteral("The program's location cannot be written into an autostart entry.");
      return false;
    }
    QDir().mkpath(QFileInfo(file()).absolutePath());
    QSaveFile out(file());
    if (out.open(QIODevice::WriteOnly)) {
      out.write("[Desktop Entry]\nType=Application\nName=Velbro\nExec=" + execValue(program).toUtf8() +
                "\nX-GNOME-Autostart-enabled=true\n");
      if (out.commit()) return true;
    }
    if (error) *error = out.errorString();
    return false;
  }

 private:
  static QString file() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/velbro.desktop");
  }
};

// A window's voice: a notification no one sees, named by what it says.
// What is announced in one turn of the event loop is said together, once:
// a confirmation and the message that follows it in the same step are one
// sentence, not two that cut each other off, and the banners that show
// them stay silent as they appear.
class Voice final : public QWidget {
 public:
  explicit Voice(QWidget* window) : QWidget(window) {
    setObjectName(QStringLiteral("velbroVoice"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(0, 0, 1, 1);
    speaksApart(*this);
    hide();
    window->installEventFilter(this);
  }

  void say(const QString& text) {
    if (text.isEmpty() || pending_.contains(text)) return;
    pending_ << text;
    if (pending_.size() == 1) QTimer::singleShot(0, this, [this] { flush(); });
  }

 private:
  void flush() {
    const QString text = pending_.join(QLatin1Char(' '));
    pending_.clear();
    if (accessibleName() != text) setAccessibleName(text);
    // Appearing, it is told of by Qt; shown already, by one event.
    if (isHidden()) return show();
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(this, QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&event);
  }

  QStringList pending_;

 protected:
  // Said once: shown with its window again, a voice still shown would be
  // told anew, and a reader repeat what it said before the window hid.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Hide) hide();
    return false;
  }
};

class AccessibleAnnouncer : public Announcer {
 public:
  void announce(QWidget* source, const QString& text) override { say(source, text); }
};

bool isDomainLabel(QStringView label) {
  if (label.isEmpty() || label.size() > 63 || label.front() == u'-' || label.back() == u'-') return false;
  return std::all_of(label.begin(), label.end(), [](QChar c) {
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-');
  });
}

}  // namespace

void giveBackKeyboard(const QPointer<QWidget>& owner) {
  if (!owner) return;
  QWidget* window = owner->window();
  if (!window->isVisible()) return;
  window->raise();
  window->activateWindow();
  // The window manager may hand the keyboard back to a window Qt still
  // holds inactive (seen with a stay-on-top panel): its keys then arrive,
  // but no focus is told, and a screen reader falls silent.
  QTimer::singleShot(100, window, [window] {
    if (!window->isVisible() || QApplication::activeWindow()) return;
    QApplication::setActiveWindow(window);
  });
}

void say(QWidget* source, const QString& text) {
  if (!source) return;
  QWidget* window = source->window();
  Voice* voice = nullptr;
  for (QObject* child : window->children()) {
    if ((voice = dynamic_cast<Voice*>(child))) break;
  }
  if (!voice) voice = new Voice(window);
  voice->say(text);
}

bool isMailAddress(const QString& address) {
  if (address.size() > 254) return false;
  const qsizetype at = address.indexOf(u'@');
  if (at <= 0 || at != address.lastIndexOf(u'@')) return false;
  const QStringView local = QStringView(address).left(at);
  const QStringView domain = QStringView(address).mid(at + 1);
  if (local.size() > 64 || local.front() == u'-' || local.front() == u'.' || local.back() == u'.' ||
      local.contains(u"..")) {
    return false;
  }
  const bool plainLocal = std::all_of(local.begin(), local.end(), [](QChar c) {
    return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'.' || c == u'_' || c == u'+' || c == u'-');
  });
  if (!plainLocal) return false;
  const auto labels = domain.split(u'.');
  return labels.size() >= 2 && std::all_of(labels.begin(), labels.end(), isDomainLabel);
}

Platform Platform::system() {
  return Platform{std::make_shared<SystemDialogs>(), std::make_shared<SystemDesktop>(),
                  std::make_shared<SystemMail>(), std::make_shared<AutostartItem>(),
                  std::make_shared<AccessibleAnnouncer>()};
}

}  // namespace velbro::ui
