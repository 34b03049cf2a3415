// The access of the service's folders on Windows: a protected access list,
// written from its SDDL text, so that the service's account can write its
// logs and ordinary users can read but neither change nor delete them.
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/service.h"
#include "platform/system_error.h"
#include "platform/win32_text.h"

#include <aclapi.h>
#include <sddl.h>

namespace hv {
namespace {

// SY the system, BA administrators: full access. LS the LocalService
// account: read, write, run and delete (0x1301bf, "modify": a rotation
// replaces files). BU users: read and run (FRFX). OICI: files and folders
// inside take each entry; P: nothing inherited from the parent.
constexpr wchar_t kServiceFolderAccess[] =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;LS)(A;OICI;FRFX;;;BU)";

}  // namespace

void RestrictServiceFolder(const std::string& folder) {
  const std::string what = "Cannot set the access of the folder \"" + folder + "\"";
  const std::wstring path = WidePath(folder);
  ForceDirectories(folder);
  // A drive's root ("C:\", "\\server\share\") keeps its access: a log file
  // there would otherwise lock every user out of the whole drive.
  wchar_t volume[MAX_PATH + 1] = {};
  wchar_t full[MAX_PATH + 1] = {};
  if (::GetVolumePathNameW(path.c_str(), volume, MAX_PATH) &&
      ::GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr) != 0) {
    std::wstring root(volume);
    std::wstring named(full);
    while (!root.empty() && (root.back() == L'\\' || root.back() == L'/')) root.pop_back();
    while (!named.empty() && (named.back() == L'\\' || named.back() == L'/')) named.pop_back();
    if (::CompareStringOrdinal(root.c_str(), -1, named.c_str(), -1, TRUE) == CSTR_EQUAL) return;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kServiceFolderAccess, SDDL_REVISION_1, &descriptor,
                                                              nullptr))
    throw Exception(SystemErrorText(what, static_cast<int>(::GetLastError())));
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  ::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
  // The system writes the entries onto the files and folders inside too.
  const DWORD status = ::SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                               DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                               nullptr, dacl, nullptr);
  ::LocalFree(descriptor);
  if (status != ERROR_SUCCESS) throw Exception(SystemErrorText(what, static_cast<int>(status)));
}

}  // namespace hv
