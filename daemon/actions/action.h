// What a rule does with a message: one class per kind of action, behind
// this interface. A rule's action is made once, when the rule is read
// (MakeAction in daemon/actions/make_action.cpp), and acts on the record of
// each message its selector takes.
#pragma once

#include <memory>
#include <string>

#include "daemon/message_record.h"

namespace hv {

class THVSyslogDaemon;
class TSyslogConf;

class Action {
 public:
  virtual ~Action() = default;

  // Acts for one message. A failure raises, and the rule records it:
  // EFileWriteError with the lines it lost, ETargetUnresolved with none
  // lost, any other exception with the one message lost.
  virtual void Write(const MessageRecord& record) = 0;

  // True when, inside an output batch, the action only holds its output:
  // whether it failed is known when the batch is written (FlushOutputs).
  virtual bool HeldInBatch() const { return false; }

  // At the end of every output batch: an action that gathers output of its
  // own sends it now. (File and console lines are held in the daemon's output
  // batch instead, one buffer per output shared by the rules that write it.)
  virtual void Flush() {}

  // After a rotation (HUP, or NeedsReopen): an action that writes a file
  // opens it again by its name. The text of a failure to report; empty when
  // it worked, or when the same failure was reported at the last try.
  virtual std::string Reopen() { return {}; }
  // True when the action's file was renamed or removed since it was opened,
  // or its last reopening failed.
  virtual bool NeedsReopen() const { return false; }
};

// The action of one rule, by its kind; null for a rule that never acts.
// The rule's file (if any) is opened, and its forwarding target attached,
// before the action is used; the action reads them from the rule.
std::unique_ptr<Action> MakeAction(TSyslogConf& rule, THVSyslogDaemon& daemon);

}  // namespace hv
