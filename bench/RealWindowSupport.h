// What the real-window benchmarks share: the application shell over a
// private copy of the realistic library (RealisticLibrary.h) on the X server
// of $DISPLAY (bench/real_window.sh starts a private one), keys given as the
// window system gives them, and the gauges they read: the GUI thread's CPU
// time, the allocator's memory, resident memory sampled on a thread, and a
// 5 ms timer that notes how long the event loop could not answer.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "WorkspaceBenchSupport.h"
#include "app/review/FieldDetail.h"
#include "app/review/FieldsPanel.h"
#include "app/review/ReviewScreen.h"
#include "app/review/SourcePane.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainWindow.h"
#include "app/source/PdfSourceView.h"
#include "app/source/PdfSourceViewer.h"

namespace velbro::bench {

// What the allocator holds in use and freed, in MB.
inline std::pair<double, double> heapMB() {
  const struct mallinfo2 m = mallinfo2();
  return {static_cast<double>(m.uordblks + m.hblkhd) / (1024.0 * 1024.0), static_cast<double>(m.fordblks) / (1024.0 * 1024.0)};
}

// The CPU time the calling thread has spent, in ms: what a step costs the
// GUI thread itself, whatever else the machine runs meanwhile.
inline double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

inline double longest(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// Resident memory sampled on a thread of its own: its peak.
class MemoryPeak {
 public:
  MemoryPeak()
      : thread_([this] {
          while (!stop_) {
            const double now = residentMB();
            if (now > peak_.load()) {
              peak_ = now;
              timespec t{};
              clock_gettime(CLOCK_MONOTONIC, &t);
              peakAt_ = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  ~MemoryPeak() {
    stop_ = true;
    thread_.join();
  }
  double peak() const { return peak_; }
  // When it was reached, on the monotonic clock in ms (as the step spans).
  double peakAt() const { return peakAt_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<double> peak_{0};  // written by the sampling thread alone
  std::atomic<double> peakAt_{0};
  std::thread thread_;
};

// How late the event loop comes to a 5 ms timer at each tick: the time the
// window could not answer. Qt gives a late timer one tick, not the ones it
// missed.
class StallProbe {
 public:
  static constexpr double kTickMs = 5;

  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(static_cast<int>(kTickMs));
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const double gap = static_cast<double>(last_.nsecsElapsed()) / 1e6;
      last_.restart();
      if (gap > kTickMs * 2) stalls_.emplace_back(gap - kTickMs, static_cast<double>(since_.elapsed()) / 1000);
    });
    since_.start();
    last_.start();
    timer_.start();
  }

  // Longest first: how long, and when (seconds since the probe began).
  std::vector<std::pair<double, double>> stalls() const {
    auto out = stalls_;
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
  }

 private:
  QTimer timer_;
  QElapsedTimer since_, last_;
  std::vector<std::pair<double, double>> stalls_;
};

// When the window last changed: each repaint handled (the widgets' update
// requests, posted to the top-level widget, and the window's own), timed at
// its end.
class WindowChanges : public QObject {
 public:
  explicit WindowChanges(QWidget& window) : watched_{&window, window.windowHandle()} {
    clock_.start();
    for (QObject* o : watched_) o->installEventFilter(this);
  }
  ~WindowChanges() override {
    for (QObject* o : watched_) o->removeEventFilter(this);
  }

  // On the clock started with this object, in ms; and how many so far.
  double last() const { return last_; }
  double now() const { return static_cast<double>(clock_.nsecsElapsed()) / 1e6; }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest || inside_) return false;
    inside_ = true;
    QCoreApplication::sendEvent(watched, event);
    inside_ = false;
    last_ = now();
    ++count_;
    return true;
  }

 private:
  std::array<QObject*, 2> watched_;
  QElapsedTimer clock_;
  double last_ = 0;
  int count_ = 0;
  bool inside_ = false;
};

// The application as it starts for a user (its own store and automation
// engine), over a private copy of the library and private settings.
struct Session {
  QTemporaryDir root;
  std::unique_ptr<AppShell> shell;

  explicit Session(int documents) {
    application();
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"}) {
      qputenv(name, root.filePath(name).toUtf8());
    }
    const std::string library = root.filePath("library").toStdString();
    copyRealisticLibrary(documents, library);
    qputenv("VELBRO_LIBRARY_DIRECTORY", QByteArray::fromStdString(library));
    shell = std::make_unique<AppShell>(QStringList{"velbro"});
    window().resize(1360, 840);
    window().show();
    window().activateWindow();
    await([&] { return QGuiApplication::focusWindow() == window().windowHandle(); });
    awaitLibrary(model(), documents);
    model().finishOnboarding();
    painted();
  }

  AppModel& model() { return shell->model(); }
  MainWindow& window() { return shell->workspace(); }

  // The events posted so far, the repaint they asked for, and the window
  // system's answer that it has drawn it.
  void painted() {
    events();
    events();
    QGuiApplication::sync();
  }

  // One pass of the event loop as the application's own loop makes it:
  // outside exec() Qt leaves what was deleted later undeleted.
  static void events(int ms = 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // Passes of the event loop until `done` holds. The loop sleeps while
  // nothing is due (a 1 ms timer wakes it to look again), so the GUI
  // thread's CPU time is what the application spent, not the polling.
  static bool await(const std::function<bool()>& done, int limitMs = 120'000) {
    QElapsedTimer waited;
    waited.start();
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.start(1);
    while (!done()) {
      if (waited.elapsed() > limitMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
  }

  ReviewScreen* reviewScreen() {
    for (ReviewScreen* screen : window().findChildren<ReviewScreen*>()) {
      if (screen->isVisible() && model().selectedDocumentID() == screen->documentID()) return screen;
    }
    return nullptr;
  }

  static bool sourceShown(const ReviewScreen& screen) {
    return screen.sourcePane()->state() != SourcePane::State::loading;
  }

  void keys(QKeySequence sequence) { QTest::keySequence(window().windowHandle(), sequence); }
};

// A page of the source drawn, or nothing to draw: the PDF viewer holds a
// page's bitmap.
inline bool pageDrawn(const ReviewScreen& screen) {
  auto* pdf = dynamic_cast<PdfSourceViewer*>(screen.sourcePane()->viewer());
  if (!pdf || screen.sourcePane()->state() != SourcePane::State::viewer) return true;
  for (int page = 1; page <= pdf->view()->pageCount(); ++page) {
    if (pdf->view()->bitmapSize(page).isValid()) return true;
  }
  return false;
}

inline QPushButton* acceptButton(const ReviewScreen& screen) {
  const FieldDetail* detail = screen.fieldsPanel()->detail();
  if (!detail || !detail->isVisible()) return nullptr;
  for (QPushButton* button : detail->findChildren<QPushButton*>()) {
    if (button->isVisible() && button->isEnabled() && button->text() == QStringLiteral("Accept")) return button;
  }
  return nullptr;
}

}  // namespace velbro::bench
