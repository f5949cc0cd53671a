// An HTTP server on 127.0.0.1 with an ephemeral port that stands in for a
// local model server in tests: GET /v1/models answers a set list, every other
// request takes the next scripted reply, and every request is recorded.
// Replies can also misbehave: a reset in the middle of the body, no answer
// at all, or a body that never ends.
//
// One thread serves one connection at a time; the destructor stops it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velbro::testing {

class FakeModelServer {
 public:
  enum class Behaviour { normal, resetMidBody, neverAnswer, endlessBody };

  struct Reply {
    int status = 200;
    std::string body{};
    Behaviour behaviour = Behaviour::normal;
  };

  struct Request {
    std::string method;
    std::string path;
    std::string body;
  };

  FakeModelServer();
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The answer of GET /v1/models; by default a list holding "test-model".
  void setModels(Reply reply);
  // Replies to the other requests, in order; when none is left: 500.
  void enqueue(Reply reply);
  // A chat completion whose message content is the given JSON text.
  static std::string chatAnswer(const std::string& content);

  std::vector<Request> requests() const;
  // Requests other than GET /v1/models.
  std::vector<Request> chatRequests() const;
  std::size_t connections() const { return connections_.load(); }

 private:
  void serve();
  void handle(int client);
  bool waitClosedOrStopped(int client);

  int listener_ = -1;
  int port_ = 0;
  int stopPipe_[2] = {-1, -1};
  std::atomic<std::size_t> connections_{0};
  std::thread thread_;

  mutable std::mutex mutex_;
  // State below is protected by mutex_.
  Reply models_;
  std::deque<Reply> replies_;
  std::vector<Request> requests_;
};

}  // namespace velbro::testing
