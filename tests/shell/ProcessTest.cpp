// The velbro program as a process: the snapshot harness's modes and exit
// statuses, and a later launch handing its files to the running one.
#include "AutomationEngine/IncomingFiles.h"
#include "app/shell/LibraryLock.h"
#include "app/shell/SingleInstance.h"
#include "support/QtWait.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include "Persistence/StoreTestSupport.h"
#include "support/HostileDocuments.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>

namespace velbro {
namespace {

// An environment of its own per run: user folders, library, no display.
QProcessEnvironment isolated(const QTemporaryDir& root) {
  auto env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = root.filePath(name);
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(name, dir);
  }
  env.insert("VELBRO_LIBRARY_DIRECTORY", root.filePath("library"));
  env.insert("QT_QPA_PLATFORM", "offscreen");
  return env;
}

struct Outcome {
  int status = -1;
  QString errors;
};

Outcome runVelbro(const QStringList& arguments, const QProcessEnvironment& env, const QString& cwd = {}) {
  QProcess process;
  process.setProcessEnvironment(env);
  if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
  process.start(VELBRO_PROGRAM, arguments);
  EXPECT_TRUE(process.waitForStarted());
  EXPECT_TRUE(QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000));
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAllStandardError())};
}

// A launch in the folders of `root` naming its new file a.pdf.
Outcome launchWithAFile(const QTemporaryDir& root) {
  QFile file(root.filePath("a.pdf"));
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  return runVelbro({file.fileName()}, isolated(root));
}

TEST(SnapshotProcessTest, SnapshotsWriteThePngAndExitZero) {
  struct Case {
    QStringList options;
    QSize size;
    const char* layout;  // pattern of standard error's layout lines, or null
  };
  // Without a size the workspace opens at 1360x840 where the screen has
  // room, else within the screen (less room for the frame).
  const QSize room = QGuiApplication::primaryScreen()->availableGeometry().size() - QSize(24, 48);
  const Case cases[] = {
      {{}, QSize(1360, 840).boundedTo(room), nullptr},
      {{"--width", "900", "--layout"},
       QSize(900, 760),
       R"(window \d+x\d+ contentMin 720x440 fitting \d+x\d+\nsplit \d+ \| \d+\n)"},
      // The window each flag chooses: Settings, and the Quick Extract panel
      // even with the workspace in front.
      // Settings grows from 460 when the General tab needs it (height 0: at least 460).
      {{"--settings", "privacy"}, QSize(580, 0), nullptr},
      {{"--quick"}, QSize(760, 480), nullptr},
  };
  // The runs wait out the harness's fixed delays side by side.
  std::vector<std::unique_ptr<QTemporaryDir>> roots;
  std::vector<std::unique_ptr<QProcess>> runs;
  for (const auto& c : cases) {
    roots.push_back(std::make_unique<QTemporaryDir>());
    runs.push_back(std::make_unique<QProcess>());
    runs.back()->setProcessEnvironment(isolated(*roots.back()));
    runs.back()->start(VELBRO_PROGRAM, QStringList{"--snapshot", roots.back()->filePath("out.png")} + c.options);
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(runs.begin(), runs.end(), [](auto& p) { return p->state() == QProcess::NotRunning; }); },
      60000));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const QString errors = QString::fromUtf8(runs[i]->readAllStandardError());
    EXPECT_EQ(runs[i]->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(runs[i]->exitCode(), 0) << errors.toStdString();
    const QImage image(roots[i]->filePath("out.png"));
    EXPECT_EQ(image.width(), c.size.width()) << c.options.join(' ').toStdString();
    if (c.size.height() > 0) {
      EXPECT_EQ(image.height(), c.size.height()) << c.options.join(' ').toStdString();
    } else {
      EXPECT_GE(image.height(), 460) << c.options.join(' ').toStdString();
    }
    if (c.layout) {
      EXPECT_TRUE(QRegularExpression(c.layout).match(errors).hasMatch()) << errors.toStdString();
    }
  }
}

TEST(SnapshotProcessTest, StageKeepsRunningWithoutWritingAndEndsByItsProcessId) {
  QTemporaryDir root;
  const QString out = root.filePath("out.png");
  QProcess process;
  process.setProcessEnvironment(isolated(root));
  process.start(VELBRO_PROGRAM, {"--stage", "--snapshot", out, "--layout"});
  ASSERT_TRUE(process.waitForStarted());
  // The layout lines come at the moment a snapshot would be taken, after
  // every fixed wait of the harness; a loaded machine only makes them late.
  QByteArray errors;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        errors += process.readAllStandardError();
        return errors.contains("window ") || process.state() != QProcess::Running;
      },
      120000))
      << errors.toStdString();
  EXPECT_TRUE(errors.contains("window ")) << errors.toStdString();
  // A snapshot would have been written and the process ended right after
  // those lines, in the same step.
  QTest::qWait(500);
  EXPECT_EQ(process.state(), QProcess::Running);
  EXPECT_FALSE(QFile::exists(out));
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  EXPECT_TRUE(process.waitForFinished(30000));
}

// The running application's side, in this process.
class ForwardingTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  std::unique_ptr<SingleInstance> running;
  // The files of each hand-over, answered as kept at once.
  std::vector<std::vector<std::filesystem::path>> received;

  void SetUp() override {
    running = std::make_unique<SingleInstance>(root.filePath("Velbro"), root.filePath("run"));
    ASSERT_EQ(running->claim(), SingleInstance::Claim::claimed);
    ASSERT_TRUE(running->listenError().isEmpty());
    QObject::connect(running.get(), &SingleInstance::handedOver, [this](const std::shared_ptr<HandOver>& handOver) {
      received.push_back(handOver->files());
      handOver->answer();
    });
  }

  QProcessEnvironment env() {
    auto e = isolated(root);
    e.insert("XDG_DATA_HOME", root.path());  // the data folder above is $XDG_DATA_HOME/Velbro
    e.insert("XDG_RUNTIME_DIR", root.filePath("run"));
    return e;
  }

  void send(QLocalSocket& socket, const QByteArray& bytes) {
    socket.write(bytes);
    socket.flush();
    QTest::qWait(50);
  }
};

TEST_F(ForwardingTest, SecondLaunchHandsOverItsFilesAfterQtRemovedItsOwnOptionsAndExitsZero) {
  const QString cwd = root.filePath("cwd");
  QDir().mkpath(cwd);
  // "offscreen" exists too, but is the value of Qt's own option.
  for (const char* name : {"offscreen", "a.pdf"}) {
    QFile file(QDir(cwd).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  QDir().mkpath(QDir(cwd).filePath("sub"));
  const Outcome run =
      runVelbro({"-platform", "offscreen", "a.pdf", "--snapshot", "a.pdf", "./sub/../a.pdf"}, env(), cwd);
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1u; }, testing::kEventDeadlineMs));
  const auto files = received.at(0);
  // Absolute against the later launch's own folder, in one form.
  const std::filesystem::path expected = QDir(cwd).filePath("a.pdf").toStdString();
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{expected, expected}));
}

// A message as a later launch frames it: each path with its own length.
QByteArray message(SingleInstance::MessageKind kind, const std::vector<QByteArray>& paths) {
  auto length = [](qsizetype n) {
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(n), bytes.data());
    return bytes;
  };
  QByteArray body(1, static_cast<char>(kind));
  for (const auto& path : paths) body += length(path.size()) + path;
  return length(body.size()) + body;
}

const QByteArray kTaken = QByteArray::fromHex("0000000103");

TEST_F(ForwardingTest, MessagesArriveWhenReadInPiecesAreAnsweredAndOthersAreDropped) {
  QLocalSocket socket;
  socket.connectToServer(root.filePath("run/velbro.socket"));
  ASSERT_TRUE(socket.waitForConnected(2000));
  // A relative path cannot be read against the sender's folder here, and no
  // name holds a NUL: dropped.
  const QByteArray whole = message(SingleInstance::MessageKind::openFiles,
                                   {"/tmp/one.pdf", "relative.pdf", QByteArray("/tmp/a\0b.pdf", 12), "/tmp/two.xml"});
  send(socket, whole.left(2));
  send(socket, whole.mid(2, 7));
  EXPECT_EQ(received.size(), 0u);
  send(socket, whole.mid(9));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.size() == 1u; }, testing::kEventDeadlineMs));
  EXPECT_EQ(received.at(0),
            (std::vector<std::filesystem::path>{"/tmp/one.pdf", "/tmp/two.xml"}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return socket.bytesAvailable() >= kTaken.size(); }, testing::kEventDeadlineMs));
  EXPECT_EQ(socket.readAll(), kTaken);

  // The line form an older launch sent is not taken, and not answered.
  QByteArray lines = QByteArray(1, '\x01') + "/tmp/x.pdf\n/tmp/y.pdf\n";
  QByteArray header(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(lines.size()), header.data());
  send(socket, header + lines);
  EXPECT_EQ(received.size(), 1u);
  EXPECT_EQ(socket.bytesAvailable(), 0);

  // A path longer than its message ends the connection unread, as does a
  // length far beyond any list of files.
  QByteArray overrun = message(SingleInstance::MessageKind::openFiles, {"/tmp/three.pdf"});
  overrun[8] = '\x7f';
  for (const QByteArray& bad : {overrun, QByteArray::fromHex("FFFFFFF0")}) {
    QLocalSocket other;
    other.connectToServer(root.filePath("run/velbro.socket"));
    ASSERT_TRUE(other.waitForConnected(2000));
    send(other, bad);
    EXPECT_TRUE(QTest::qWaitFor([&] { return other.state() == QLocalSocket::UnconnectedState; }, testing::kEventDeadlineMs));
  }
  EXPECT_EQ(received.size(), 1u);
}

// Regression: names were sent one per line, so a line break split a name
// and a crafted name added another path.
TEST_F(ForwardingTest, AnyFileNamePassesWholeFromASecondLaunch) {
  const QString cwd = root.filePath("cwd");
  QDir().mkpath(cwd);
  // A folder whose name ends in a line break makes the rest of the path
  // read as a path of its own.
  const QStringList names = {"two\nlines.pdf", "folder\n/tmp/planted.pdf", "\n", "tab\tand \r return.pdf",
                             "Größe – €.pdf"};
  std::vector<std::filesystem::path> expected;
  for (const QString& name : names) {
    QFile file(QDir(cwd).filePath(name));
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    expected.emplace_back(QFile::encodeName(file.fileName()).toStdString());
  }
  const Outcome run = runVelbro(names, env(), cwd);
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received.at(0), expected);
}

TEST_F(ForwardingTest, OnlyOneProcessHoldsTheLock) {
  SingleInstance second(root.filePath("Velbro"), root.filePath("run"));
  EXPECT_EQ(second.claim(), SingleInstance::Claim::taken);
}

// The launch waits while the running application says it is at it, and
// says what its answer says: kept, not added, or none at all (the
// application ended first, as on SIGTERM while its library was checked, or
// when it was killed). Without an answer, files the library holds are named
// as such: they were kept before the end (regression: they were said not
// to be opened).
TEST_F(ForwardingTest, ALaunchEndsAsItsHandOverIsAnswered) {
  QObject::disconnect(running.get(), &SingleInstance::handedOver, nullptr, nullptr);
  enum class Answer { keptAfterAWhile, notAdded, dropped, keptThenDropped };
  struct Case {
    Answer answer;
    int status;
    const char* said;
  };
  const Case cases[] = {
      {Answer::keptAfterAWhile, 0, ""},
      {Answer::notAdded, 1, "1 file could not be added: the library could not be opened. a.pdf."},
      {Answer::dropped, 1, "Velbro ended before it answered. Not opened: a.pdf."},
      {Answer::keptThenDropped, 0, "Velbro ended before it answered. In the library, read when Velbro starts again: a.pdf."},
  };
  QFile file(root.filePath("a.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    std::shared_ptr<HandOver> held;
    const auto connection = QObject::connect(running.get(), &SingleInstance::handedOver,
                                             [&](const std::shared_ptr<HandOver>& handOver) { held = handOver; });
    QProcess launch;
    launch.setProcessEnvironment(env());
    launch.start(VELBRO_PROGRAM, {file.fileName()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return held != nullptr; }, testing::kEventDeadlineMs));
    switch (c.answer) {
      case Answer::keptAfterAWhile:
        // Longer than a launch waits without a word.
        QTest::qWait(SingleInstance::kAnswerWait + 1000);
        EXPECT_EQ(launch.state(), QProcess::Running);
        held->answer();
        break;
      case Answer::notAdded: held->answer({file.fileName().toStdString()}, "the library could not be opened"); break;
      case Answer::dropped: held.reset(); break;
      case Answer::keptThenDropped: {
        VelbroStore library(root.filePath("library/velbro.sqlite").toStdString());
        library.addDocumentAndEnqueue(IncomingFiles::absolute(file.fileName().toStdString()), "manual");
        held.reset();
        break;
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return launch.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(launch.exitCode(), c.status);
    const QString errors = QString::fromUtf8(launch.readAllStandardError());
    EXPECT_TRUE(errors.contains(QString::fromUtf8(c.said))) << errors.toStdString();
    QObject::disconnect(connection);
  }
}

// Regression: a process of another data folder that shares the runtime
// folder removed the running one's socket, listened there itself and left
// the running one unreachable. Only a socket no one listens on is removed.
TEST_F(ForwardingTest, ALiveSocketIsNeverTakenAndAStaleOneIs) {
  SingleInstance other(root.filePath("Other"), root.filePath("run"));
  ASSERT_EQ(other.claim(), SingleInstance::Claim::claimed);
  EXPECT_FALSE(other.listening());
  EXPECT_FALSE(other.listenError().isEmpty());
  QFile file(root.filePath("a.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const Outcome run = runVelbro({root.filePath("a.pdf")}, env());
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  EXPECT_EQ(received, std::vector<std::vector<std::filesystem::path>>{{root.filePath("a.pdf").toStdString()}});

  // A socket file whose process ended without removing it.
  running.reset();
  const QByteArray path = QFile::encodeName(root.filePath("run/velbro.socket"));
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.constData(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  SingleInstance next(root.filePath("Next"), root.filePath("run"));
  ASSERT_EQ(next.claim(), SingleInstance::Claim::claimed);
  EXPECT_TRUE(next.listening()) << next.listenError().toStdString();
}

// Regression: a failed hand-over ended the second launch with status 0 and
// the file never opened.
TEST_F(ForwardingTest, AHandOverThatFailsIsSaidAndNamesTheFiles) {
  running.reset();
  // The lock is held, but the running one listens elsewhere.
  SingleInstance deaf(root.filePath("Velbro"), root.filePath("elsewhere"));
  ASSERT_EQ(deaf.claim(), SingleInstance::Claim::claimed);
  QFile file(root.filePath("a.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  const Outcome run = runVelbro({root.filePath("a.pdf")}, env());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.contains("Velbro is already running but does not answer. Not opened: a.pdf."))
      << run.errors.toStdString();
}

// User folders of their own, one library shared.
QProcessEnvironment userFolders(const QTemporaryDir& root, const QString& user) {
  auto env = isolated(root);
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
    const QString dir = root.filePath(user + "/" + name);
    QDir().mkpath(dir);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(name, dir);
  }
  return env;
}

// The documents of a library in use, read beside its writer.
QStringList documentNames(const QString& library) {
  QStringList names;
  try {
    SQLite::Database db(library.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement query(db, "SELECT fileName FROM documents ORDER BY fileName");
    while (query.executeStep()) names << QString::fromStdString(query.getColumn(0).getString());
  } catch (const std::exception&) {
  }
  return names;
}

// A running velbro and later launches, each a process of its own.
class TwoProcessesTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  QProcess first;

  void SetUp() override {
    first.setProcessEnvironment(userFolders(root, "first"));
    first.start(VELBRO_PROGRAM, QStringList{});
    ASSERT_TRUE(first.waitForStarted());
    // Listening, and its library open.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(root.filePath("library/velbro.sqlite-wal")); }, 30000));
    ASSERT_TRUE(QFile::exists(root.filePath("first/XDG_RUNTIME_DIR/velbro.socket")));
  }

  void TearDown() override {
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    first.terminate();
    EXPECT_TRUE(first.waitForFinished(30000));
  }

  QString document(const QString& name) {
    QDir().mkpath(root.filePath("docs"));
    QFile file(root.filePath("docs/" + name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.4\n");
    return file.fileName();
  }

  QStringList documents() { return documentNames(root.filePath("library/velbro.sqlite")); }
};

// Regression: two processes with their own user folders both opened the
// same library, and a document was processed twice.
TEST_F(TwoProcessesTest, ALaunchWithOtherFoldersHandsItsFilesToTheLibrarysHolder) {
  const Outcome run = runVelbro({document("handed.pdf")}, userFolders(root, "second"));
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return documents() == QStringList{"handed.pdf"}; }, 30000)) << documents().join(", ").toStdString();
  EXPECT_FALSE(QFile::exists(root.filePath("second/XDG_RUNTIME_DIR/velbro.socket"))) << "the second one never ran";
}

// Regression: a launch handing files to a stopped application ended with
// status 0 and the files were never added.
TEST_F(TwoProcessesTest, AStoppedHolderIsSaidAndTakesNothingLater) {
  ::kill(static_cast<pid_t>(first.processId()), SIGSTOP);
  // The same user folders, and other ones that meet it at the library.
  for (const char* user : {"first", "second"}) {
    SCOPED_TRACE(user);
    const Outcome run = runVelbro({document(QStringLiteral("%1.pdf").arg(user))}, userFolders(root, user));
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.errors.contains(
        QStringLiteral("Velbro is already running but does not answer. Not opened: %1.pdf.").arg(user)))
        << run.errors.toStdString();
  }
  ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
  // Handed over after those, so in by the time it is.
  const Outcome run = runVelbro({document("later.pdf")}, userFolders(root, "first"));
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return documents().contains("later.pdf"); }, 30000));
  EXPECT_EQ(documents(), QStringList{"later.pdf"}) << "files said not to be opened stay out";
}

// Regression: launches from another runtime folder (another login of the
// user, or other user folders) took that folder's socket and only passed
// the files on; the launches after them, meeting that socket, were not
// answered and their files not added.
TEST_F(TwoProcessesTest, LaunchesAtOnceFromOtherFoldersAllReachTheLibrarysHolder) {
  // Folders of their own; and the holder's own folders but another runtime
  // folder, as another login has.
  auto otherLogin = userFolders(root, "first");
  otherLogin.insert("XDG_RUNTIME_DIR", userFolders(root, "login").value("XDG_RUNTIME_DIR"));
  const QProcessEnvironment envs[] = {userFolders(root, "second"), otherLogin};
  QStringList expected;
  std::vector<std::unique_ptr<QProcess>> launches;
  for (int i = 0; i < 20; ++i) {
    expected << QStringLiteral("at-once-%1.pdf").arg(i, 2, 10, QLatin1Char('0'));
    launches.push_back(std::make_unique<QProcess>());
    launches.back()->setProcessEnvironment(envs[i % 2]);
    launches.back()->start(VELBRO_PROGRAM, {document(expected.back())});
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return std::all_of(launches.begin(), launches.end(), [](auto& p) { return p->state() == QProcess::NotRunning; }); },
      120000));
  for (auto& launch : launches) {
    EXPECT_EQ(launch->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(launch->exitCode(), 0) << launch->readAllStandardError().toStdString();
  }
  // Each once.
  EXPECT_TRUE(QTest::qWaitFor([&] { return documents().size() >= expected.size(); }, 60000));
  EXPECT_EQ(documents(), expected);
  for (const char* user : {"second", "login"})
    EXPECT_FALSE(QFile::exists(root.filePath(QStringLiteral("%1/XDG_RUNTIME_DIR/velbro.socket").arg(user)))) << user;
}

// Regression: a launch with another data folder but the holder's runtime
// folder deleted the holder's socket, listened there itself and said that
// Velbro does not answer; the holder was unreachable from then on.
TEST_F(TwoProcessesTest, ALaunchSharingTheRuntimeFolderLeavesTheHolderReachable) {
  auto sharing = userFolders(root, "second");
  sharing.insert("XDG_RUNTIME_DIR", root.filePath("first/XDG_RUNTIME_DIR"));
  const Outcome shared = runVelbro({document("sharing.pdf")}, sharing);
  EXPECT_EQ(shared.status, 0) << shared.errors.toStdString();
  const Outcome own = runVelbro({document("own.pdf")}, userFolders(root, "first"));
  EXPECT_EQ(own.status, 0) << own.errors.toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return documents().size() >= 2; }, 30000));
  EXPECT_EQ(documents(), (QStringList{"own.pdf", "sharing.pdf"}));
}

// Regression: a name that is not in the locale's encoding was read as
// another name, and the launch ended with status 0 having added nothing.
TEST_F(TwoProcessesTest, AFileNameInAnotherEncodingIsHandedOverAsItsBytes) {
  QDir().mkpath(root.filePath("docs"));
  const std::string name = "caf\xe9.pdf";
  const std::string folder = QFile::encodeName(root.filePath("docs")).toStdString();
  std::ofstream(folder + "/" + name) << "%PDF-1.4\n";
  // Through the shell: a QStringList cannot hold the byte.
  QProcess launch;
  launch.setProcessEnvironment(userFolders(root, "second"));
  launch.setWorkingDirectory(root.filePath("docs"));
  launch.start("/bin/sh", {"-c", R"sh(exec "$0" "$(printf 'caf\351.pdf')")sh", VELBRO_PROGRAM});
  ASSERT_TRUE(launch.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return launch.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
  std::vector<std::string> paths;
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        paths.clear();
        try {
          SQLite::Database db(QFile::encodeName(root.filePath("library/velbro.sqlite")).toStdString(),
                              SQLite::OPEN_READONLY);
          SQLite::Statement query(db, "SELECT path FROM documents");
          while (query.executeStep()) paths.push_back(query.getColumn(0).getString());
        } catch (const std::exception&) {
        }
        return !paths.empty();
      },
      30000));
  EXPECT_EQ(paths, std::vector<std::string>{folder + "/" + name});
}

// Regression: a hand-over to a holder whose library turned out damaged was
// answered as taken, and the file was dropped unsaid.
TEST(HandOverProcessTest, FilesHandedToAHolderWithADamagedLibraryAreNamedAsNotAdded) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("library"));
  testing::makeDamagedLibrary(QFile::encodeName(root.filePath("library/velbro.sqlite")).toStdString());
  QProcess holder;
  holder.setProcessEnvironment(isolated(root));
  holder.start(VELBRO_PROGRAM, QStringList{});
  ASSERT_TRUE(holder.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(root.filePath("XDG_RUNTIME_DIR/velbro.socket")); }, 30000));
  const Outcome run = launchWithAFile(root);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.contains("1 file could not be added: the library could not be opened. a.pdf."))
      << run.errors.toStdString();
  holder.terminate();
  EXPECT_TRUE(holder.waitForFinished(30000));
}

// A holder that cannot be reached: the launch says where the library is
// open and opens nothing.
TEST(LibraryLockTest, ALibraryHeldElsewhereIsSaidAndNothingOpens) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("library"));
  LibraryLock holder(root.filePath("library").toStdString());
  ASSERT_EQ(holder.hold(), LibraryLock::Hold::held);
  holder.publish({});
  LibraryLock again(root.filePath("library").toStdString());
  EXPECT_EQ(again.hold(), LibraryLock::Hold::taken);
  EXPECT_TRUE(again.holderAddress().isEmpty());

  const Outcome run = launchWithAFile(root);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.contains("The library is open in another Velbro process. Not opened: a.pdf."))
      << run.errors.toStdString();
  EXPECT_FALSE(QFile::exists(root.filePath("library/velbro.sqlite")));
}

// Regression: the holder says where it listens a moment after it takes
// the lock; a launch in between said the library was open elsewhere.
TEST(LibraryLockTest, ALaunchWaitsForTheHolderToSayWhereItListens) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("library"));
  LibraryLock holder(root.filePath("library").toStdString());
  ASSERT_EQ(holder.hold(), LibraryLock::Hold::held);
  SingleInstance listener(root.filePath("holder"), root.filePath("holder-run"));
  ASSERT_EQ(listener.claim(), SingleInstance::Claim::claimed);
  std::vector<std::filesystem::path> received;
  QObject::connect(&listener, &SingleInstance::handedOver, [&](const std::shared_ptr<HandOver>& handOver) {
    received = handOver->files();
    handOver->answer();
  });
  QFile file(root.filePath("a.pdf"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  QProcess launch;
  launch.setProcessEnvironment(isolated(root));
  launch.start(VELBRO_PROGRAM, {root.filePath("a.pdf")});
  ASSERT_TRUE(launch.waitForStarted());
  QTest::qWait(300);
  holder.publish(listener.socketPath());
  ASSERT_TRUE(QTest::qWaitFor([&] { return launch.state() == QProcess::NotRunning; }, 30000));
  EXPECT_EQ(launch.exitCode(), 0) << launch.readAllStandardError().toStdString();
  EXPECT_EQ(received, std::vector<std::filesystem::path>{root.filePath("a.pdf").toStdString()});
}

// Regression: a link in place of the lock file was passed by, and every
// process opened the library as if no lock could be had there.
TEST(LibraryLockTest, ALinkInPlaceOfTheLockFileIsRefusedAndNothingOpens) {
  QTemporaryDir root;
  QDir().mkpath(root.filePath("library"));
  QFile target(root.filePath("elsewhere.lock"));
  ASSERT_TRUE(target.open(QIODevice::WriteOnly));
  const QString lockFile = root.filePath(QStringLiteral("library/") + LibraryLock::kFileName);
  for (const QString& to : {target.fileName(), root.filePath("missing.lock")}) {
    QFile::remove(lockFile);
    ASSERT_TRUE(QFile::link(to, lockFile));
    LibraryLock lock(root.filePath("library").toStdString());
    EXPECT_EQ(lock.hold(), LibraryLock::Hold::refused) << to.toStdString();
  }
  const Outcome run = launchWithAFile(root);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.errors.contains(QStringLiteral("The library cannot be locked: %1 is not a file Velbro can lock. "
                                                 "Not opened: a.pdf.")
                                      .arg(lockFile)))
      << run.errors.toStdString();
  EXPECT_FALSE(QFile::exists(root.filePath("library/velbro.sqlite")));
}

// Regression: without a runtime folder the socket fell back to the shared
// temporary folder, where another user could take the name first.
TEST(SingleInstanceFolders, TheSocketLivesInAFolderOnlyThisUserCanEnter) {
  QTemporaryDir root;
  const QString data = root.filePath("Velbro");
  QDir().mkpath(data);
  QFile::setPermissions(data, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                  QFileDevice::ExeOther);  // as an older version made it
  const QString open = root.filePath("open");
  QDir().mkpath(open);
  QFile::setPermissions(open, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                                  QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
  const QString own = root.filePath("own");
  QDir().mkpath(own);
  QFile::setPermissions(own, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  const std::pair<QByteArray, QString> cases[] = {
      {{}, QDir(data).filePath("run")}, {open.toUtf8(), QDir(data).filePath("run")}, {own.toUtf8(), own}};
  for (const auto& [runtime, expected] : cases) {
    if (runtime.isEmpty()) {
      qunsetenv("XDG_RUNTIME_DIR");
    } else {
      qputenv("XDG_RUNTIME_DIR", runtime);
    }
    EXPECT_EQ(SingleInstance::defaultRuntimeFolder(data), expected) << runtime.toStdString();
  }
  qputenv("XDG_RUNTIME_DIR", saved);

  SingleInstance instance(data, QDir(data).filePath("run"));
  ASSERT_EQ(instance.claim(), SingleInstance::Claim::claimed);
  EXPECT_TRUE(instance.listenError().isEmpty()) << instance.listenError().toStdString();
  for (const QString& folder : {data, QDir(data).filePath("run")}) {
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder.toStdString();
  }
  EXPECT_TRUE(QFileInfo::exists(QDir(data).filePath("run/velbro.socket")));
}

// The forwarding side checks the listener's user and never sends to
// another. (Another user's listener needs root to set up.)
TEST(SingleInstanceFolders, PathsAreNeverSentToAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  QTemporaryDir root;
  const QString shared = root.filePath("shared");
  QDir().mkpath(shared);
  ::chmod(QFile::encodeName(root.path()).constData(), 0755);
  ::chmod(QFile::encodeName(shared).constData(), 0777);
  const QByteArray socketPath = QFile::encodeName(QDir(shared).filePath("velbro.socket"));
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  if (other == 0) {
    // Another user, holding the name first.
    ::close(report[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.constData(), sizeof address.sun_path - 1);
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 4) != 0)
      ::_exit(3);
    if (::write(report[1], "L", 1) != 1) ::_exit(4);
    const int peer = ::accept(listener, nullptr, nullptr);
    char byte = 0;
    const ssize_t got = peer >= 0 ? ::read(peer, &byte, 1) : -1;
    // Tells whether any byte arrived.
    const char verdict = got > 0 ? 'Y' : 'N';
    if (::write(report[1], &verdict, 1) != 1) ::_exit(5);
    ::_exit(0);
  }
  ::close(report[1]);
  char byte = 0;
  ASSERT_EQ(::read(report[0], &byte, 1), 1);
  ASSERT_EQ(byte, 'L');
  SingleInstance later(root.filePath("Velbro"), shared);
  EXPECT_EQ(later.forward({"/home/me/private-invoice.pdf"}, 2000).outcome, SingleInstance::Forward::otherUser);
  ASSERT_EQ(::read(report[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'N') << "the paths reached another user";
  ::close(report[0]);
  int status = 0;
  ::waitpid(other, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Regression: SIGTERM, SIGINT and SIGHUP killed the application outright
// (status 143), leaving the library unclosed.
TEST(SignalProcessTest, TerminationSignalsQuitAndCloseTheLibrary) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    QTemporaryDir root;
    QProcess process;
    process.setProcessEnvironment(isolated(root));
    process.start(VELBRO_PROGRAM, QStringList{});
    ASSERT_TRUE(process.waitForStarted());
    const QString log = root.filePath("library/velbro.sqlite-wal");
    // The library is open (and the handler long installed) once its log exists.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(log); }, 30000));
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), signal), 0);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_FALSE(QFile::exists(log)) << "the library was closed cleanly";
  }
}

// Quit while a document is being read, for a flow's job or for a review:
// the work stops, every thread ends before what it touches goes, and the
// process ends without a worker process left behind. A review's read held
// the application's end for its whole time budget (half a minute and more);
// a job's thread was left to run on through the exit.
TEST(SignalProcessTest, QuitDuringALongReadEndsCleanlyAndLeavesNothingRunning) {
  struct Case {
    const char* name;
    bool flow;  // the document lands in a watched folder; else it is reviewed
  };
  for (const Case c : {Case{"a flow's job", true}, Case{"a review", false}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir root;
    const QString inbox = root.filePath("Inbox");
    QDir().mkpath(inbox);
    const std::string slow = (inbox + "/slow.pdf").toStdString();
    std::ofstream(slow, std::ios::binary) << hostile::nestedKernedRuns();
    const QProcessEnvironment env = isolated(root);
    const std::string library = root.filePath("library/velbro.sqlite").toStdString();
    QDir().mkpath(root.filePath("library"));
    {
      VelbroStore store(library);
      if (c.flow) {
        store.saveFlow(Flow("Inbox", inbox.toStdString(), "rules"));
      } else {
        const std::string id = store.addDocument(slow, "manual").id;
        store.saveResult(testing::tenFieldResult(id), id, "rules");
      }
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(VELBRO_PROGRAM, c.flow ? QStringList{} : QStringList{"--stage", "--select", "slow.pdf"});
    ASSERT_TRUE(process.waitForStarted());
    const auto pid = static_cast<pid_t>(process.processId());
    std::vector<pid_t> workers;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !(workers = hostile::workerProcesses(pid)).empty(); }, 60000));
    QTest::qWait(1500);  // into the document
    workers = hostile::workerProcesses(pid);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_TRUE(process.waitForFinished(20000)) << "the quit waited for the document";
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    for (pid_t worker : workers) EXPECT_NE(::kill(worker, 0), 0) << "worker " << worker << " outlived the application";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(library + "-wal"))) << "the library was not closed";
    SQLite::Database db(library);
    EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    if (c.flow) {
      // Back in the queue, the run cut short no attempt.
      EXPECT_EQ(db.execAndGet("SELECT count(*) FROM extraction_jobs WHERE state = 'queued' AND attempts = 0").getInt(), 1);
    }
  }
}

// An older version's library of `documents` documents, whose update has
// their summaries made anew: enough that a quit can land in it.
void makeOlderLibrary(const std::filesystem::path& library, int documents) {
  {
    VelbroStore store(library);
    const std::string id = store.addDocument("/in/0.pdf", "manual").id;
    store.saveResult(testing::tenFieldResult("0", "hash-0"), id, "rules");
  }
  testing::forgetSummaries(library);
  SQLite::Database db(library.string(), SQLite::OPEN_READWRITE);
  db.exec("BEGIN; CREATE TEMP TABLE d AS SELECT * FROM documents; CREATE TEMP TABLE r AS SELECT * FROM extracted_records");
  SQLite::Statement document(db, "UPDATE temp.d SET id = ?1, path = '/in/' || ?1 || '.pdf'");
  SQLite::Statement record(db, "UPDATE temp.r SET documentID = ?1");
  for (int i = 1; i < documents; ++i) {
    const std::string id = "older-" + std::to_string(i);
    for (SQLite::Statement* s : {&document, &record}) {
      s->bind(1, id);
      s->exec();
      s->reset();
    }
    db.exec("INSERT INTO documents SELECT * FROM temp.d; INSERT INTO extracted_records SELECT * FROM temp.r");
  }
  db.exec("COMMIT");
}

// Quit while an older library is being updated: the step under way is
// finished or undone before the library's lock goes, so a launch that
// takes the lock then finds the library free at once (the update ran on
// after the lock was let go, and the next launch waited on it and failed
// to open the library).
TEST(SignalProcessTest, AQuitDuringAnUpdateFreesTheLibraryWithItsLock) {
  QTemporaryDir root;
  const QString folder = root.filePath("library");
  QDir().mkpath(folder);
  const std::filesystem::path library = (folder + "/velbro.sqlite").toStdString();
  makeOlderLibrary(library, 30000);
  ASSERT_GT(VelbroStore::updateSteps(library), 0u);
  QProcess process;
  process.setProcessEnvironment(isolated(root));
  process.start(VELBRO_PROGRAM, QStringList{});
  ASSERT_TRUE(process.waitForStarted());
  // Under way once it writes its log.
  const QString log = QString::fromStdString(library.string() + "-wal");
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(log).size() > 0; }, 60000));
  LibraryLock lock(folder.toStdString());
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  // The first moment the lock can be had, no one writes in the library.
  LibraryLock::Hold held = LibraryLock::Hold::taken;
  for (int i = 0; i < 60000 && (held = lock.hold()) != LibraryLock::Hold::held; ++i) QThread::usleep(500);
  ASSERT_EQ(held, LibraryLock::Hold::held);
  const std::size_t stepsLeft = VelbroStore::updateSteps(library);
  {
    SQLite::Database db(library.string(), SQLite::OPEN_READWRITE);  // no wait for a lock
    EXPECT_NO_THROW(db.exec("BEGIN IMMEDIATE; COMMIT")) << "the update went on after the lock was let go";
  }
  ASSERT_TRUE(process.waitForFinished(30000));
  EXPECT_EQ(VelbroStore::updateSteps(library), stepsLeft) << "the update went on after the lock was let go";
  // What the update had not finished is done at the next opening.
  VelbroStore opened(library);
  EXPECT_EQ(VelbroStore::updateSteps(library), 0u);
  EXPECT_EQ(opened.compactEntries().size(), 30000u);
}

}  // namespace
}  // namespace velbro
