// velbro-worker: extracts documents for an ExtractionWorkerPool, one at a
// time, inside limits the pool sets. Not meant to be run by hand.
//
//   velbro-worker [--memory-limit BYTES] [--parent PID]
//
// The protocol socket is file descriptor 3 (WorkerProtocol.h); standard
// output goes to standard error so that no library can write into it. The
// memory ceiling is an address-space limit on this process; running out of
// it ends the process with kExitOutOfMemory, so that the pool can tell the
// user why the document failed.
#include "ExtractionWorker/WorkerProtocol.h"
#include "ExtractionWorker/WorkerServer.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <thread>

namespace {

constexpr int kSocket = 3;

#if defined(__SANITIZE_ADDRESS__)
// The address sanitizer reserves terabytes of shadow memory: no address-space
// limit can hold it. The pool's resident-memory watch stands in.
constexpr bool kAddressLimitWorks = false;
#else
constexpr bool kAddressLimitWorks = true;
#endif

std::uint64_t gMemoryLimit = 0;
long gPageSize = 4096;

[[noreturn]] void outOfMemory() { ::_exit(velbro::worker::kExitOutOfMemory); }

// The address space in use, read from /proc with async-signal-safe calls
// only; 0 when it cannot be read.
std::uint64_t addressSpaceInUse() {
  const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  std::uint64_t pages = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + static_cast<unsigned>(text[i] - '0');
  return pages * static_cast<std::uint64_t>(gPageSize);
}

// C libraries meet a failed allocation with abort() or a null pointer they do
// not check; either way, a process that dies close to its ceiling ran out of
// memory. The margin covers the allocation that failed.
void onFatalSignal(int signal) {
  const std::uint64_t margin = std::max<std::uint64_t>(gMemoryLimit / 8, 32u << 20);
  if (addressSpaceInUse() + margin >= gMemoryLimit) outOfMemory();
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

void installCrashHandlers() {
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  struct sigaction action{};
  action.sa_handler = onFatalSignal;
  action.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  pid_t parent = ::getppid();
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--memory-limit" && i + 1 < argc) {
      gMemoryLimit = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--parent" && i + 1 < argc) {
      parent = static_cast<pid_t>(std::strtol(argv[++i], nullptr, 10));
    } else {
      return 2;
    }
  }
  // A worker never outlives its pool: killed with it. The pool starts
  // workers from a thread that lasts as long as its process, which the
  // signal follows. A parent that died before this call is no longer the
  // parent; the worker ends at once.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) return 0;
  if (::fcntl(kSocket, F_GETFD) < 0) return 2;
  gPageSize = ::sysconf(_SC_PAGESIZE);
  // Each malloc arena reserves 64 MiB of address space; with one per thread
  // they would eat the ceiling without holding any data.
  ::mallopt(M_ARENA_MAX, 2);
  // Page bitmaps of megabytes are made and dropped for every render: kept in
  // the heap, they are not mapped and faulted in afresh each time.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  if (kAddressLimitWorks && gMemoryLimit > 0) {
    const rlimit limit{gMemoryLimit, gMemoryLimit};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 2;
  }
  std::set_new_handler(outOfMemory);
  // Without the ceiling there is nothing to tell apart, and the sanitizer's
  // own reports are worth more.
  if (kAddressLimitWorks && gMemoryLimit > 0) installCrashHandlers();
  return velbro::worker::serveExtractionRequests(kSocket);
}
