// The pull consumer over libnats (Debian's libnats-dev, the NATS C client).
// One thread per consumer connects, makes or binds the durable consumer
// and fetches; libnats reconnects a connection it had round the servers.
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/nats_options_posix.h"
#include "platform/nats_pull.h"

namespace hv {

namespace {

// Reads a durable JetStream consumer in batches on one thread. Run opens a session, fetches, wraps
// the messages and hands them to on_batch, then waits for BatchDone before it fetches again; a
// failed open is tried again after a growing pause, and repeated fetch errors lead to a new
// session. One mutex and one condition variable in State join that thread with Stop, BatchDone and
// the libnats callbacks. Each message shares ownership of its session, so a connection ends only
// after the last message read from it.
constexpr std::chrono::milliseconds kFirstPause{250};
constexpr std::chrono::milliseconds kLongestPause{5000};
// Fetch errors in a row after which the session is made anew (the consumer
// may have been deleted, the stream moved).
constexpr int kErrorsBeforeNewSession = 5;

// Call it on the thread of the failed call and before any other libnats call: the library keeps
// its last error per thread, and a later call may replace it. A jerr of 0 means JetStream gave no
// code, and is left out.
std::string StatusText(const char* what, natsStatus s, jsErrCode jerr = static_cast<jsErrCode>(0)) {
  std::string text = std::string(what) + ": " + natsStatus_GetText(s);
  if (jerr != 0) text += " (JetStream error " + std::to_string(static_cast<int>(jerr)) + ")";
  const char* last = nats_GetLastError(nullptr);
  if (last != nullptr && *last != '\0') text += ": " + std::string(last);
  return text;
}

// Between full rounds of the server list: 250 ms, doubled each round, up to 5 s.
int64_t ReconnectDelay(natsConnection*, int attempts, void*) {
  // An attempts of 4 gives 250 << 4 = 4000 ms; 5 gives 8000, cut to 5000. Higher counts would give
  // the same, so the shift stops at 5 and cannot overflow however long the servers are away.
  const int shift = std::min(attempts, 5);
  return std::min<int64_t>(kFirstPause.count() << shift, kLongestPause.count());
}

// A connection, its JetStream context and the pull subscription. Messages
// keep it alive, so that one acknowledged late still has its connection.
struct Session {
  natsOptions* options = nullptr;
  natsConnection* connection = nullptr;
  jsCtx* js = nullptr;
  natsSubscription* subscription = nullptr;
  // What was made from the connection goes before the connection itself. Open may give up halfway,
  // so any of the four can still be null.
  ~Session() {
    if (subscription != nullptr) natsSubscription_Destroy(subscription);
    if (js != nullptr) jsCtx_Destroy(js);
    if (connection != nullptr) {
      natsConnection_Close(connection);
      natsConnection_Destroy(connection);
    }
    if (options != nullptr) natsOptions_Destroy(options);
  }
};

}  // namespace

struct NatsPullConsumer::State {
  // The settings and both handlers are filled in before the thread starts and only read
  // afterwards, so they need no lock. The mutex guards stopping, batch_out and last_status.
  NatsPullSettings settings;
  std::function<void(Batch)> on_batch;
  std::function<void(std::string)> on_status;
  std::thread thread;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  // True from just before on_batch until BatchDone; no fetch starts meanwhile.
  bool batch_out = false;
  std::string last_status;

  // Runs on the consumer's thread and on libnats' own, which is why last_status is compared under
  // the lock. The handler is called after the lock is released, so it may call BatchDone, which
  // takes the same mutex.
  void Status(std::string text) {
    {
      std::lock_guard lock(mutex);
      if (text == last_status) return;  // a state told once until it changes
      last_status = text;
    }
    on_status(std::move(text));
  }
  // Waits `pause` or until Stop; false when stopping.
  bool Pause(std::chrono::milliseconds pause) {
    std::unique_lock lock(mutex);
    // BatchDone notifies the same condition variable; the predicate keeps such a wake-up from
    // cutting the pause short.
    wake.wait_for(lock, pause, [&] { return stopping; });
    return !stopping;
  }
  bool Stopping() {
    std::lock_guard lock(mutex);
    return stopping;
  }
  std::shared_ptr<Session> Open(std::string& error);
  void Run();
};

std::shared_ptr<Session> NatsPullConsumer::State::Open(std::string& error) {
  // libnats tells the losses and returns of the connection on its threads.
  natsConnectionHandler on_disconnected = [](natsConnection*, void* closure) {
    static_cast<State*>(closure)->Status("disconnected; reconnecting");
  };
  natsConnectionHandler on_reconnected = [](natsConnection* nc, void* closure) {
    char url[256] = "";
    natsConnection_GetConnectedUrl(nc, url, sizeof url);
    static_cast<State*>(closure)->Status(std::string("connected to ") + url);
  };
  auto session = std::make_shared<Session>();
  std::vector<const char*> urls;
  for (const std::string& server : settings.servers) urls.push_back(server.c_str());
  natsStatus s = natsOptions_Create(&session->options);
  if (s == NATS_OK) s = natsOptions_SetServers(session->options, urls.data(), static_cast<int>(urls.size()));
  // Keeps the servers in the order they were given.
  if (s == NATS_OK) s = natsOptions_SetNoRandomize(session->options, true);
  if (s == NATS_OK) s = natsOptions_SetTimeout(session->options, 2000);
  // No limit on reconnects: once connected, libnats itself goes on trying, at the pace of
  // ReconnectDelay.
  if (s == NATS_OK) s = natsOptions_SetMaxReconnect(session->options, -1);
  if (s == NATS_OK) s = natsOptions_SetCustomReconnectDelay(session->options, ReconnectDelay, nullptr);
  if (s == NATS_OK) s = natsOptions_SetDisconnectedCB(session->options, on_disconnected, this);
  if (s == NATS_OK) s = natsOptions_SetReconnectedCB(session->options, on_reconnected, this);
  // Sets the error and returns null in one statement; the session then drops out of scope and
  // releases whatever was made so far.
  if (s != NATS_OK) return error = StatusText("cannot set the connection's options", s), nullptr;
  if (std::string why = ApplyNatsSignIn(session->options, settings); !why.empty())
    return error = "cannot set the connection's options: " + why, nullptr;
  if ((s = natsConnection_Connect(&session->connection, session->options)) != NATS_OK)
    return error = StatusText("cannot connect", s), nullptr;
  if ((s = natsConnection_JetStream(&session->js, session->connection, nullptr)) != NATS_OK)
    return error = StatusText("no JetStream context", s), nullptr;

  const char* stream = settings.stream.c_str();
  const char* durable = settings.consumer.c_str();
  jsErrCode jerr = static_cast<jsErrCode>(0);
  jsConsumerInfo* info = nullptr;
  s = js_GetConsumerInfo(&info, session->js, stream, durable, nullptr, &jerr);
  if (info != nullptr) jsConsumerInfo_Destroy(info);
  // Only a missing consumer is made. One that exists is bound as it stands, so changed
  // max_ack_pending or ack_wait settings do not reach it.
  if (s == NATS_NOT_FOUND) {
    // Explicit acknowledgements; a bound on what the consumer hands out
    // unacknowledged across all its readers.
    jsConsumerConfig config;
    jsConsumerConfig_Init(&config);
    config.Durable = durable;
    config.AckPolicy = js_AckExplicit;
    config.DeliverPolicy = js_DeliverAll;
    config.MaxAckPending = settings.max_ack_pending;
    // JetStream counts in nanoseconds: the default 30 s is 30000 ms, times 1000000 is 30000000000.
    config.AckWait = static_cast<int64_t>(settings.ack_wait.count()) * 1000000;
    // Clears the code left by the lookup, or a failure without a code of its own would be reported
    // with the old one.
    jerr = static_cast<jsErrCode>(0);
    s = js_AddConsumer(nullptr, session->js, stream, &config, nullptr, &jerr);
  }
  if (s != NATS_OK) return error = StatusText(("no consumer " + settings.consumer).c_str(), s, jerr), nullptr;

  jsSubOptions bind;
  jsSubOptions_Init(&bind);
  bind.Stream = stream;
  bind.Consumer = durable;
  jerr = static_cast<jsErrCode>(0);
  s = js_PullSubscribe(&session->subscription, session->js, "", durable, nullptr, &bind, &jerr);
  if (s != NATS_OK) return error = StatusText("cannot read the consumer", s, jerr), nullptr;
  return session;
}

void NatsPullConsumer::State::Run() {
  std::chrono::milliseconds pause = kFirstPause;
  while (!Stopping()) {
    std::string error;
    std::shared_ptr<Session> session = Open(error);
    if (!session) {
      Status(error);
      if (!Pause(pause)) return;
      pause = std::min(pause * 2, kLongestPause);
      continue;
    }
    pause = kFirstPause;
    char url[256] = "";
    natsConnection_GetConnectedUrl(session->connection, url, sizeof url);
    Status(std::string("connected to ") + url);
    int errors = 0;
    while (!Stopping() && errors < kErrorsBeforeNewSession) {
      natsMsgList list{};
      jsErrCode jerr = static_cast<jsErrCode>(0);
      const natsStatus s =
          natsSubscription_Fetch(&list, session->subscription, settings.batch, settings.fetch_wait.count(), &jerr);
      // Nothing arrived within fetch_wait, which is normal on a quiet stream. It also bounds how
      // long Stop waits for a running fetch, 1 s by default.
      if (s == NATS_TIMEOUT) {
        errors = 0;
        continue;
      }
      if (s != NATS_OK) {
        ++errors;
        Status(StatusText("cannot fetch", s, jerr));
        natsMsgList_Destroy(&list);
        // The pause does not grow here: five errors in a row take 5 x 250 ms = 1250 ms, then the
        // inner loop ends and a new session is opened.
        if (!Pause(pause)) return;
        continue;
      }
      errors = 0;
      Batch batch;
      batch.reserve(static_cast<std::size_t>(list.Count));
      for (int i = 0; i < list.Count; ++i) {
        batch.push_back(Message(list.Msgs[i], session));
        // The Message owns it now; a pointer left in the list would be destroyed a second time
        // with the list.
        list.Msgs[i] = nullptr;
      }
      natsMsgList_Destroy(&list);
      if (batch.empty()) continue;
      {
        // Set before the handler runs, since BatchDone may come before on_batch returns. Set
        // afterwards, it would overwrite that answer and the wait below would last until Stop.
        std::lock_guard lock(mutex);
        batch_out = true;
      }
      on_batch(std::move(batch));
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || !batch_out; });
    }
  }
}

// The source is left with null, so just one of the two destroys the message.
NatsPullConsumer::Message::Message(Message&& other) noexcept
    : msg_(std::exchange(other.msg_, nullptr)), session_(std::move(other.session_)) {}

NatsPullConsumer::Message& NatsPullConsumer::Message::operator=(Message&& other) noexcept {
  if (this != &other) {
    // The old message goes while its own session is still held; the next lines may release that
    // session's last owner.
    if (msg_ != nullptr) natsMsg_Destroy(static_cast<natsMsg*>(msg_));
    msg_ = std::exchange(other.msg_, nullptr);
    session_ = std::move(other.session_);
  }
  return *this;
}

NatsPullConsumer::Message::~Message() {
  // The body runs before the members are destroyed, so session_ still holds the connection here.
  if (msg_ != nullptr) natsMsg_Destroy(static_cast<natsMsg*>(msg_));
}

// The view points into the message's own memory: copy what must outlive this Message.
std::string_view NatsPullConsumer::Message::Body() const {
  const auto* msg = static_cast<natsMsg*>(msg_);
  return {natsMsg_GetData(msg), static_cast<std::size_t>(natsMsg_GetDataLength(msg))};
}

// The status is not passed on. If an acknowledgement is lost, the message comes again after the
// ack wait, so a handler must cope with seeing one twice.
void NatsPullConsumer::Message::Ack() { natsMsg_Ack(static_cast<natsMsg*>(msg_), nullptr); }
void NatsPullConsumer::Message::Term() { natsMsg_Term(static_cast<natsMsg*>(msg_), nullptr); }
void NatsPullConsumer::Message::Nak(std::chrono::milliseconds delay) {
  natsMsg_NakWithDelay(static_cast<natsMsg*>(msg_), delay.count(), nullptr);
}

NatsPullConsumer::NatsPullConsumer(NatsPullSettings settings, std::function<void(Batch)> on_batch,
                                   std::function<void(std::string)> on_status)
    : state_(std::make_unique<State>()) {
  state_->settings = std::move(settings);
  state_->on_batch = std::move(on_batch);
  state_->on_status = std::move(on_status);
}

NatsPullConsumer::~NatsPullConsumer() { Stop(); }

void NatsPullConsumer::Start() {
  if (state_->thread.joinable()) return;
  // The thread has a plain pointer to the state, which holds because the destructor joins it
  // through Stop before state_ is released.
  state_->thread = std::thread([state = state_.get()] { state->Run(); });
}

// Not to be called from on_batch, as a thread cannot join itself. A second call does no harm, but
// stopping is never cleared, so a later Start gives a thread that ends at once. The flag is set
// under the mutex so that a waiter between its check and its sleep cannot miss the wake-up.
void NatsPullConsumer::Stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  if (state_->thread.joinable()) state_->thread.join();
}

void NatsPullConsumer::BatchDone() {
  {
    std::lock_guard lock(state_->mutex);
    state_->batch_out = false;
  }
  state_->wake.notify_all();
}

bool NatsPullConsumer::Available() { return true; }

}  // namespace hv
