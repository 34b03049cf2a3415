// Splits the byte stream of one syslog TCP connection into messages
// (RFC 6587): octet counting ("LEN SP MSG", section 3.4.1) or a trailer
// (LF, or NUL as rsyslog accepts, section 3.4.2), told apart per frame by
// its first byte. The reader never sees a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace hv {

class TcpFrameReader {
 public:
  // One message; `cut` when the frame was longer than the largest message
  // and only its first bytes are given.
  using FrameEvent = std::function<void(std::string_view message, bool cut)>;

  explicit TcpFrameReader(FrameEvent on_frame, std::size_t max_message = 8192);

  // Bytes as they arrive, in any pieces.
  void Feed(std::string_view bytes);
  // The end of the stream: a frame begun and not ended is given as it is.
  // True when there was one.
  bool Finish();
  // The frame begun and not yet ended: a number that differs for every
  // frame, 0 between frames.
  std::uint64_t OpenFrame() const { return mode_ == Mode::kStart ? 0 : frames_begun_; }

 private:
  enum class Mode { kStart, kCount, kOctets, kLine };
  void Deliver(std::string_view message, bool cut);
  void Append(std::string_view bytes);

  FrameEvent on_frame_;
  std::size_t max_message_;
  Mode mode_ = Mode::kStart;
  std::uint64_t frames_begun_ = 0;
  std::uint64_t remaining_ = 0;  // octets of the counted frame still to come
  bool cut_ = false;             // the frame being read is longer than max_message_
  std::string pending_;          // the frame's bytes so far, or the length digits
};

}  // namespace hv
