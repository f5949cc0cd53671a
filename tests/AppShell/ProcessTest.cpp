// The velbro program as a process: the snapshot harness's modes and exit
// statuses, and a later launch handing its files to the running one.
#include "app/shell/SingleInstance.h"

#include <QDir>
#include <QImage>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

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

TEST(SnapshotProcessTest, SnapshotsWriteThePngAndExitZero) {
  struct Case {
    QStringList options;
    QSize size;
    const char* layout;  // pattern of standard error's layout lines, or null
  };
  const Case cases[] = {
      {{}, QSize(1360, 840), nullptr},
      {{"--width", "900", "--layout"},
       QSize(900, 760),
       R"(window \d+x\d+ contentMin 860x600 fitting \d+x\d+\nsplit \d+ \| \d+\n)"},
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
  // Past every fixed wait of the harness (2.5 s + 2 s).
  QTest::qWait(6000);
  EXPECT_EQ(process.state(), QProcess::Running);
  EXPECT_FALSE(QFile::exists(out));
  ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
  EXPECT_TRUE(process.waitForFinished(10000));
  EXPECT_TRUE(process.readAllStandardError().contains("window "));
}

// The running application's side, in this process.
class ForwardingTest : public ::testing::Test {
 protected:
  QTemporaryDir root;
  std::unique_ptr<SingleInstance> running;

  void SetUp() override {
    running = std::make_unique<SingleInstance>(root.filePath("Velbro"), root.filePath("run"));
    ASSERT_TRUE(running->claim());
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
  QSignalSpy received(running.get(), &SingleInstance::filesReceived);
  const QString cwd = root.filePath("cwd");
  QDir().mkpath(cwd);
  // "offscreen" exists too, but is the value of Qt's own option.
  for (const char* name : {"offscreen", "a.pdf"}) {
    QFile file(QDir(cwd).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  }
  const Outcome run = runVelbro({"-platform", "offscreen", "a.pdf", "--snapshot", "a.pdf"}, env(), cwd);
  EXPECT_EQ(run.status, 0) << run.errors.toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 5000));
  const auto files = received.at(0).at(0).value<std::vector<std::filesystem::path>>();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], std::filesystem::path(QDir(cwd).filePath("a.pdf").toStdString()));
}

TEST_F(ForwardingTest, MessagesArriveWhenReadInPiecesAndOversizedOnesAreDropped) {
  QSignalSpy received(running.get(), &SingleInstance::filesReceived);
  QLocalSocket socket;
  socket.connectToServer(root.filePath("run/velbro.socket"));
  ASSERT_TRUE(socket.waitForConnected(2000));
  const QByteArray body = QByteArray(1, '\x01') + "/tmp/one.pdf\n/tmp/two.xml\n";
  QByteArray header(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(body.size()), header.data());
  send(socket, header.left(2));
  send(socket, header.mid(2) + body.left(5));
  EXPECT_EQ(received.count(), 0);
  send(socket, body.mid(5));
  ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, 2000));
  EXPECT_EQ(received.at(0).at(0).value<std::vector<std::filesystem::path>>(),
            (std::vector<std::filesystem::path>{"/tmp/one.pdf", "/tmp/two.xml"}));

  // A length far beyond any list of files ends the connection unread.
  qToBigEndian<quint32>(0xFFFFFFF0u, header.data());
  send(socket, header);
  EXPECT_TRUE(QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; }, 2000));
  EXPECT_EQ(received.count(), 1);
}

TEST_F(ForwardingTest, OnlyOneProcessHoldsTheLock) {
  SingleInstance second(root.filePath("Velbro"), root.filePath("run"));
  EXPECT_FALSE(second.claim());
}

}  // namespace
}  // namespace velbro
