/*
 * Checks the worker frame codec: frames encoded back to back and fed to a FrameReader come out
 * whole, in order and with their kind and payload, even an empty payload. Malformed input makes
 * next() throw rather than return a frame.
 */
#include "ExtractionWorker/WorkerProtocol.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace velbro::worker {
namespace {

TEST(WorkerProtocol, FramesSurviveArrivingAByteAtATime) {
  const std::string bytes = encodeFrame(FrameKind::started, "pdf 3") + encodeFrame(FrameKind::result, "{}") +
                            encodeFrame(FrameKind::ocrPages, "");
  FrameReader reader;
  std::vector<Frame> frames;
  // Draining next() after every single byte means a partial frame must give nothing rather than
  // throw, and the byte that completes a frame must release it at once.
  for (char c : bytes) {
    reader.append(&c, 1);
    while (auto frame = reader.next()) frames.push_back(*frame);
  }
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0].kind, FrameKind::started);
  EXPECT_EQ(frames[0].payload, "pdf 3");
  EXPECT_EQ(frames[1].payload, "{}");
  EXPECT_EQ(frames[2].kind, FrameKind::ocrPages);
  EXPECT_EQ(frames[2].payload, "");
}

TEST(WorkerProtocol, MalformedFramesAreRefused) {
  const std::string tooLong = std::string("\x01\x00\x00\x08", 4) + "R";  // 128 MiB announced
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty frame", std::string(4, '\0')},
      {"longer than allowed", tooLong},
      {"unknown kind", std::string("\x02\x00\x00\x00", 4) + "Zx"},
  };
  for (const auto& c : cases) {
    // A fresh reader per case, so one refused frame leaves no buffered bytes to affect the next
    // case.
    FrameReader reader;
    reader.append(c.bytes.data(), c.bytes.size());
    EXPECT_THROW(reader.next(), std::runtime_error) << c.name;
  }
}

}  // namespace
}  // namespace velbro::worker
