// The fields of the message record that are read from the text when asked.
#include "daemon/message_record.h"

namespace hv {

std::int32_t MessageRecord::Pid() const {
  try {
    return message_.Msg().PID();
  } catch (const EConvertError&) {
    return -1;
  }
}

}  // namespace hv
