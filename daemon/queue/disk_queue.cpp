// The disk queue's segments, records, read position and size bound.
#include "daemon/queue/disk_queue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "daemon/safe_path_value.h"
#include "platform/data_files.h"
#include "platform/paths.h"
#include "platform/system_error.h"
#include "util/crc32c.h"

namespace hv {

namespace {
constexpr std::string_view kMagic = "hvQ1";
constexpr std::string_view kSegmentSuffix = ".seg";
// Appended records wait in memory up to this many bytes between writes.
constexpr std::size_t kWriteBufferBytes = 256 << 10;

// Writes the low byte first, whatever the machine's own byte order: 0x01020304 goes out as 04 03
// 02 01. GetU32 is the exact reverse.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t GetU32(const char* p) {
  std::uint32_t v = 0;
  // Starts at the highest byte, p[3], and shifts it up. The cast to unsigned char keeps a byte
  // such as 0x80 from being sign-extended over the bits already gathered.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
  return v;
}

// The whole record that begins at `at`, or 0 when none does there.
std::size_t RecordAt(std::string_view data, std::size_t at) {
  // `at` must not exceed data.size(), since the subtraction is unsigned. Passing this test also
  // means that the subtraction of kHeaderBytes in the length check below cannot wrap.
  if (data.size() - at < DiskQueue::kHeaderBytes || data.substr(at, 4) != kMagic) return 0;
  const std::uint32_t length = GetU32(data.data() + at + 4);
  if (length > DiskQueue::kMaxPayload || data.size() - at - DiskQueue::kHeaderBytes < length) return 0;
  const std::uint32_t crc = GetU32(data.data() + at + 8);
  // The checksum runs over the four length bytes and then on over the payload, leaving out the
  // magic and the checksum field itself. Encode chains the two parts in the same order. A whole
  // record is at least 12 bytes long, so 0 is free to mean "none".
  std::uint32_t sum = Crc32c(data.substr(at + 4, 4));
  sum = Crc32c(data.substr(at + DiskQueue::kHeaderBytes, length), sum);
  return sum == crc ? DiskQueue::kHeaderBytes + length : 0;
}

// The first whole record at or after `from`: where it begins (data.size()
// when there is none) and its size.
std::pair<std::size_t, std::size_t> FindRecord(std::string_view data, std::size_t from) {
  for (std::size_t at = from; at < data.size();) {
    if (const std::size_t size = RecordAt(data, at)) return {at, size};
    // Searching from at + 1 guarantees progress past a magic whose record did not check out. A
    // magic that merely occurs inside payload bytes is tried like any other and is turned down by
    // the length or checksum test.
    const std::size_t next = data.find(kMagic, at + 1);
    at = next == std::string_view::npos ? data.size() : next;
  }
  return {data.size(), 0};
}

std::string Hex16(std::uint64_t v) {
  // Sixteen digits and the terminating zero. The fixed width is what lets Open recognise a segment
  // file by the length of its name; 1ull << 40 gives 0000010000000000.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}
}  // namespace

std::string DiskQueue::Encode(std::string_view payload) {
  std::string record(kMagic);
  std::string length;
  PutU32(length, static_cast<std::uint32_t>(payload.size()));
  record += length;
  // The checksum of the length seeds that of the payload, so a damaged length is noticed too. A
  // payload of 5 bytes makes a record of 17: magic 4, length 4, checksum 4, payload 5.
  PutU32(record, Crc32c(payload, Crc32c(length)));
  record.append(payload);
  return record;
}

std::string DiskQueue::FileNameFor(std::string_view text) {
  std::string name;
  AppendSafePathValue(name, text);
  std::replace(name.begin(), name.end(), '.', '_');  // the suffixes stay the only dots
  char hash[9];
  // The hash is taken from the original text, not from the cleaned name, so texts that cleaning
  // makes alike still get different names when their checksums differ.
  std::snprintf(hash, sizeof hash, "%08x", static_cast<unsigned>(Crc32c(text)));
  return name + "-" + hash;
}

DiskQueue::DiskQueue(Settings settings, std::function<void(const std::string&)> on_report)
    : settings_(std::move(settings)), on_report_(std::move(on_report)) {
  Open();
}

DiskQueue::~DiskQueue() { Sync(); }

std::string DiskQueue::SegmentPath(std::uint64_t number) const {
  return settings_.folder + kFolderSeparator + settings_.name + "." + Hex16(number) + std::string(kSegmentSuffix);
}
std::string DiskQueue::PositionPath() const { return settings_.folder + kFolderSeparator + settings_.name + ".pos"; }

std::uint64_t DiskQueue::Bytes() const {
  std::uint64_t bytes = 0;
  for (const Segment& segment : segments_) bytes += segment.size;
  // Delivered bytes stay in the front file until the whole segment goes, but no longer count.
  // Segments of 100 and 50 bytes with 30 delivered give 120. commit_offset_ must therefore go back
  // to 0 whenever the front segment is removed.
  return bytes - commit_offset_;
}

// Finds the name's segments in order, and the read position.
void DiskQueue::Open() {
  const std::string prefix = settings_.name + ".";
  for (const std::string& file : FileNamesIn(settings_.folder)) {
    // The exact length keeps out the position file and its temporary. For the name "q" a segment
    // file has 2 + 16 + 4 = 22 characters.
    if (file.size() != prefix.size() + 16 + kSegmentSuffix.size() || file.compare(0, prefix.size(), prefix) != 0 ||
        file.substr(file.size() - kSegmentSuffix.size()) != kSegmentSuffix)
      continue;
    unsigned long long number = 0;
    if (std::sscanf(file.c_str() + prefix.size(), "%16llx", &number) != 1) continue;
    segments_.push_back(Segment{number, 0, 0});
  }
  // The rest of the class takes the front as the oldest segment and the back as the one to append
  // to, so the order must not depend on how the folder is listed.
  std::sort(segments_.begin(), segments_.end(),
            [](const Segment& a, const Segment& b) { return a.number < b.number; });
  std::uint64_t position_segment = 0;
  std::uint64_t position_offset = 0;
  std::string text;
  {
    int error = 0;
    FileHandle position = OpenDataFile(PositionPath(), error);
    unsigned long long segment = 0;
    unsigned long long offset = 0;
    // A missing or unreadable position leaves both values at 0, and then all records found count
    // as undelivered.
    if (position.Valid() && ReadDataAt(position.Get(), 0, 64, text) == 0 &&
        std::sscanf(text.c_str(), "%llx %llu", &segment, &offset) == 2) {
      position_segment = segment;
      position_offset = offset;
    }
  }
  // Segments before the read position were delivered.
  while (!segments_.empty() && segments_.front().number < position_segment) {
    RemoveDataFile(SegmentPath(segments_.front().number));
    segments_.pop_front();
  }
  for (Segment& segment : segments_) {
    // The saved offset holds only for the segment it names. When that file is gone, the front is a
    // later segment and is read from its start.
    const bool head = &segment == &segments_.front() && segment.number == position_segment;
    ScanSegment(segment, head ? position_offset : 0);
  }
  if (!segments_.empty()) next_number_ = segments_.back().number + 1;
  // The scans added up all whole records, delivered ones included. With 10 found and 3 of them
  // before the read position, 7 remain, and none of these has been read in this run.
  records_ = unread_ = records_ - committed_in_head_;
  if (segments_.empty() || records_ == 0) RemoveDelivered();
}

// Counts a segment's whole records, reports and skips the corrupt ones, and
// cuts a torn tail.
void DiskQueue::ScanSegment(Segment& segment, std::uint64_t committed_offset) {
  const std::string path = SegmentPath(segment.number);
  int error = 0;
  FileHandle file = OpenDataFile(path, error);
  std::string data;
  const std::int64_t size = file.Valid() ? DataFileSize(file.Get()) : -1;
  if (size < 0 || ReadDataAt(file.Get(), 0, static_cast<std::size_t>(size), data) != 0) {
    Report(SystemErrorText("Cannot read the queue file \"" + path + "\"", error));
    return;
  }
  std::size_t at = 0;
  while (at < data.size()) {
    const auto [found, length] = FindRecord(data, at);
    if (found == data.size()) {
      // Nothing whole follows: a write that the end of the process cut.
      ++cut_records_;
      cut_bytes_ += data.size() - at;
      Report("Queue file \"" + path + "\": cut a torn tail of " + std::to_string(data.size() - at) +
             " bytes at offset " + std::to_string(at));
      // The file and data are cut to the same length, because segment.size comes from data and
      // later offsets are reckoned from it. If the last whole record of a 1000-byte file ends at
      // 900, 100 bytes are counted as cut and 900 stay.
      TruncateDataFile(file.Get(), at);
      data.resize(at);
      break;
    }
    if (found > at) {
      // A corrupt stretch counts as one, however many records it once held, since their borders
      // can no longer be told.
      ++cut_records_;
      cut_bytes_ += found - at;
      Report("Queue file \"" + path + "\": skipped " + std::to_string(found - at) +
             " corrupt bytes at offset " + std::to_string(at));
    }
    ++segment.records;
    // The saved offset is the end of a delivered record, so a record that begins before it was
    // delivered. With records at 0, 20 and 40 and an offset of 40, the first two count.
    if (found < committed_offset) ++committed_in_head_;
    at = found + length;
  }
  segment.size = data.size();
  records_ += segment.records;
  // The file may now be shorter than the saved offset: 500 saved with 400 bytes left gives 400.
  // Without the limit, Bytes could wrap below zero.
  if (committed_offset > 0) commit_offset_ = std::min<std::uint64_t>(committed_offset, segment.size);
  read_offset_ = commit_offset_;
  read_in_segment_ = committed_in_head_;
}

bool DiskQueue::OpenTail() {
  if (tail_.Valid()) return true;
  if (segments_.empty()) segments_.push_back(Segment{next_number_++, 0, 0});
  int error = 0;
  tail_ = OpenDataFile(SegmentPath(segments_.back().number), error);
  if (tail_.Valid()) return true;
  // failed_ stays set until a write succeeds, so a lasting failure is reported once and not at
  // every attempt.
  if (!failed_) Report(SystemErrorText("Cannot open the queue file \"" + SegmentPath(segments_.back().number) + "\"", error));
  failed_ = true;
  return false;
}

// Writes the buffered records to the last segment. On a failure the file is
// cut back to its whole records and the records wait in unwritten_.
bool DiskQueue::FlushBuffer() {
  if (write_buffer_.empty()) return true;
  Segment& tail = segments_.back();
  // tail.size already includes the waiting bytes. With a size of 500 and 120 bytes buffered, the
  // file itself should end at 380, and that is where a partial write is cut back to.
  const std::uint64_t before = tail.size - write_buffer_.size();
  // The -1 stands for a failed open, which OpenTail has reported itself; the error > 0 test below
  // then avoids a second report.
  int error = OpenTail() ? WriteAll(tail_.Get(), write_buffer_) : -1;
  if (error == 0) {
    write_buffer_.clear();
    buffered_records_ = 0;
    unsynced_ = true;
    failed_ = false;
    return true;
  }
  if (tail_.Valid()) TruncateDataFile(tail_.Get(), before);
  for (std::size_t at = 0; at < write_buffer_.size();) {
    const std::size_t size = RecordAt(write_buffer_, at);
    // Only the payload is kept, without its header, which is the form Append takes.
    unwritten_.push_back(write_buffer_.substr(at + kHeaderBytes, size - kHeaderBytes));
    at += size;
  }
  if (!failed_ && error > 0)
    Report(SystemErrorText("Cannot write the queue file \"" + SegmentPath(tail.number) + "\"", error) +
           "; the target's messages wait in memory");
  failed_ = true;
  tail.size = before;
  // Append counted these records when it buffered them, so the counts are taken back here. They
  // are still unread, because LoadForRead flushes before it reads the last segment.
  tail.records -= buffered_records_;
  records_ -= buffered_records_;
  unread_ -= buffered_records_;
  write_buffer_.clear();
  buffered_records_ = 0;
  return false;
}

std::vector<std::string> DiskQueue::TakeUnwritten() { return std::exchange(unwritten_, {}); }

bool DiskQueue::Append(std::string_view payload) {
  const std::uint64_t size = kHeaderBytes + payload.size();
  // Beyond the bound the oldest segment goes whole; the last one stays.
  while (Bytes() + size > settings_.max_bytes && segments_.size() > 1) DropHeadSegment();
  // Only one segment is left and there is still no room, so the new record is the one dropped. The
  // result is true because nothing failed to be written. An empty queue takes a record even when
  // it alone exceeds the bound.
  if (Bytes() + size > settings_.max_bytes && Bytes() > 0) {
    ++dropped_;
    return true;
  }
  if (!segments_.empty() && segments_.back().size > 0 && segments_.back().size + size > settings_.segment_bytes) {
    // The buffer belongs to the last segment, so it must be written before another one is added
    // behind it. The forced write also has to come before the close, as Sync reaches only the file
    // open in tail_.
    if (!FlushBuffer()) return false;
    if (settings_.sync != QueueSync::kNone && unsynced_) FlushToDisk(tail_.Get());
    tail_.Close();
    segments_.push_back(Segment{next_number_++, 0, 0});
  }
  if (segments_.empty()) segments_.push_back(Segment{next_number_++, 0, 0});
  const std::string record = Encode(payload);
  write_buffer_ += record;
  ++buffered_records_;
  Segment& tail = segments_.back();
  tail.size += size;
  ++tail.records;
  ++records_;
  ++unread_;
  if (settings_.sync == QueueSync::kAlways) {
    if (!FlushBuffer()) return false;
    Sync();
    return !failed_;
  }
  if (write_buffer_.size() >= kWriteBufferBytes) return FlushBuffer();
  return true;
}

bool DiskQueue::Prepend(const std::vector<std::string>& payloads) {
  if (payloads.empty()) return true;
  if (segments_.empty()) {
    for (const std::string& payload : payloads)
      if (!Append(payload)) return false;
    return true;
  }
  // The front segment may also be the last one, with records still in the buffer; they must be in
  // the file before its rest is copied.
  Sync();
  // The new segment takes the records and then the undelivered rest of the
  // front segment, which it replaces: one read position still says it all.
  const Segment head = segments_.front();
  std::string bytes;
  for (const std::string& payload : payloads) bytes += Encode(payload);
  int error = 0;
  std::string rest;
  {
    FileHandle old = OpenDataFile(SegmentPath(head.number), error);
    // Copies from the delivered offset, not from the read cursor, so records read but not dropped
    // are carried over as well.
    if (old.Valid()) error = ReadDataAt(old.Get(), commit_offset_, head.size - commit_offset_, rest);
  }
  bytes += rest;
  // One below the front's number makes the new file sort first at the next opening. The old file
  // is removed only after the new one is written, so a failure up to there leaves the queue as it
  // was.
  const std::string path = SegmentPath(head.number - 1);
  FileHandle file = error == 0 ? OpenDataFile(path, error) : FileHandle();
  if (file.Valid()) error = WriteAll(file.Get(), bytes);
  if (error == 0 && settings_.sync != QueueSync::kNone) error = FlushToDisk(file.Get());
  if (error != 0) {
    if (file.Valid()) TruncateDataFile(file.Get(), 0);
    RemoveDataFile(path);
    Report(SystemErrorText("Cannot write the queue file \"" + path + "\"", error));
    return false;
  }
  // With a single segment, tail_ is open on the file about to be removed. Closing it makes the
  // next write open the replacement.
  if (segments_.size() == 1) tail_.Close();
  RemoveDataFile(SegmentPath(head.number));
  // A front of 10 records with 4 delivered, and 3 payloads put before it, gives 9.
  segments_.front() = Segment{head.number - 1, bytes.size(), head.records - committed_in_head_ + payloads.size()};
  records_ += payloads.size();
  unread_ = records_;
  // The noted ends are offsets in the replaced file and would make DropOldest commit a wrong
  // position.
  read_ends_.clear();
  read_index_ = 0;
  read_offset_ = 0;
  read_in_segment_ = 0;
  read_buffer_.clear();
  commit_offset_ = 0;
  committed_in_head_ = 0;
  // The saved position still names the old, higher number, and Open deletes segments below the
  // saved one; the next Sync has to write the new number.
  position_moved_ = true;
  return true;
}

// Makes read_buffer_ hold the read segment from the read offset on.
void DiskQueue::LoadForRead() {
  const Segment& segment = segments_[read_index_];
  // The last segment may have records that are only in the buffer. `segment` refers to the entry
  // itself, so if the flush fails, the size reduced there is the one used below.
  if (read_index_ + 1 == segments_.size()) FlushBuffer();
  read_buffer_.clear();
  read_buffer_segment_ = segment.number;
  read_base_ = read_offset_;
  int error = 0;
  FileHandle file = OpenDataFile(SegmentPath(segment.number), error);
  if (file.Valid()) error = ReadDataAt(file.Get(), read_offset_, segment.size - read_offset_, read_buffer_);
  if (error != 0) Report(SystemErrorText("Cannot read the queue file \"" + SegmentPath(segment.number) + "\"", error));
}

bool DiskQueue::ReadNext(std::string& payload) {
  while (unread_ > 0 && read_index_ < segments_.size()) {
    const Segment& segment = segments_[read_index_];
    // The buffer serves only while it holds this segment and the cursor lies inside it; otherwise
    // the segment is loaded again from the cursor on. This is also how records appended after the
    // last load are reached.
    const bool loaded = read_buffer_segment_ == segment.number && read_offset_ >= read_base_ &&
                        read_offset_ < read_base_ + read_buffer_.size();
    if (read_offset_ < segment.size && !loaded) LoadForRead();
    if (read_offset_ < read_base_ + read_buffer_.size() && read_buffer_segment_ == segment.number) {
      // Corrupt stretches were counted when the queue was opened.
      const auto [found, size] = FindRecord(read_buffer_, read_offset_ - read_base_);
      if (size > 0) {
        payload.assign(read_buffer_, found + kHeaderBytes, size - kHeaderBytes);
        // Offsets in the buffer are relative to read_base_. With a base of 1000, a record found at
        // 40 and 50 bytes long, the cursor moves to 1090.
        read_offset_ = read_base_ + found + size;
        ++read_in_segment_;
        --unread_;
        read_ends_.push_back(ReadEnd{segment.number, read_offset_});
        return true;
      }
      // No whole record is left in the loaded bytes, so the rest of the segment is passed over and
      // the loop can go on to the next one.
      read_offset_ = segment.size;
    }
    if (read_offset_ < segment.size) return false;  // unreadable for now
    if (read_index_ + 1 >= segments_.size()) return false;
    ++read_index_;
    read_offset_ = 0;
    read_in_segment_ = 0;
  }
  return false;
}

void DiskQueue::DropOldest(std::size_t count) {
  for (; count > 0 && !read_ends_.empty(); --count) {
    const ReadEnd end = read_ends_.front();
    read_ends_.pop_front();
    // A record of a segment that the size bound dropped is gone already.
    if (segments_.empty() || end.segment < segments_.front().number) continue;
    // Records are delivered in the order read, so one from a later segment means that those before
    // it are done with. Each removal shifts the positions in segments_, and read_index_ must
    // follow to stay on its segment.
    while (segments_.front().number < end.segment) {
      RemoveDataFile(SegmentPath(segments_.front().number));
      segments_.pop_front();
      --read_index_;
      committed_in_head_ = 0;
    }
    commit_offset_ = end.offset;
    ++committed_in_head_;
    --records_;
    position_moved_ = true;
  }
  if (records_ == 0) RemoveDelivered();
}

// Every record delivered: the files go, and the next record starts afresh.
void DiskQueue::RemoveDelivered() {
  if (!write_buffer_.empty()) return;
  tail_.Close();
  for (const Segment& segment : segments_) RemoveDataFile(SegmentPath(segment.number));
  // The position must go with the segments. Numbering starts again at 1ull << 40 when a later
  // opening finds no files, and a stale higher number would make Open delete new segments.
  RemoveDataFile(PositionPath());
  segments_.clear();
  read_ends_.clear();
  read_buffer_.clear();
  read_index_ = 0;
  read_offset_ = 0;
  read_in_segment_ = 0;
  commit_offset_ = 0;
  committed_in_head_ = 0;
  position_moved_ = false;
}

// Drops the front segment whole (the size bound): its undelivered records
// are counted as dropped, except those read and not yet dropped, which
// may still be delivered.
void DiskQueue::DropHeadSegment() {
  const Segment head = segments_.front();
  std::uint64_t in_flight = 0;
  // read_in_segment_ includes the delivered records. With 10 in the segment, 2 delivered and 5
  // read, 3 are in flight: unread_ falls by 5, records_ by 8, and dropped_ grows by 5. The entries
  // in read_ends_ stay, and DropOldest passes over them later.
  for (const ReadEnd& end : read_ends_) in_flight += end.segment == head.number;
  const std::uint64_t left = head.records - committed_in_head_;
  if (read_index_ == 0) {
    unread_ -= head.records - read_in_segment_;
    read_offset_ = 0;
    read_in_segment_ = 0;
  } else {
    // The cursor is in a later segment, so all records here were read and unread_ stays; only the
    // index moves down with the removal.
    --read_index_;
  }
  records_ -= left;
  dropped_ += left - in_flight;
  RemoveDataFile(SegmentPath(head.number));
  segments_.pop_front();
  commit_offset_ = 0;
  committed_in_head_ = 0;
  position_moved_ = true;
}

void DiskQueue::Sync() {
  FlushBuffer();
  if (unsynced_ && settings_.sync != QueueSync::kNone && tail_.Valid()) FlushToDisk(tail_.Get());
  unsynced_ = false;
  if (!position_moved_ || segments_.empty()) return;
  position_moved_ = false;
  // The position is written to a second file and then put in place of the old one, so a failed
  // write leaves the previous position readable. The records were flushed before this.
  const std::string temporary = PositionPath() + ".new";
  RemoveDataFile(temporary);
  int error = 0;
  FileHandle file = OpenDataFile(temporary, error);
  // The number in hexadecimal and the offset in decimal, as Open reads them back, for example
  // "0000010000000000 340".
  const std::string text = Hex16(segments_.front().number) + " " + std::to_string(commit_offset_) + "\n";
  if (file.Valid()) error = WriteAll(file.Get(), text);
  if (error == 0 && settings_.sync != QueueSync::kNone) error = FlushToDisk(file.Get());
  file.Close();
  if (error == 0) error = ReplaceDataFile(temporary, PositionPath());
  // The old position is still the saved one, so the next Sync tries again.
  if (error != 0) position_moved_ = true;
}

}  // namespace hv
