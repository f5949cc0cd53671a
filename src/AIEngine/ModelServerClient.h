// HTTP access to a language-model server on this machine. Document text is
// sent to it, so it is held to the loopback interface: only http and https
// URLs whose host is 127.0.0.0/8, ::1 or localhost are accepted (checked on
// curl's own parse of the URL, the one curl connects by), proxies are off
// whatever the environment says, redirects are not followed, a response body
// is capped, and every request has a connect and a total time limit.
//
// A client is an immutable value; get() and post() may run on several
// threads at once, each request on its own connection. A request polls its
// cancel flag while it waits, so another thread can end it.
//
// libcurl is loaded when the first URL is parsed; every operation here
// throws SharedLibraryError (VelbroCore/SharedLibrary.h) while it cannot be.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velbro {

// A request that got no complete answer. what() is the fixed text.
class ModelServerError : public std::runtime_error {
 public:
  enum class Kind { notLoopback, unreachable, timedOut, cancelled, responseTooLarge, transport };

  explicit ModelServerError(Kind kind);
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct HttpResponse {
  long status = 0;
  std::string body;
};

class ModelServerClient {
 public:
  // Larger answers are broken or hostile: ten short values fit in a few KiB.
  static constexpr std::size_t kMaxResponseBytes = std::size_t{1} << 20;

  struct Limits {
    std::chrono::milliseconds connect{2000};
    std::chrono::milliseconds total{300000};
  };

  // Throws ModelServerError(notLoopback) for any other URL; no connection is made.
  explicit ModelServerClient(std::string_view baseURL);

  static bool isLoopbackURL(std::string_view url);

  // `path` is appended to the base URL's path. Throws ModelServerError.
  HttpResponse get(std::string_view path, Limits limits, const std::atomic<bool>* cancel = nullptr) const;
  HttpResponse post(std::string_view path, std::string_view jsonBody, Limits limits,
                    const std::atomic<bool>* cancel = nullptr) const;

 private:
  HttpResponse send(std::string_view path, const std::string_view* body, Limits limits,
                    const std::atomic<bool>* cancel) const;

  std::string origin_;    // scheme, host and port as curl parsed them
  std::string basePath_;  // without a trailing "/"
};

}  // namespace velbro
