// A queue of records on disk, for a network action whose target is away:
// records are appended to segment files in a folder, read back oldest first,
// and dropped once delivered; a segment whose records are all delivered is
// deleted, and beyond the size bound the oldest segment goes whole. It knows
// nothing of what the records are or where they go.
//
// Each record: the magic "hvQ1", the payload's length and the CRC-32C of
// length and payload (both 32 bits, little end first), then the payload. A
// read position file says where the undelivered records begin. At opening,
// a torn tail is cut (the file truncated after its last whole record) and a
// corrupt stretch in the middle is skipped up to the next record that
// checks out; both are counted and reported, and never read back.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_handle.h"

namespace hv {

// When appended records are forced to the disk: never (the system writes
// them when it likes), at every Sync (once per receive batch or timer tick),
// or at every record.
enum class QueueSync { kNone, kBatch, kAlways };

class DiskQueue {
 public:
  struct Settings {
    std::string folder;
    std::string name;                            // the files' common prefix
    std::uint64_t max_bytes = 1ull << 30;        // records' bytes on disk
    std::uint64_t segment_bytes = 16ull << 20;   // a segment is closed beyond this
    QueueSync sync = QueueSync::kBatch;
  };
  static constexpr std::size_t kHeaderBytes = 12;
  static constexpr std::uint32_t kMaxPayload = 64u << 20;

  // Reads what the folder holds for the name (reports arrive through
  // on_report, during the call too).
  DiskQueue(Settings settings, std::function<void(const std::string&)> on_report);
  // Writes what is buffered and the read position.
  ~DiskQueue();
  DiskQueue(const DiskQueue&) = delete;
  DiskQueue& operator=(const DiskQueue&) = delete;

  // Adds a record after all others. False when it cannot be written (a full
  // disk): the records that were not written can be taken back with
  // TakeUnwritten. Beyond the size bound the oldest segment is dropped.
  bool Append(std::string_view payload);
  // Puts records before all others, in their order (what an orderly end
  // saves from memory when older records are on disk already); the records
  // read but not dropped are read again afterwards. False when they cannot
  // be written.
  bool Prepend(const std::vector<std::string>& payloads);
  // The oldest record not read yet; false when there is none.
  bool ReadNext(std::string& payload);
  // The `count` oldest records read are delivered: they go for good.
  void DropOldest(std::size_t count = 1);
  // Writes what is buffered, forces it to the disk (unless the setting is
  // none), and saves the read position when it moved.
  void Sync();

  // Payloads that a failed write left in memory, oldest first.
  std::vector<std::string> TakeUnwritten();
  bool Failed() const { return failed_; }

  std::uint64_t Records() const { return records_; }  // not yet dropped
  std::uint64_t Unread() const { return unread_; }
  std::uint64_t Bytes() const;                        // on disk and buffered
  std::uint64_t CutRecords() const { return cut_records_; }
  std::uint64_t CutBytes() const { return cut_bytes_; }
  std::uint64_t Dropped() const { return dropped_; }  // beyond the size bound

  // A name for the files of a target text: the text made safe for a file
  // name and a hash of the whole text, so two texts never share files.
  static std::string FileNameFor(std::string_view text);
  // One whole record for the payload (for tests and tools).
  static std::string Encode(std::string_view payload);

 private:
  struct Segment {
    std::uint64_t number = 0;
    std::uint64_t size = 0;     // bytes written and buffered
    std::uint64_t records = 0;  // whole records in it
  };
  struct ReadEnd {  // where a record read but not dropped ends
    std::uint64_t segment;
    std::uint64_t offset;
  };
  std::string SegmentPath(std::uint64_t number) const;
  std::string PositionPath() const;
  void Open();
  void ScanSegment(Segment& segment, std::uint64_t committed_offset);
  bool OpenTail();
  bool FlushBuffer();
  void LoadForRead();
  void DropHeadSegment();
  void RemoveDelivered();
  void Report(const std::string& text) {
    if (on_report_) on_report_(text);
  }

  Settings settings_;
  std::function<void(const std::string&)> on_report_;
  std::deque<Segment> segments_;
  std::uint64_t next_number_ = 1ull << 40;  // room below for Prepend
  // Delivered part of the front segment.
  std::uint64_t commit_offset_ = 0;
  std::uint64_t committed_in_head_ = 0;
  bool position_moved_ = false;
  // The read cursor: a segment of segments_ and an offset in it.
  std::size_t read_index_ = 0;
  std::uint64_t read_offset_ = 0;
  std::uint64_t read_in_segment_ = 0;
  std::deque<ReadEnd> read_ends_;
  // The read segment's bytes from read_base_ on.
  std::string read_buffer_;
  std::uint64_t read_buffer_segment_ = 0;
  std::uint64_t read_base_ = 0;
  // The last segment, open for appending, and what waits for its write.
  FileHandle tail_;
  std::string write_buffer_;
  std::uint64_t buffered_records_ = 0;
  bool unsynced_ = false;
  std::vector<std::string> unwritten_;
  bool failed_ = false;

  std::uint64_t records_ = 0;
  std::uint64_t unread_ = 0;
  std::uint64_t cut_records_ = 0;
  std::uint64_t cut_bytes_ = 0;
  std::uint64_t dropped_ = 0;
};

}  // namespace hv
