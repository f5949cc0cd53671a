/*
 * Frames messages on a stream socket as a 4-byte little-endian length, one kind byte and the
 * payload, the length counting the kind byte too. encodeFrame builds a whole frame in memory.
 * sendFrame writes the header and the payload separately, so a large payload is not copied.
 * FrameReader buffers received bytes and cuts out complete frames, and receiveFrame feeds it from
 * recv until one is whole.
 */
#include "ExtractionWorker/WorkerProtocol.h"

#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>

namespace velbro::worker {
namespace {

// Any byte that no FrameKind names is rejected, so a corrupt stream fails at once instead of
// becoming an unnamed enumerator.
bool knownKind(char c) {
  switch (static_cast<FrameKind>(c)) {
    case FrameKind::configure:
    case FrameKind::document:
    case FrameKind::hello:
    case FrameKind::accepted:
    case FrameKind::started:
    case FrameKind::ocrPages:
    case FrameKind::result:
    case FrameKind::load:
    case FrameKind::pages:
    case FrameKind::render:
    case FrameKind::loaded:
    case FrameKind::pageLayer:
    case FrameKind::pixels:
    case FrameKind::refused:
      return true;
  }
  return false;
}

}  // namespace

std::string encodeFrame(FrameKind kind, std::string_view payload) {
  // An empty payload still gives size 1, sent as 01 00 00 00 followed by the kind byte.
  const std::size_t size = payload.size() + 1;
  std::string out;
  out.reserve(4 + size);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
  out.push_back(static_cast<char>(kind));
  out.append(payload);
  return out;
}

namespace {

bool sendAll(int fd, std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // An interrupted send is retried; zero or a negative result means the peer is gone.
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool sendFrame(int fd, FrameKind kind, std::string_view payload) {
  // The header apart from the payload: a page bitmap is not copied again.
  std::string header = encodeFrame(kind, {});
  const std::size_t size = payload.size() + 1;
  // Replaces the length 1 that encodeFrame wrote for the empty payload with the real one.
  for (int i = 0; i < 4; ++i) header[static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
  return sendAll(fd, header) && sendAll(fd, payload);
}

std::optional<Frame> FrameReader::next() {
  if (buffer_.size() < 4) return std::nullopt;
  std::size_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::size_t>(static_cast<unsigned char>(buffer_[i])) << (8 * i);
  // The length is checked before the body arrives, so a bogus length never makes the buffer grow
  // toward it.
  if (size == 0 || size > kMaxFrameBytes) throw std::runtime_error("worker frame of a wrong size");
  if (buffer_.size() < 4 + size) return std::nullopt;
  if (!knownKind(buffer_[4])) throw std::runtime_error("worker frame of an unknown kind");
  Frame frame{static_cast<FrameKind>(buffer_[4]), buffer_.substr(5, size - 1)};
  // Only this frame is erased; bytes already received for the next frame stay buffered.
  buffer_.erase(0, 4 + size);
  return frame;
}

std::optional<Frame> receiveFrame(int fd, FrameReader& reader) {
  char chunk[64 * 1024];
  for (;;) {
    // Buffered frames are served before any recv, so two frames from one recv come out one call
    // apart.
    if (auto frame = reader.next()) return frame;
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    reader.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace velbro::worker
