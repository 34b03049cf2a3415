// The messenger service as the daemon's messenger sees it: the computer's name
// and sending a UTF-16 text to a user or computer, in the shape of the Windows
// calls. On Linux a message is written to the recipient's terminals.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace hv {

// Status of a send that reached nobody (NERR_NameNotFound): the target has
// no session, the usual case for a user who is not logged in.
constexpr int kNerrNameNotFound = 2273;
// Status of a messenger that cannot work at all (NERR_ServiceNotInstalled,
// "the service has not been started"): on Linux, a session table that
// exists but cannot be read.
constexpr int kNerrServiceNotStarted = 2184;

class MessengerService {
 public:
  virtual ~MessengerService() = default;

  // This computer's name; empty when it cannot be read.
  virtual std::string ComputerName() = 0;

  // Sends byte_length bytes of UTF-16 text (null buffer: no text) from the
  // sender name to the target, a user name or a computer name; both names are
  // NUL-terminated. Returns 0 when delivered, else a status code.
  virtual int MessageBufferSend(const char16_t* target, const char16_t* from, const char16_t* buffer,
                                std::uint32_t byte_length) = 0;
};

// The program's messenger.
MessengerService& DefaultMessengerService();

// A messenger that finds the logged-in users in the given session table (on
// Linux the utmp file; empty: the system's own).
std::unique_ptr<MessengerService> MakeMessengerService(const std::string& session_table = {});

}  // namespace hv
