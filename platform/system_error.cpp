// The text of system errors, one form on both systems.
#include "platform/system_error.h"

#include "platform/errors.h"
#include "util/Text.h"

namespace hv {

std::string SystemErrorText(std::string_view what, int code) { return ErrorText(what, code, SystemMessage(code)); }

std::string ErrorCodeMessage(const std::error_code& ec) {
  if (std::string_view(ec.category().name()) == "asio.system") return SystemMessage(ec.value());
  return ec.message();
}

void RaiseSocketError(std::string_view what, const std::error_code& ec) {
  throw EIdSocketError(ErrorText(what, ec.value(), ErrorCodeMessage(ec)), ec.value());
}

}  // namespace hv
