// Windows form of the pid file: opened with a share mode that lets others
// read it but not write it while the daemon runs; removed at the end.
#include "platform/pid_file.h"

#include "platform/errors.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

namespace hv {

struct PidFile::Identity {};

std::unique_ptr<PidFile> PidFile::Create(const std::string& path, int pid) {
  const std::string what = "Cannot write the pid file \"" + path + "\"";
  // A second daemon's open fails here: the share mode denies it writing.
  FileHandle file(::CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) throw EFCreateError(SystemErrorText(what, static_cast<int>(::GetLastError())));
  if (const int error = WriteAll(file.Get(), std::to_string(pid) + "\n"); error != 0)
    throw EFCreateError(SystemErrorText(what, error));
  return std::unique_ptr<PidFile>(new PidFile(path, std::move(file), std::make_unique<Identity>()));
}

PidFile::PidFile(std::string path, FileHandle handle, std::unique_ptr<Identity> identity)
    : path_(std::move(path)), handle_(std::move(handle)), identity_(std::move(identity)) {}

PidFile::~PidFile() = default;

void PidFile::Remove() {
  if (!handle_.Valid()) return;
  handle_.Close();
  ::DeleteFileW(WidePath(path_).c_str());
}

}  // namespace hv
