#include "app/ui/Platform.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

namespace velbro::ui {
namespace {

QString qt(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

class SystemDialogs : public FileDialogs {
 public:
  void open(const OpenRequest& request, Opened done) override {
    auto* dialog = new QFileDialog(nullptr, request.title);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (request.directories) {
      dialog->setFileMode(QFileDialog::Directory);
      dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
      dialog->setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
      dialog->setNameFilters(request.nameFilters);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
      if (result != QDialog::Accepted) return done(std::nullopt);
      std::vector<std::filesystem::path> files;
      for (const QString& f : dialog->selectedFiles()) files.emplace_back(f.toStdString());
      done(std::move(files));
    });
    dialog->open();
  }

  void save(const SaveRequest& request, Saved done) override {
    auto* dialog = new QFileDialog(nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(request.nameFilter);
    dialog->selectFile(request.proposedName);
    dialog->setLabelText(QFileDialog::FileName, request.message);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
      const QStringList files = dialog->selectedFiles();
      if (result != QDialog::Accepted || files.isEmpty()) return done(std::nullopt);
      done(std::filesystem::path(files.front().toStdString()));
    });
    dialog->open();
  }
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

class SystemMail : public Mail {
 public:
  bool compose(const QString& subject, const std::filesystem::path& attachment) override {
    // An argument list, never a shell line: the file name is the user's.
    return QProcess::startDetached(QStringLiteral("xdg-email"),
                                   {QStringLiteral("--subject"), subject, QStringLiteral("--attach"), qt(attachment)});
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

class AccessibleAnnouncer : public Announcer {
 public:
  void announce(QWidget* source, const QString& text) override {
    if (!source || !QAccessible::isActive()) return;
    QAccessibleEvent event(source, QAccessible::Alert);
    Q_UNUSED(text);  // the source's accessible name carries the text
    QAccessible::updateAccessibility(&event);
  }
};

}  // namespace

Platform Platform::system() {
  return Platform{std::make_shared<SystemDialogs>(), std::make_shared<SystemDesktop>(),
                  std::make_shared<SystemMail>(), std::make_shared<AutostartItem>(),
                  std::make_shared<AccessibleAnnouncer>()};
}

}  // namespace velbro::ui
