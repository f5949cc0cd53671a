#include "ExtractionWorker/WorkerProcess.h"

#include "ExtractionWorker/WorkerProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

extern char** environ;

namespace velbro {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The resident memory, and whether the caller asked to stop, are looked at
// this often while a document runs (the stop also while a worker starts): the address-space ceiling stops a
// worker at once, the memory watch only matters where that ceiling cannot
// be set (sanitizer builds).
constexpr milliseconds kWatchPeriod{100};
// A worker that hung up gets this long to exit before it is killed.
constexpr milliseconds kExitGrace{2000};
constexpr int kSocketBufferBytes = 4 << 20;
// Page counts come from the document; beyond this many its budget stops growing.
constexpr long kMaxBudgetPages = 100000;

std::uint64_t residentBytes(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

void closeFd(int fd) {
  if (fd >= 0) ::close(fd);
}

int waitFor(pid_t pid, int options) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, options);
    if (done == pid) return status;
    if (done == 0) return -1;  // still running (WNOHANG)
    if (errno != EINTR) return 0;
  }
}

// Workers die with the process that started them (the parent-death signal),
// but that signal follows the thread that started a worker, and pools start
// workers from short-lived job threads. So every worker is started from one
// thread that lasts as long as the process. A forked child makes its own.
class LastingSpawner {
 public:
  static int spawn(std::function<int()> call) {
    static std::mutex guard;
    static LastingSpawner* spawner = nullptr;
    LastingSpawner* current = nullptr;
    {
      const std::lock_guard lock(guard);
      if (!spawner || spawner->owner_ != ::getpid()) spawner = new LastingSpawner();  // never freed: it outlives everything
      current = spawner;
    }
    std::packaged_task<int()> task(std::move(call));
    std::future<int> done = task.get_future();
    {
      const std::lock_guard lock(current->mutex_);
      current->tasks_.push_back(std::move(task));
    }
    current->ready_.notify_one();
    return done.get();
  }

 private:
  LastingSpawner() : owner_(::getpid()) {
    std::thread([this] {
      for (;;) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !tasks_.empty(); });
        std::packaged_task<int()> task = std::move(tasks_.front());
        tasks_.pop_front();
        lock.unlock();
        task();
      }
    }).detach();
  }

  const pid_t owner_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::packaged_task<int()>> tasks_;
};

}  // namespace

WorkerProcess::WorkerProcess(pid_t pid, int socket, WorkerLimits limits)
    : limits_(limits), pid_(pid), socket_(socket) {}

std::unique_ptr<WorkerProcess> WorkerProcess::start(const std::filesystem::path& executable,
                                                    const std::string& configuration, const WorkerLimits& limits,
                                                    std::stop_token stop) {
  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw WorkerStartError();
  // A page bitmap runs to megabytes: with room for it in the socket, the
  // worker sends it in one go instead of waiting for the pool to be
  // scheduled every 200 KB. The system may grant less; that only costs time.
  for (const int end : ends) {
    const int bytes = kSocketBufferBytes;
    ::setsockopt(end, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes);
    ::setsockopt(end, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
  }
  // dup2 onto the same number would keep close-on-exec set: keep the
  // worker's end clear of descriptor 3.
  if (ends[1] == 3) {
    const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, 10);
    ::close(ends[1]);
    ends[1] = moved;
  }
  const std::string memory = std::to_string(limits.memoryBytes);
  const std::string parent = std::to_string(::getpid());
  const std::string program = executable.string();
  std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>("--memory-limit"),
                          const_cast<char*>(memory.c_str()), const_cast<char*>("--parent"),
                          const_cast<char*>(parent.c_str()), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, ends[1], 3);
  pid_t pid = -1;
  const int spawned = ends[1] >= 0 ? LastingSpawner::spawn([&] {
    return ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  })
                                    : -1;
  posix_spawn_file_actions_destroy(&actions);
  closeFd(ends[1]);
  if (spawned != 0) {
    closeFd(ends[0]);
    throw WorkerStartError();
  }
  std::unique_ptr<WorkerProcess> worker(new WorkerProcess(pid, ends[0], limits));

  // The hello frame proves the worker runs and read its configuration.
  if (!worker::sendFrame(worker->socket_, worker::FrameKind::configure, configuration)) throw WorkerStartError();
  const auto deadline = Clock::now() + limits.startup;
  worker::FrameReader reader;
  char chunk[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) throw WorkerStartError();
    if (stop.stop_requested()) {
      worker->killAndReap();
      throw WorkerStartError();
    }
    pollfd p{worker->socket_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::min(left, kWatchPeriod).count())) <= 0) continue;
    const ssize_t n = ::recv(worker->socket_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw WorkerStartError();
    reader.append(chunk, static_cast<std::size_t>(n));
    try {
      if (auto frame = reader.next()) {
        if (frame->kind != worker::FrameKind::hello) throw WorkerStartError();
        worker->availability_ = frame->payload;
        return worker;
      }
    } catch (const std::runtime_error&) {
      throw WorkerStartError();
    }
  }
}

WorkerProcess::~WorkerProcess() {
  closeFd(socket_);
  if (pid_ <= 0) return;
  // An idle worker exits when its socket closes.
  reapAfterHangUp();
}

int WorkerProcess::reapAfterHangUp() {
  const auto deadline = Clock::now() + kExitGrace;
  for (;;) {
    const int status = waitFor(pid_, WNOHANG);
    if (status != -1) {
      pid_ = -1;
      return status;
    }
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      const int killed = waitFor(pid_, 0);
      pid_ = -1;
      return killed;
    }
    std::this_thread::sleep_for(milliseconds(5));
  }
}

void WorkerProcess::killAndReap() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  waitFor(pid_, 0);
  pid_ = -1;
}

WorkerProcess::Answer WorkerProcess::failed(Failure failure, std::optional<DocumentFormat> format) {
  return Answer{.frame = std::nullopt, .failure = failure, .format = format};
}

std::optional<WorkerProcess::Answer> WorkerProcess::exchange(worker::FrameKind kind, const std::string& payload,
                                                             milliseconds cap, std::stop_token stop) {
  if (pid_ <= 0) return std::nullopt;
  if (!worker::sendFrame(socket_, kind, payload)) {
    killAndReap();
    return std::nullopt;
  }
  ++documents_;

  const auto start = Clock::now();
  // Capped before adding: a cap of "none" must not overflow the clock.
  const auto budgetUntil = [&](milliseconds budget) { return start + std::min(budget, cap); };
  auto deadline = budgetUntil(limits_.base);
  std::optional<DocumentFormat> format;
  bool accepted = false;
  long pages = 0;
  long ocrPages = 0;
  // Kept from request to request: a page bitmap's megabytes are not mapped
  // and faulted in afresh for every page.
  worker::FrameReader& reader = reader_;
  std::vector<char>& chunk = chunk_;
  chunk.resize(1 << 20);
  for (;;) {
    if (stop.stop_requested()) {
      killAndReap();
      return failed(Failure::stopped, format);
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      killAndReap();
      return failed(Failure::overTime, format);
    }
    const auto wait = std::min(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1), kWatchPeriod);
    pollfd p{socket_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (ready > 0) {
      const ssize_t n = ::recv(socket_, chunk.data(), chunk.size(), 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        const int status = reapAfterHangUp();
        // Killed while idle, its end only now come through: it never began
        // the request, which is no fault of the document.
        if (!accepted) return std::nullopt;
        const bool outOfMemory = WIFEXITED(status) && WEXITSTATUS(status) == worker::kExitOutOfMemory;
        return failed(outOfMemory ? Failure::outOfMemory : Failure::crashed, format);
      }
      reader.append(chunk.data(), static_cast<std::size_t>(n));
      try {
        while (auto frame = reader.next()) {
          switch (frame->kind) {
            case worker::FrameKind::accepted:
              accepted = true;
              break;
            case worker::FrameKind::started: {
              const std::size_t space = frame->payload.find(' ');
              format = documentFormatFromRaw(frame->payload.substr(0, space));
              if (space != std::string::npos) {
                std::from_chars(frame->payload.data() + space + 1, frame->payload.data() + frame->payload.size(), pages);
              }
              break;
            }
            case worker::FrameKind::ocrPages:
              std::from_chars(frame->payload.data(), frame->payload.data() + frame->payload.size(), ocrPages);
              break;
            case worker::FrameKind::result:
            case worker::FrameKind::loaded:
            case worker::FrameKind::pageLayer:
            case worker::FrameKind::pixels:
            case worker::FrameKind::refused:
              return Answer{.frame = std::move(frame), .failure = Failure::crashed, .format = format};
            default:
              throw std::runtime_error("unexpected worker frame");
          }
          deadline = budgetUntil(limits_.base + limits_.perPage * std::clamp(pages, 0L, kMaxBudgetPages) +
                                 limits_.perOcrPage * std::max(0L, ocrPages));
        }
      } catch (const std::runtime_error&) {
        killAndReap();
        return failed(Failure::crashed, format);
      }
    }
    if (limits_.memoryBytes > 0 && residentBytes(pid_) > limits_.memoryBytes) {
      killAndReap();
      return failed(Failure::outOfMemory, format);
    }
  }
}

}  // namespace velbro
