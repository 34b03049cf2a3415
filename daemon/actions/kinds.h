// The kinds of action, one factory each; MakeAction (make_action.cpp) picks
// one for every rule. A new kind is a new file in this folder with its
// factory declared here and chosen there.
#pragma once

#include <memory>

#include "daemon/actions/action.h"
#include "daemon/formats/line_format.h"

namespace hv {

// Log files: lines held in the output batch, one write per file per batch.
std::unique_ptr<Action> MakeFileAction(TSyslogConf& rule, THVSyslogDaemon& daemon);
// Log files whose path names message properties: a file per path, opened
// when its line comes and kept in the daemon's bounded set of open files.
// Chosen by MakeFileAction.
std::unique_ptr<Action> MakeFilePerMessageAction(TSyslogConf& rule, THVSyslogDaemon& daemon);
// The console and standard output: held like file lines.
std::unique_ptr<Action> MakeConsoleAction(TSyslogConf& rule, THVSyslogDaemon& daemon);
// Standard error: written at once.
std::unique_ptr<Action> MakeStdErrAction(TSyslogConf& rule, THVSyslogDaemon& daemon);
// "@host[:port]": a datagram to another syslog host.
std::unique_ptr<Action> MakeUdpForwardAction(TSyslogConf& rule, THVSyslogDaemon& daemon);
// "@@host[:port]": octet-counted frames over one TCP connection per target.
std::unique_ptr<Action> MakeTcpForwardAction(TSyslogConf& rule, THVSyslogDaemon& daemon);
// The format of a forwarding rule's wire text: null for the traditional
// one (the default), an rfc5424 format that leaves its MSG unescaped for
// ";rfc5424" (StampForForwarding escapes and cuts the whole text).
std::unique_ptr<LineFormat> MakeForwardFormat(const TSyslogConf& rule);
// "nats://servers/SUBJECT": a JetStream publication acknowledged by the
// stream; null for a rule without its connection (refused at loading).
std::unique_ptr<Action> MakeJetStreamAction(TSyslogConf& rule, THVSyslogDaemon& daemon);
// The event log (the systemd journal on Linux).
std::unique_ptr<Action> MakeEventLogAction(THVSyslogDaemon& daemon);
// A pop-up to a user or computer (their terminals on Linux).
std::unique_ptr<Action> MakeMessengerAction(TSyslogConf& rule, THVSyslogDaemon& daemon);

}  // namespace hv
