/*
 * Runs a loopback HTTP server on its own thread for tests. serve() accepts one connection at a
 * time and hands it to handle(). handle() reads one request, records it and picks a reply under
 * mutex_: the models reply for GET /v1/models, otherwise the next scripted reply, otherwise a 500.
 * It then writes the reply, or withholds it, as the reply's behaviour says. Every poll also
 * watches stopPipe_, so the destructor's single byte ends whichever wait is running before the
 * thread is joined.
 */
#include "FakeModelServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace velbro::testing {
namespace {

// Loops because send may write only part of the buffer. MSG_NOSIGNAL turns a vanished peer into a
// failed send instead of SIGPIPE, and any failure returns false so callers stop writing.
bool sendAll(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The reason phrase is a fixed X whatever the status. Connection: close matches serve() closing
// the socket after one reply.
std::string head(int status, std::size_t length) {
  return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\nContent-Length: " +
         std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

}  // namespace

FakeModelServer::FakeModelServer() {
  models_.body = R"({"object":"list","data":[{"id":"test-model","object":"model"}]})";
  // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then reads
  // back into address.
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      ::pipe(stopPipe_) != 0) {
    throw std::runtime_error("fake model server cannot listen");
  }
  port_ = ntohs(address.sin_port);
  // Started last, after listener_, stopPipe_ and port_ are set, because serve() reads them without
  // the lock.
  thread_ = std::thread([this] { serve(); });
}

FakeModelServer::~FakeModelServer() {
  // The byte is never read, so the pipe stays readable and every later poll sees the stop as well.
  [[maybe_unused]] const ssize_t n = ::write(stopPipe_[1], "x", 1);
  thread_.join();
  ::close(listener_);
  ::close(stopPipe_[0]);
  ::close(stopPipe_[1]);
}

void FakeModelServer::setModels(Reply reply) {
  std::lock_guard lock(mutex_);
  models_ = std::move(reply);
}

void FakeModelServer::enqueue(Reply reply) {
  std::lock_guard lock(mutex_);
  replies_.push_back(std::move(reply));
}

// Escapes quotes, backslashes and newlines so the content fits inside a JSON string literal; for
// example {"a":1} becomes {\"a\":1}. Other control characters pass through unchanged.
std::string FakeModelServer::chatAnswer(const std::string& content) {
  std::string escaped;
  for (const char c : content) {
    if (c == '"' || c == '\\') escaped.push_back('\\');
    if (c == '\n') {
      escaped += "\\n";
      continue;
    }
    escaped.push_back(c);
  }
  return R"({"choices":[{"index":0,"finish_reason":"stop","message":{"role":"assistant","content":")" + escaped +
         R"("}}]})";
}

std::vector<FakeModelServer::Request> FakeModelServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Filters on path alone, so any method on /v1/models is left out.
std::vector<FakeModelServer::Request> FakeModelServer::chatRequests() const {
  std::vector<Request> chat;
  for (Request& r : requests()) {
    if (r.path != "/v1/models") chat.push_back(std::move(r));
  }
  return chat;
}

void FakeModelServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // A failed poll, such as an interrupted one, is retried. The stop is checked before accept, so
    // no new connection starts once stopping.
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) continue;
    ++connections_;
    handle(client);
    ::close(client);
  }
}

// True when the client closed; false when the server is stopping.
bool FakeModelServer::waitClosedOrStopped(int client) {
  char buffer[256];
  for (;;) {
    pollfd fds[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return false;
    if (::recv(client, buffer, sizeof buffer, 0) <= 0) return true;
  }
}

void FakeModelServer::handle(int client) {
  std::string data;
  char buffer[4096];
  std::size_t headerEnd = std::string::npos;
  std::size_t length = 0;
  for (;;) {
    if (headerEnd == std::string::npos) {
      headerEnd = data.find("\r\n\r\n");
      if (headerEnd != std::string::npos) {
        std::string lowered = data.substr(0, headerEnd);
        // Header names are case-insensitive, hence the lowercasing. stoul skips the blank after
        // the colon, and without the header the body is taken as empty.
        for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lowered.find("content-length:");
        if (at != std::string::npos) length = std::stoul(lowered.substr(at + 15));
      }
    }
    // For example, a blank line at offset 100 with Content-Length 20 needs 124 bytes buffered: 100
    // + 4 + 20.
    if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length) break;
    pollfd fds[2] = {{client, POLLIN, 0}, {stopPipe_[0], POLLIN, 0}};
    // Five seconds of silence, a poll error or the stop signal drop the connection with nothing
    // recorded and no answer.
    if (::poll(fds, 2, 5000) <= 0 || fds[1].revents) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  Request request;
  const std::size_t space = data.find(' ');
  request.method = data.substr(0, space);
  request.path = data.substr(space + 1, data.find(' ', space + 1) - space - 1);
  request.body = data.substr(headerEnd + 4, length);

  Reply reply;
  {
    std::lock_guard lock(mutex_);
    // Recorded before any reply byte goes out, so a test that sees the request knows its reply is
    // under way or withheld.
    requests_.push_back(request);
    if (request.method == "GET" && request.path == "/v1/models") {
      reply = models_;
    } else if (!replies_.empty()) {
      reply = std::move(replies_.front());
      replies_.pop_front();
    } else {
      reply = {500, R"({"error":{"message":"no scripted reply"}})"};
    }
  }
  switch (reply.behaviour) {
    case Behaviour::normal:
      sendAll(client, head(reply.status, reply.body.size()) + reply.body);
      break;
    case Behaviour::resetMidBody: {
      // Content-Length promises 1000 bytes more than are sent, so the reset lands mid-body.
      sendAll(client, head(reply.status, reply.body.size() + 1000) + reply.body);
      linger hard{1, 0};  // close with a reset instead of an orderly end
      ::setsockopt(client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      break;
    }
    case Behaviour::neverAnswer:
      waitClosedOrStopped(client);
      break;
    case Behaviour::endlessBody: {
      // 100 MB without a length: only the reader's own cap can stop it.
      const std::string chunk(64 * 1024, ' ');
      const std::string start = "HTTP/1.1 200 X\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n{";
      if (!sendAll(client, start)) break;
      // 1600 chunks of 64 KiB make 100 MiB. A failed send means the reader has stopped, which ends
      // the loop.
      for (std::size_t sent = 0; sent < (std::size_t{100} << 20); sent += chunk.size()) {
        if (!sendAll(client, chunk)) break;
      }
      break;
    }
  }
}

}  // namespace velbro::testing
