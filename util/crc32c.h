// CRC-32C (Castagnoli, the checksum of iSCSI and ext4), a table-driven form
// for the records of the disk queues.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv {

// The CRC-32C of the bytes, continuing from `crc` (0 to start).
std::uint32_t Crc32c(std::string_view bytes, std::uint32_t crc = 0);

}  // namespace hv
