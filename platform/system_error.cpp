// The text of system errors, one form on both systems.
#include "platform/system_error.h"

#include "platform/errors.h"
#include "util/Text.h"

namespace hv {

std::string SystemErrorText(std::string_view what, int code) { return ErrorText(what, code, SystemMessage(code)); }

void RaiseSocketError(std::string_view what, const std::error_code& ec) {
  throw EIdSocketError(ErrorText(what, ec), ec.value());
}

}  // namespace hv
