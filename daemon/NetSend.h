// TNetSend sends a text as a messenger pop-up to a user or computer name, from
// this computer's name.
#pragma once

#include <string>

#include "platform/messenger.h"

namespace hv {

class TNetSend {
 public:
  // Sends through the program's messenger.
  TNetSend();
  explicit TNetSend(MessengerService& service);

  // Read once at construction; the sender of every message.
  const std::string& ComputerName() const { return computer_name_; }
  // The recipient; this computer until SetTarget is called.
  const std::string& TargetName() const { return target_name_; }
  void SetTarget(std::string name);

  // Sends the text (UTF-8) to TargetName and returns the messenger's status:
  // 0 when delivered, else its error code. Never raises for a failed send.
  // Names longer than 255 UTF-16 units are cut to 255, never inside a pair.
  int Send(const std::string& text);

 private:
  MessengerService& service_;
  std::string computer_name_;
  std::string target_name_;
  std::u16string message_;  // the converted text with its NUL
  char16_t target_[256] = {};
  char16_t sender_[256] = {};
};

}  // namespace hv
