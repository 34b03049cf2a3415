// The extended-length form of Windows paths, by the kind of path.
#include <gtest/gtest.h>

#include "platform/long_path.h"

namespace hv {
namespace {

TEST(ExtendedLengthPath, prefixes_drive_and_share_paths_and_leaves_the_rest) {
  const struct {
    std::wstring path, form;
  } cases[] = {
      {L"C:\\logs\\x.log", L"\\\\?\\C:\\logs\\x.log"},
      {L"d:/logs/x.log", L"\\\\?\\d:\\logs\\x.log"},
      {L"\\\\server\\share\\logs\\x.log", L"\\\\?\\UNC\\server\\share\\logs\\x.log"},
      {L"//server/share/x.log", L"\\\\?\\UNC\\server\\share\\x.log"},
      {L"\\\\?\\C:\\x.log", L"\\\\?\\C:\\x.log"},                    // already in the form
      {L"\\\\?\\UNC\\s\\h\\x.log", L"\\\\?\\UNC\\s\\h\\x.log"},
      {L"\\\\.\\pipe\\x", L"\\\\.\\pipe\\x"},                          // a device
      {L"C:x.log", L"C:x.log"},                                        // not full
      {L"logs\\x.log", L"logs\\x.log"},
      {L"\\\\", L"\\\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExtendedLengthPath(c.path), c.form) << std::string(c.path.begin(), c.path.end());
}

}  // namespace
}  // namespace hv
