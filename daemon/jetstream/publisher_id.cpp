// The publisher id of the JetStream messages and its state file.
#include "daemon/jetstream/publisher_id.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "platform/errors.h"
#include "platform/read_file.h"

namespace hv {

namespace {

constexpr const char* kStateFile = "nats-publisher.id";

std::string RandomId() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 4; ++i) {
    std::uint32_t bits = device();
    for (int j = 0; j < 4; ++j, bits >>= 4) id += kHex[bits & 15];
  }
  return id;
}

bool ValidId(const std::string& id) {
  if (id.size() != 16) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string NatsStateFolder(const std::string& state_dir, const std::string& pid_file) {
  if (!state_dir.empty()) return state_dir;
  if (pid_file.empty()) return {};
  const std::filesystem::path folder = std::filesystem::path(pid_file).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

std::string LoadPublisherId(const std::string& folder) {
  if (folder.empty()) return RandomId() + "-1-";
  const std::string path = (std::filesystem::path(folder) / kStateFile).string();
  std::string id;
  std::uint64_t run = 0;
  std::string bytes;
  if (ReadWholeFile(path, bytes)) {
    std::istringstream in(bytes);
    in >> id >> run;
  }
  // A file that cannot be read as ours starts a new id: never an old one's.
  if (!ValidId(id)) {
    id = RandomId();
    run = 0;
  }
  ++run;
  // Written beside and renamed, so that a crash leaves the old file or the new.
  const std::string temporary = path + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << id << ' ' << run << '\n';
    out.flush();
    if (!out) throw Exception("hvsyslogd: cannot write the NATS publisher id file \"" + temporary + "\"");
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) throw Exception("hvsyslogd: cannot write the NATS publisher id file \"" + path + "\": " + error.message());
  return id + "-" + std::to_string(run) + "-";
}

std::string MessageId(const std::string& prefix, std::uint64_t sequence) {
  return prefix + std::to_string(sequence);
}

}  // namespace hv
