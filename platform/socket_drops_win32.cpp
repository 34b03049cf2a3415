// Windows reports no per-socket drop count.
#include "platform/socket_drops.h"

namespace hv {

std::optional<std::uint64_t> UdpKernelDrops(std::uint16_t) { return std::nullopt; }

}  // namespace hv
