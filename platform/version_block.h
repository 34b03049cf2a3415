// The version block of a program file (product name, version, language), read
// from the file on disk with three calls shaped like the system's own.
//
// On POSIX systems the block is the ELF section ".hvversion", written at build
// time by hv_version_block() in cmake/HvVersionBlock.cmake (on Windows the
// system's VERSIONINFO resource and calls serve). Its layout, all numbers
// little-endian:
//
//   offset 0   4 bytes  magic "HVVB"
//   offset 4   u32      size of the whole block in bytes
//   offset 8   u16      language of the translation (e.g. 0x0411)
//   offset 10  u16      code page of the translation (e.g. 932 = 0x03A4)
//   offset 12  u16      number of string entries
//   offset 14  u16      0
//   offset 16  entries, one after another:
//              u16 name length, u16 value length (both counting the zero byte),
//              then the name and the value, each ended by a zero byte.
#pragma once

#include <cstdint>
#include <string>

namespace hv {

// The size of the file's version block; 0 when the file has none or cannot
// be read.
std::uint32_t GetFileVersionInfoSize(const std::string& file);

// Copies the block (at most `size` bytes) into `buffer`; false when the file
// has no readable block.
bool GetFileVersionInfo(const std::string& file, std::uint32_t size, void* buffer);

// Looks up a value in a block that GetFileVersionInfo filled:
//   "\\VarFileInfo\\Translation"             4 bytes: language in the low 16
//                                            bits, code page in the high 16
//   "\\StringFileInfo\\<LLLLCCCC>\\<Name>"   zero-terminated text; LLLLCCCC is
//                                            language and code page in hex
// `value` points into the block (on Windows, a text's UTF-8 form, valid until
// the thread's next query) and `length` counts the bytes (for a text, its
// bytes and the zero byte). False when there is no such value.
bool VerQueryValue(const void* block, const std::string& sub_block, const void** value, std::uint32_t* length);

}  // namespace hv
