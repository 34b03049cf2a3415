// Internal to the platform layer: the Asio context behind an EventLoop, for
// the socket classes that register their handlers on it.
#pragma once

#include <asio/io_context.hpp>

#include "platform/event_loop.h"

namespace hv {

struct EventLoop::Impl {
  asio::io_context io{1};  // one thread runs it
};

inline asio::io_context& IoContextOf(EventLoop& loop) { return loop.Internals().io; }

}  // namespace hv
