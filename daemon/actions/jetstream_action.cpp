// "nats://HOST:PORT[,HOST:PORT...]/SUBJECT": the message as a json line (or
// ";rfc5424") published to a JetStream subject, acknowledged by the stream
// (JetStreamTargets holds it until then).
#include "daemon/actions/kinds.h"
#include "daemon/formats/format_names.h"
#include "daemon/hvsyslog.h"
#include "daemon/jetstream/nats_target.h"

namespace hv {

namespace {

class JetStreamAction final : public Action {
 public:
  JetStreamAction(TSyslogConf& rule, THVSyslogDaemon& daemon, JetStreamTargets::Target& target)
      : daemon_(daemon),
        target_(target),
        subject_(ParseNatsAction(rule.ActionText).subject),
        format_(MakeLineFormat(rule.Format.value_or(LineFormatName::kJson))) {}

  void Write(const MessageRecord& record) override {
    std::string subject;
    subject_.Render(record, subject, &AppendSubjectToken);
    std::string body;
    format_->AppendLine(body, record);
    daemon_.JetStream().Publish(target_, std::move(subject), std::move(body));
  }

 private:
  THVSyslogDaemon& daemon_;
  JetStreamTargets::Target& target_;
  PathTemplate subject_;
  std::unique_ptr<LineFormat> format_;
};

}  // namespace

std::unique_ptr<Action> MakeJetStreamAction(TSyslogConf& rule, THVSyslogDaemon& daemon) {
  if (rule.JetStreamTarget == nullptr) return nullptr;
  return std::make_unique<JetStreamAction>(rule, daemon, *rule.JetStreamTarget);
}

}  // namespace hv
