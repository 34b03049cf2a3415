// The JetStream queue on disk: a message is published only once written;
// unacknowledged messages come back after a reopening, oldest first and
// under the Nats-Msg-Id they had, acknowledged ones do not; a corrupt record, a torn tail and a record that is no
// message are cut and reported; a disk that cannot be written leaves the
// messages in memory, in order.
#include "daemon/jetstream/disk_publish_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace hv::test {
namespace {

struct Published {
  std::uint64_t token;
  std::string msg_id;
  std::string body;
};

class DiskPublishStoreTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::vector<std::string> reports;

  std::unique_ptr<DiskPublishStore> Open(const std::string& prefix, const std::string& folder,
                                         std::uint64_t segment_bytes) {
    DiskPublishStore::Settings settings;
    settings.disk.folder = folder.empty() ? dir.Path().string() : folder;
    settings.disk.name = "nats";
    settings.disk.segment_bytes = segment_bytes;
    settings.id_prefix = prefix;
    return std::make_unique<DiskPublishStore>(settings, [this](const std::string& text) { reports.push_back(text); });
  }
  // A queue over a new store, and what it publishes.
  std::unique_ptr<PublishQueue> Queue(const std::string& prefix, const std::string& folder = {},
                                      std::uint64_t segment_bytes = 16 << 20) {
    auto store = Open(prefix, folder, segment_bytes);
    store_ = store.get();
    return std::make_unique<PublishQueue>(std::move(store), 3);
  }
  std::vector<Published> Send(PublishQueue& queue) {
    std::vector<Published> sent;
    queue.Send([&](std::uint64_t token, const PendingMessage& message) {
      sent.push_back({token, message.msg_id, message.body});
      return true;
    });
    return sent;
  }
  // Everything the queue holds, published and acknowledged in turn.
  std::vector<Published> Drain(PublishQueue& queue) {
    store_->Sync();
    std::vector<Published> all;
    for (auto sent = Send(queue); !sent.empty(); sent = Send(queue))
      for (const Published& p : sent) {
        all.push_back(p);
        queue.Result(p.token, true);
      }
    return all;
  }
  std::vector<std::filesystem::path> Segments() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().extension() == ".seg") files.push_back(entry.path());
    return files;
  }
  static std::vector<std::string> Bodies(const std::vector<Published>& published) {
    std::vector<std::string> bodies;
    for (const Published& p : published) bodies.push_back(p.body);
    return bodies;
  }
  DiskPublishStore* store_ = nullptr;
};

TEST_F(DiskPublishStoreTest, keeps_the_unacknowledged_messages_and_their_ids_across_a_reopening) {
  {
    auto queue = Queue("aaaa-1-");
    for (const char* body : {"m1", "m2", "m3", "m4", "m5"}) ASSERT_TRUE(queue->Add("logs.a", body));
    EXPECT_TRUE(Send(*queue).empty());  // nothing goes out before it is written
    store_->Sync();
    const auto sent = Send(*queue);  // m1, m2, m3 in flight
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].msg_id, "aaaa-1-1");
    // m1 and m3 are stored; m2's result never comes (the daemon ends).
    queue->Result(sent[0].token, true);
    queue->Result(sent[2].token, true);
    store_->Sync();
  }
  auto queue = Queue("aaaa-2-");
  EXPECT_EQ(queue->Depth(), 4u);
  ASSERT_TRUE(queue->Add("logs.a", "n1"));  // this run's, after the earlier run's
  const auto all = Drain(*queue);
  // m3 comes again: the stream's duplicate window keeps one copy, by its id.
  EXPECT_EQ(Bodies(all), (std::vector<std::string>{"m2", "m3", "m4", "m5", "n1"}));
  EXPECT_EQ(all[0].msg_id, "aaaa-1-2");
  EXPECT_EQ(all[3].msg_id, "aaaa-1-5");
  EXPECT_EQ(all[4].msg_id, "aaaa-2-1");
  store_->Sync();
  EXPECT_TRUE(Segments().empty());  // everything acknowledged: nothing left on disk
  EXPECT_TRUE(reports.empty());
}

TEST_F(DiskPublishStoreTest, cuts_a_corrupt_record_a_torn_tail_and_a_record_that_is_no_message) {
  {
    auto queue = Queue("bbbb-1-");
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(queue->Add("logs.b", "message " + std::to_string(i)));
  }
  ASSERT_EQ(Segments().size(), 1u);
  const std::string path = Segments()[0].string();
  std::string data = ReadFile(path);
  data[data.find("message 4") + 8] ^= 0x01;        // a flipped bit in a body
  data.resize(data.size() - 3);                    // the last record torn
  data += DiskQueue::Encode("J1 not a message");   // whole, but no message
  data += DiskQueue::Encode(DiskPublishStore::Encode(PendingMessage{0, "logs.b", "message 10", {}}, "bbbb-1-11"));
  WriteFile(path, data);

  auto queue = Queue("bbbb-2-");
  const auto all = Drain(*queue);
  EXPECT_EQ(Bodies(all), (std::vector<std::string>{"message 0", "message 1", "message 2", "message 3", "message 5",
                                                   "message 6", "message 7", "message 8", "message 10"}));
  EXPECT_EQ(store_->Disk().CutRecords(), 2u);  // message 4, and 9 torn (in the middle now)
  EXPECT_EQ(store_->Unreadable(), 1u);
  std::string said;
  for (const std::string& report : reports) said += report + "\n";
  EXPECT_NE(said.find("\"" + path + "\": skipped"), std::string::npos) << said;
  EXPECT_NE(said.find("that is not a message"), std::string::npos) << said;
}

TEST_F(DiskPublishStoreTest, cuts_a_torn_tail_at_the_end_of_the_file) {
  {
    auto queue = Queue("cccc-1-");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue->Add("logs.c", "message " + std::to_string(i)));
  }
  const std::string path = Segments()[0].string();
  std::string data = ReadFile(path);
  data.resize(data.size() - 5);
  WriteFile(path, data);
  auto queue = Queue("cccc-2-");
  EXPECT_EQ(Bodies(Drain(*queue)), (std::vector<std::string>{"message 0", "message 1"}));
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports[0].find("cut a torn tail of"), std::string::npos) << reports[0];
}

TEST_F(DiskPublishStoreTest, keeps_messages_in_memory_and_in_order_while_the_disk_cannot_be_written) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps a folder that holds an open file: the failure is made by removing it";
#endif
  const std::string folder = dir / "q";
  std::filesystem::create_directory(folder);
  // One record a segment: each new one opens a file.
  auto queue = Queue("dddd-1-", folder, 16);
  ASSERT_TRUE(queue->Add("logs.d", "on disk"));
  store_->Sync();
  const auto first = Send(*queue);  // read back from the disk
  std::filesystem::remove_all(folder);  // no new file can be made
  for (const char* body : {"a", "b", "c"}) ASSERT_TRUE(queue->Add("logs.d", body));
  store_->Sync();
  EXPECT_EQ(queue->Depth(), 4u);
  ASSERT_FALSE(reports.empty());
  EXPECT_NE(reports.back().find("Cannot "), std::string::npos) << reports.back();
  queue->Result(first[0].token, true);
  const auto rest = Drain(*queue);
  EXPECT_EQ(Bodies(rest), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(rest[2].msg_id, "dddd-1-4");
  EXPECT_EQ(queue->Depth(), 0u);
}

TEST_F(DiskPublishStoreTest, drops_the_oldest_beyond_its_size_bound_and_counts_them) {
  DiskPublishStore::Settings settings;
  settings.disk.folder = dir.Path().string();
  settings.disk.name = "nats";
  settings.disk.max_bytes = 4096;
  settings.disk.segment_bytes = 1024;
  settings.id_prefix = "eeee-1-";
  auto store = std::make_unique<DiskPublishStore>(settings, nullptr);
  store_ = store.get();
  PublishQueue queue(std::move(store), 3);
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(queue.Add("logs.e", "message " + std::to_string(1000 + i)));
  const std::uint64_t dropped = queue.GetCounts().dropped;
  EXPECT_GT(dropped, 0u);
  const auto all = Drain(queue);
  // The newest are kept, in order; the dropped are the oldest.
  ASSERT_EQ(all.size() + dropped, 200u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].body, "message " + std::to_string(1000 + dropped + i));
}

TEST(DiskPublishStoreRecord, reads_back_what_it_writes_and_refuses_what_is_not_a_record) {
  PendingMessage message{7, "logs.x", std::string("body with \n and \0 bytes", 24), {}};
  PendingMessage back;
  ASSERT_TRUE(DiskPublishStore::Decode(DiskPublishStore::Encode(message, "id-1-7"), back));
  EXPECT_EQ(back.msg_id, "id-1-7");
  EXPECT_EQ(back.subject, "logs.x");
  EXPECT_EQ(back.body, message.body);
  for (const char* bad : {"", "J1 ", "J1 id 6", "J1 id 6\nlogs", "J1  6\nlogs.xbody", "J1 id x\nlogs.x",
                          "J1 id 0\nbody", "J2 id 6\nlogs.xbody"})
    EXPECT_FALSE(DiskPublishStore::Decode(bad, back)) << bad;
}

}  // namespace
}  // namespace hv::test
