// The version block on POSIX systems: found in the ELF section ".hvversion"
// of the program file on disk, and looked up by the layout in version_block.h.
#include "platform/version_block.h"

#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "platform/file_handle.h"
#include "util/Text.h"

namespace hv {
namespace {

// Locates a version block in an ELF file, copies it to the caller's memory and searches it there.
// Callers ask for the size, fill a buffer of at least that size, then query that buffer. The size
// call and the copy each open the file and run FindBlock anew, so nothing is kept between them.
// Queries touch only the buffer, and the pointers they hand out are good only as long as it is.
std::uint32_t ReadU16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}

std::uint32_t ReadU32(const unsigned char* p) { return ReadU16(p) | (ReadU16(p + 2) << 16); }

// Takes a leading "\" and the path element up to the next "\".
bool NextElement(std::string_view& path, std::string_view& element) {
  // The remaining path keeps its leading backslash, so the next call can demand one.
  // "\VarFileInfo\Translation" gives "VarFileInfo" and leaves "\Translation"; a doubled or
  // trailing backslash gives an empty element, which fails.
  if (path.empty() || path.front() != '\\') return false;
  path.remove_prefix(1);
  const std::size_t end = path.find('\\');
  element = path.substr(0, end);
  path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  return !element.empty();
}

std::string TranslationText(std::uint32_t language, std::uint32_t code_page) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text(8, '0');
  const std::uint32_t both = (language << 16) | code_page;
  // Fills from the last digit backwards, four bits at a time: 0x0411 and 0x03A4 join to 0x041103A4
  // and give "041103A4".
  for (int i = 0; i < 8; ++i) text[static_cast<std::size_t>(7 - i)] = kHex[(both >> (4 * i)) & 0xF];
  return text;
}

constexpr const char* kSectionName = ".hvversion";
constexpr std::uint32_t kHeaderSize = 16;

// Opening reports no error by itself; FindBlock asks IsOpen before its first read.
class File {
 public:
  explicit File(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  bool IsOpen() const { return fd_.Valid(); }
  // Reads exactly `size` bytes at `offset`.
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
      const ssize_t n = ::pread(fd_.Get(), out, size, static_cast<off_t>(offset));
      // pread may return fewer bytes than asked, hence the loop. An error and the end of the file
      // both fail, so a range reaching past the end is never reported as read.
      if (n <= 0) return false;
      out += n;
      offset += static_cast<std::uint64_t>(n);
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  FileHandle fd_;
};

struct Section {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// Walks the section headers of an ELF file of this machine's byte order and
// finds the section by name. Header, Sections: the ELF types of one class.
template <typename Header, typename SectionHeader>
bool FindSectionIn(const File& file, Section& found) {
  Header header;
  if (!file.ReadAt(0, &header, sizeof header)) return false;
  // The entry size may exceed the structure known here, but a smaller one would make each read run
  // into the next entry.
  if (header.e_shoff == 0 || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum ||
      header.e_shentsize < sizeof(SectionHeader)) {
    return false;
  }
  const auto section_at = [&](std::uint64_t index, SectionHeader& out) {
    // Steps by the file's own entry size while reading only the part the structure covers.
    return file.ReadAt(header.e_shoff + index * header.e_shentsize, &out, sizeof out);
  };
  SectionHeader names;
  if (!section_at(header.e_shstrndx, names) || names.sh_type == SHT_NOBITS) return false;
  // Counts the zero byte, 11 bytes in all, so a longer name that merely begins with ".hvversion"
  // does not match. It must stay within the 32 bytes of the name buffer below.
  const std::size_t wanted = std::strlen(kSectionName) + 1;
  for (std::uint64_t i = 0; i < header.e_shnum; ++i) {
    SectionHeader section;
    if (!section_at(i, section)) return false;
    // A NOBITS section has no bytes in the file. The name offset is compared with the table size
    // before the subtraction, which is unsigned and would otherwise wrap.
    if (section.sh_type == SHT_NOBITS || section.sh_name >= names.sh_size || names.sh_size - section.sh_name < wanted) {
      continue;
    }
    char name[32];
    if (!file.ReadAt(names.sh_offset + section.sh_name, name, wanted)) return false;
    if (std::memcmp(name, kSectionName, wanted) == 0) {
      found.offset = section.sh_offset;
      found.size = section.sh_size;
      return true;
    }
  }
  return false;
}

// The block's place and its own size, after checking its header.
bool FindBlock(const File& file, std::uint64_t& offset, std::uint32_t& size) {
  unsigned char ident[EI_NIDENT];
  if (!file.IsOpen() || !file.ReadAt(0, ident, sizeof ident)) return false;
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // The ELF headers are read straight into native structures without swapping bytes, so a file of
  // the other byte order has to be refused.
  if (ident[EI_DATA] != ELFDATA2LSB) return false;
#else
  if (ident[EI_DATA] != ELFDATA2MSB) return false;
#endif
  Section section;
  bool found = false;
  if (ident[EI_CLASS] == ELFCLASS64) {
    found = FindSectionIn<Elf64_Ehdr, Elf64_Shdr>(file, section);
  } else if (ident[EI_CLASS] == ELFCLASS32) {
    found = FindSectionIn<Elf32_Ehdr, Elf32_Shdr>(file, section);
  }
  if (!found || section.size < kHeaderSize) return false;
  unsigned char header[kHeaderSize];
  if (!file.ReadAt(section.offset, header, sizeof header)) return false;
  if (std::memcmp(header, "HVVB", 4) != 0) return false;
  const std::uint32_t block_size = ReadU32(header + 4);
  // The section may be longer than the block, but the block must not claim bytes beyond its
  // section.
  if (block_size < kHeaderSize || block_size > section.size) return false;
  offset = section.offset;
  size = block_size;
  return true;
}

}  // namespace

std::uint32_t GetFileVersionInfoSize(const std::string& file) {
  const File f(file);
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
  return FindBlock(f, offset, size) ? size : 0;
}

bool GetFileVersionInfo(const std::string& file, std::uint32_t size, void* buffer) {
  const File f(file);
  std::uint64_t offset = 0;
  std::uint32_t block_size = 0;
  // A buffer too small for the block would leave it cut short; refuse it.
  if (buffer == nullptr || !FindBlock(f, offset, block_size) || size < block_size) return false;
  // Copies the block's own size, not the buffer's; bytes past it in a larger buffer stay
  // untouched.
  return f.ReadAt(offset, buffer, block_size);
}

bool VerQueryValue(const void* block, const std::string& sub_block, const void** value, std::uint32_t* length) {
  if (block == nullptr || value == nullptr || length == nullptr) return false;
  const auto* base = static_cast<const unsigned char*>(block);
  if (std::memcmp(base, "HVVB", 4) != 0) return false;
  // The buffer's real size is unknown here: the bounds below rest on the size stored in the block,
  // so the block must be complete.
  const std::uint32_t size = ReadU32(base + 4);
  if (size < kHeaderSize) return false;

  std::string_view path = sub_block;
  std::string_view first;
  if (!NextElement(path, first)) return false;

  if (EqualsIgnoreCase(first, "VarFileInfo")) {
    std::string_view second;
    if (!NextElement(path, second) || !path.empty() || !EqualsIgnoreCase(second, "Translation")) {
      return false;
    }
    *value = base + 8;
    *length = 4;
    return true;
  }

  if (!EqualsIgnoreCase(first, "StringFileInfo")) return false;
  std::string_view translation, name;
  if (!NextElement(path, translation) || !NextElement(path, name) || !path.empty()) return false;
  // A block carries one translation, and the path must name exactly that one; only the case of the
  // hex digits is free.
  if (!EqualsIgnoreCase(translation, TranslationText(ReadU16(base + 8), ReadU16(base + 10)))) {
    return false;
  }
  const std::uint32_t count = ReadU16(base + 12);
  std::uint32_t offset = kHeaderSize;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The offset never passes the size, because every advance is checked first, so this unsigned
    // difference cannot wrap.
    if (size - offset < 4) return false;
    const std::uint32_t name_length = ReadU16(base + offset);
    const std::uint32_t value_length = ReadU16(base + offset + 2);
    offset += 4;
    // Lengths include the zero byte, so even an empty text has length 1. Ruling out 0 also keeps
    // the last-byte checks below inside the entry.
    if (name_length == 0 || value_length == 0 || size - offset < name_length + value_length) {
      return false;
    }
    const char* entry_name = reinterpret_cast<const char*>(base + offset);
    const char* entry_value = entry_name + name_length;
    // Callers get a bare pointer into the block and may read it as a C string, so the terminator
    // is verified before a value is returned.
    if (entry_name[name_length - 1] != '\0' || entry_value[value_length - 1] != '\0') return false;
    if (EqualsIgnoreCase(name, std::string_view(entry_name, name_length - 1))) {
      *value = entry_value;
      *length = value_length;
      return true;
    }
    offset += name_length + value_length;
  }
  return false;
}

}  // namespace hv
