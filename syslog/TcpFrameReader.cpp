// RFC 6587 framing of syslog over TCP.
#include "syslog/TcpFrameReader.h"

#include <algorithm>

namespace hv {

namespace {
// More length digits than this cannot be an octet count that any sender
// means; the frame is read as a line instead.
constexpr std::size_t kMaxLengthDigits = 9;

bool IsTrailer(char c) { return c == '\n' || c == '\0'; }
}  // namespace

TcpFrameReader::TcpFrameReader(FrameEvent on_frame, std::size_t max_message)
    : on_frame_(std::move(on_frame)), max_message_(max_message) {}

void TcpFrameReader::Deliver(std::string_view message, bool cut) { on_frame_(message, cut); }

// Keeps at most max_message_ bytes of the frame; the rest only marks it cut.
void TcpFrameReader::Append(std::string_view bytes) {
  const std::size_t room = max_message_ > pending_.size() ? max_message_ - pending_.size() : 0;
  if (bytes.size() > room) {
    cut_ = true;
    bytes = bytes.substr(0, room);
  }
  pending_.append(bytes);
}

void TcpFrameReader::Feed(std::string_view bytes) {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    switch (mode_) {
      case Mode::kStart: {
        const char c = bytes[i];
        // Line ends between frames (a trailer after a counted frame, CR LF
        // framing) start no message.
        if (c == '\n' || c == '\r' || c == '\0') {
          ++i;
          break;
        }
        pending_.clear();
        cut_ = false;
        ++frames_begun_;
        if (c >= '1' && c <= '9') {
          mode_ = Mode::kCount;
          remaining_ = 0;
          break;
        }
        mode_ = Mode::kLine;
        // Fast path: the whole line lies in this piece and is handed over in place.
        std::size_t end = i;
        while (end < n && !IsTrailer(bytes[end])) ++end;
        if (end < n && end - i <= max_message_) {
          Deliver(bytes.substr(i, end - i), false);
          mode_ = Mode::kStart;
          i = end + 1;
        }
        break;
      }
      case Mode::kCount: {
        const char c = bytes[i];
        if (c >= '0' && c <= '9' && pending_.size() < kMaxLengthDigits) {
          pending_.push_back(c);
          remaining_ = remaining_ * 10 + static_cast<std::uint64_t>(c - '0');
          ++i;
        } else if (c == ' ') {
          pending_.clear();
          mode_ = Mode::kOctets;
          ++i;
          // Fast path: the whole counted frame lies in this piece.
          if (n - i >= remaining_ && remaining_ <= max_message_) {
            Deliver(bytes.substr(i, remaining_), false);
            i += remaining_;
            mode_ = Mode::kStart;
          }
        } else {
          // Not an octet count after all: the digits begin a line.
          mode_ = Mode::kLine;
        }
        break;
      }
      case Mode::kOctets: {
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, n - i));
        Append(bytes.substr(i, take));
        remaining_ -= take;
        i += take;
        if (remaining_ == 0) {
          Deliver(pending_, cut_);
          pending_.clear();
          mode_ = Mode::kStart;
        }
        break;
      }
      case Mode::kLine: {
        std::size_t end = i;
        while (end < n && !IsTrailer(bytes[end])) ++end;
        Append(bytes.substr(i, end - i));
        i = end;
        if (i < n) {
          ++i;  // the trailer
          Deliver(pending_, cut_);
          pending_.clear();
          mode_ = Mode::kStart;
        }
        break;
      }
    }
  }
}

bool TcpFrameReader::Finish() {
  const bool partial = mode_ != Mode::kStart;
  if (partial) Deliver(pending_, cut_);
  pending_.clear();
  mode_ = Mode::kStart;
  return partial;
}

}  // namespace hv
