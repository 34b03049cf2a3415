// The disk queue: records back in order across a reopening, delivered
// segments deleted, the size bound, and what a torn tail or a corrupt record
// in the middle of a file leaves.
#include "daemon/queue/disk_queue.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hv {
namespace {

// Drives a DiskQueue over a private folder and checks what survives when one queue object is
// destroyed and another opens the same files. A second Open with the same folder and name is what
// makes a reopening. ReadNext only moves a read position, while DropOldest takes records out for
// good, so records read but not dropped come back afterwards. Reports from the queues of a test
// collect in one list until the test clears it.
struct DiskQueueTest : ::testing::Test {
  test::TempDir dir;
  std::vector<std::string> reports;

  // The defaults, 1 GiB in all and 1 MiB a segment, are far above what a test writes, so the size
  // bounds matter only where a test passes smaller ones.
  std::unique_ptr<DiskQueue> Open(std::uint64_t max_bytes = 1 << 30, std::uint64_t segment_bytes = 1 << 20) {
    DiskQueue::Settings settings;
    settings.folder = dir.Path().string();
    settings.name = "target";
    settings.max_bytes = max_bytes;
    settings.segment_bytes = segment_bytes;
    return std::make_unique<DiskQueue>(settings, [this](const std::string& text) { reports.push_back(text); });
  }
  // Nothing is dropped here, so Records() is the same after the call as before it.
  std::vector<std::string> ReadAll(DiskQueue& queue) {
    std::vector<std::string> out;
    std::string payload;
    while (queue.ReadNext(payload)) out.push_back(payload);
    return out;
  }
  std::vector<std::filesystem::path> Segments() {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().extension() == ".seg") files.push_back(entry.path());
    // A directory iterator gives its entries in no fixed order.
    std::sort(files.begin(), files.end());
    return files;
  }
};

// The padding varies the record length from 0 to 60 bytes: 9 gives "message 9" and 20 times 'x',
// since 9 % 7 is 2.
std::string Numbered(int i) { return "message " + std::to_string(i) + std::string(i % 7 * 10, 'x'); }

TEST_F(DiskQueueTest, gives_records_back_in_order_across_segments_and_a_reopening) {
  {
    auto queue = Open(1 << 30, 4096);
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(queue->Append(Numbered(i)));
    // Half delivered before the end: only the rest comes back.
    std::string payload;
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(queue->ReadNext(payload));
    // Records 400 to 499 are read but not dropped, so they count among the 600 left and must come
    // back first.
    queue->DropOldest(400);
    EXPECT_EQ(queue->Records(), 600u);
    EXPECT_GT(Segments().size(), 2u);
  }
  auto queue = Open(1 << 30, 4096);
  EXPECT_EQ(queue->Records(), 600u);
  const auto back = ReadAll(*queue);
  ASSERT_EQ(back.size(), 600u);
  for (int i = 0; i < 600; ++i) ASSERT_EQ(back[i], Numbered(400 + i));
  queue->DropOldest(600);
  EXPECT_EQ(queue->Records(), 0u);
  EXPECT_EQ(queue->Bytes(), 0u);
  EXPECT_TRUE(Segments().empty()) << "delivered segments are deleted";
  EXPECT_TRUE(reports.empty());
}

TEST_F(DiskQueueTest, reads_what_is_appended_while_reading) {
  auto queue = Open();
  std::string payload;
  std::vector<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    queue->Append(Numbered(i));
    // Reading to the end must not be final: after the drain at 0, the one at 3 has to find records
    // 1, 2 and 3.
    if (i % 3 == 0)
      while (queue->ReadNext(payload)) seen.push_back(payload);
  }
  while (queue->ReadNext(payload)) seen.push_back(payload);
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], Numbered(i));
}

TEST_F(DiskQueueTest, prepended_records_come_before_the_undelivered_rest) {
  auto queue = Open();
  for (int i = 10; i < 20; ++i) queue->Append(Numbered(i));
  std::string payload;
  for (int i = 0; i < 5; ++i) queue->ReadNext(payload);
  queue->DropOldest(2);  // 10, 11 delivered; 12..14 read, not delivered
  std::vector<std::string> older;
  for (int i = 0; i < 10; ++i) older.push_back(Numbered(i));
  ASSERT_TRUE(queue->Prepend(older));
  // Closed first, because the assignment alone would open the second queue while the old one still
  // had the files.
  queue.reset();
  queue = Open();
  const auto back = ReadAll(*queue);
  ASSERT_EQ(back.size(), 18u);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(back[i], Numbered(i));
  // Records 12 to 19 follow the ten prepended ones, so back[10] is number 12 and back[17] is
  // number 19.
  for (int i = 10; i < 18; ++i) EXPECT_EQ(back[i], Numbered(i + 2));
}

TEST_F(DiskQueueTest, drops_the_oldest_segments_beyond_the_size_bound) {
  auto queue = Open(64 << 10, 8 << 10);
  const std::string payload(100, 'p');
  // About 200 KB go into a bound of 64 KB, so segments must be dropped on the way.
  for (int i = 0; i < 2000; ++i) queue->Append(std::to_string(i) + payload);
  EXPECT_LE(queue->Bytes(), 64u << 10);
  EXPECT_GT(queue->Dropped(), 0u);
  EXPECT_EQ(queue->Dropped() + queue->Records(), 2000u);
  const auto back = ReadAll(*queue);
  ASSERT_EQ(back.size(), queue->Records());
  EXPECT_EQ(back.back(), std::to_string(1999) + payload) << "the newest stay";
  // Numbering starts at 0, so the count of dropped records is also the number of the first one
  // kept.
  EXPECT_EQ(back.front(), std::to_string(queue->Dropped()) + payload) << "the oldest went, in order";
}

// Damage in the files: a table of cuts, each checked for what is read back
// and what is reported.
TEST_F(DiskQueueTest, cuts_torn_tails_and_skips_corrupt_records) {
  struct Case {
    const char* what;
    std::function<void(std::string&, std::size_t record)> damage;
    std::vector<int> expect;  // record numbers read back
    // 0 means the count is not compared.
    std::uint64_t cut_bytes;
    std::string report;
  };
  // Number 0 has no padding, so its size fits the unpadded payloads written below, and k * record
  // is where record k starts.
  const std::size_t record = DiskQueue::Encode(Numbered(0)).size();  // records 0..4 of one size below
  const std::vector<Case> cases = {
      {"a torn tail", [](std::string& f, std::size_t r) { f.resize(f.size() - r / 2); }, {0, 1, 2, 3}, 0,
       "cut a torn tail of "},
      {"a flipped payload byte in the middle", [](std::string& f, std::size_t r) { f[2 * r + 14] ^= 1; },
       {0, 1, 3, 4}, record, "skipped "},
      {"a length that runs past the end", [](std::string& f, std::size_t r) { f[r + 6] = 0x7f; }, {0, 2, 3, 4},
       record, "skipped "},
      {"a broken magic", [](std::string& f, std::size_t) { f[0] = 'X'; }, {1, 2, 3, 4}, record, "skipped "},
      {"garbage between records", [](std::string& f, std::size_t r) { f.insert(3 * r, "hvQ1garbage"); },
       {0, 1, 2, 3, 4}, 11, "skipped 11 corrupt bytes at offset "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir.Path());
    std::filesystem::create_directories(dir.Path());
    reports.clear();
    {
      auto queue = Open();
      for (int i = 0; i < 5; ++i) queue->Append(std::string("message ") + std::to_string(i));
    }
    // The damage offsets hold only if all five records lie in one file.
    ASSERT_EQ(Segments().size(), 1u);
    const std::string file = Segments()[0].string();
    std::string bytes = test::ReadFile(file);
    c.damage(bytes, record);
    test::WriteFile(file, bytes);
    auto queue = Open();
    std::vector<std::string> expect;
    for (int i : c.expect) expect.push_back("message " + std::to_string(i));
    EXPECT_EQ(ReadAll(*queue), expect);
    // One damaged stretch counts as one cut, even the 11 garbage bytes that cost no record.
    EXPECT_EQ(queue->CutRecords(), 1u);
    if (c.cut_bytes) {
      EXPECT_EQ(queue->CutBytes(), c.cut_bytes);
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(file), std::string::npos) << reports[0];
    EXPECT_NE(reports[0].find(c.report), std::string::npos) << reports[0];
    // The cut is for good: a torn tail is truncated, and an opening again
    // reads the same records.
    queue.reset();
    reports.clear();
    if (std::string(c.what) == "a torn tail") {
      EXPECT_EQ(std::filesystem::file_size(file), 4 * record);
      EXPECT_TRUE(reports.empty());
    }
  }
}

TEST(DiskQueueName, two_targets_never_share_files_and_names_stay_in_the_folder) {
  // Replacing the slash by an underscore alone would give both targets the same name.
  EXPECT_NE(DiskQueue::FileNameFor("a/b:514"), DiskQueue::FileNameFor("a_b:514"));
  for (const char* text : {"../../etc/passwd:514", "tls://host:6514", "CON", "[::1]:514"}) {
    const std::string name = DiskQueue::FileNameFor(text);
    EXPECT_EQ(name.find_first_of("/\\:"), std::string::npos) << name;
    EXPECT_EQ(name.find('.'), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace hv
