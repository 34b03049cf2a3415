// The JetStream publisher over libnats (Debian's libnats-dev).
#include <nats/nats.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/nats_client.h"
#include "platform/nats_options_posix.h"

namespace hv {

bool NatsClientAvailable() { return true; }

namespace {

// What the library's threads reach through their closure pointer. It is
// never freed: the library may still call back while a connection is being
// destroyed, and there is one per target for the life of the process.
struct Shared {
  std::mutex mutex;
  std::unordered_map<const natsMsg*, std::uint64_t> tokens;  // publications awaiting their result
  JetStreamPublisher::ResultHandler on_result;
  JetStreamPublisher::StateHandler on_state;
  int reconnect_wait_ms = 250;
  int max_reconnect_wait_ms = 5000;
};

std::string StatusText(natsStatus status) { return natsStatus_GetText(status); }

void Check(natsStatus status, const char* what) {
  if (status != NATS_OK) throw Exception(std::string("NATS: ") + what + ": " + StatusText(status));
}

class LibnatsPublisher final : public JetStreamPublisher {
 public:
  LibnatsPublisher(const NatsConnectSettings& settings, ResultHandler on_result, StateHandler on_state)
      : shared_(new Shared) {
    shared_->on_result = std::move(on_result);
    shared_->on_state = std::move(on_state);
    shared_->reconnect_wait_ms = settings.reconnect_wait_ms;
    shared_->max_reconnect_wait_ms = settings.max_reconnect_wait_ms;
    ack_wait_ms_ = settings.ack_wait_ms;
    MakeOptions(settings);
    jsOptions js_options;
    jsOptions_Init(&js_options);
    js_options.PublishAsync.MaxPending = settings.max_pending;
    js_options.PublishAsync.AckHandler = &OnAck;
    js_options.PublishAsync.AckHandlerClosure = shared_;
    js_options_ = js_options;
    // The first connection may take a connect timeout per server: not on
    // the caller's loop.
    connector_ = std::thread([this] { Connect(); });
  }

  ~LibnatsPublisher() override {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->on_result = nullptr;
      shared_->on_state = nullptr;
    }
    if (connector_.joinable()) connector_.join();
    if (js_ != nullptr) jsCtx_Destroy(js_);
    if (connection_ != nullptr) natsConnection_Destroy(connection_);
    natsOptions_Destroy(options_);
  }

  bool Publish(std::uint64_t token, const std::string& subject, const std::string& msg_id, std::string_view body,
               std::string& error) override {
    // While the client reconnects it would keep what it is given in a
    // buffer of its own and send that first when it is back, ahead of the
    // messages lost with the old connection that the caller sends again:
    // refused instead, so that the stream keeps the caller's order.
    if (!ready_.load(std::memory_order_acquire) || natsConnection_Status(connection_) != NATS_CONN_STATUS_CONNECTED) {
      error = "not connected";
      return false;
    }
    natsMsg* message = nullptr;
    natsStatus status =
        natsMsg_Create(&message, subject.c_str(), nullptr, body.data(), static_cast<int>(body.size()));
    if (status == NATS_OK) status = natsMsgHeader_Set(message, "Nats-Msg-Id", msg_id.c_str());
    if (status != NATS_OK) {
      natsMsg_Destroy(message);
      error = StatusText(status);
      return false;
    }
    {
      // Before the send: the acknowledgement may come before it returns.
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->tokens[message] = token;
    }
    const natsMsg* key = message;
    jsPubOptions options;
    jsPubOptions_Init(&options);
    options.MaxWait = ack_wait_ms_;
    status = js_PublishMsgAsync(js_, &message, &options);
    if (status == NATS_OK) return true;
    natsMsg_Destroy(message);  // still ours when refused
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->tokens.erase(key);
    error = StatusText(status);
    return false;
  }

 private:
  void MakeOptions(const NatsConnectSettings& settings) {
    Check(natsOptions_Create(&options_), "options");
    std::vector<const char*> urls;
    for (const std::string& server : settings.servers) urls.push_back(server.c_str());
    Check(natsOptions_SetServers(options_, urls.data(), static_cast<int>(urls.size())), "server list");
    Check(natsOptions_SetMaxReconnect(options_, -1), "reconnects");
    Check(natsOptions_SetReconnectWait(options_, settings.reconnect_wait_ms), "reconnect wait");
    Check(natsOptions_SetCustomReconnectDelay(options_, &ReconnectDelay, shared_), "reconnect delay");
    Check(natsOptions_SetRetryOnFailedConnect(options_, true, &OnConnected, shared_), "connect retries");
    Check(natsOptions_SetDisconnectedCB(options_, &OnDisconnected, shared_), "disconnect handler");
    Check(natsOptions_SetReconnectedCB(options_, &OnConnected, shared_), "reconnect handler");
    // While it reconnects the library would keep publications in a buffer
    // of its own and send them first on the new connection, ahead of those
    // lost with the old one: a buffer too small for any message makes it
    // refuse them instead (0 would mean its default of 8 MB).
    Check(natsOptions_SetReconnectBufSize(options_, 1), "reconnect buffer");
    const std::string sign_in_error = ApplyNatsSignIn(options_, settings);
    if (!sign_in_error.empty()) throw Exception("NATS: " + sign_in_error);
  }

  void Connect() {
    natsConnection* connection = nullptr;
    // With retries on, a failed first try gives NATS_NOT_YET_CONNECTED and
    // the library goes on trying; OnConnected says when it is up.
    const natsStatus status = natsConnection_Connect(&connection, options_);
    if (status != NATS_OK && status != NATS_NOT_YET_CONNECTED) return;
    jsCtx* js = nullptr;
    if (natsConnection_JetStream(&js, connection, &js_options_) != NATS_OK) {
      natsConnection_Destroy(connection);
      return;
    }
    connection_ = connection;
    js_ = js;
    ready_.store(true, std::memory_order_release);
    if (status == NATS_OK) OnConnected(connection, shared_);
  }

  static void OnConnected(natsConnection*, void* closure) { NotifyState(closure, true); }
  static void OnDisconnected(natsConnection*, void* closure) { NotifyState(closure, false); }
  static void NotifyState(void* closure, bool up) {
    auto* shared = static_cast<Shared*>(closure);
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->on_state) shared->on_state(up);
  }

  // Doubles the pause after every round over the servers, up to the longest.
  static int64_t ReconnectDelay(natsConnection*, int attempts, void* closure) {
    auto* shared = static_cast<Shared*>(closure);
    int64_t delay = shared->reconnect_wait_ms;
    for (int i = 1; i < attempts && delay < shared->max_reconnect_wait_ms; ++i) delay *= 2;
    return std::min<int64_t>(delay, shared->max_reconnect_wait_ms);
  }

  static void OnAck(jsCtx*, natsMsg* message, jsPubAck* ack, jsPubAckErr* failure, void* closure) {
    auto* shared = static_cast<Shared*>(closure);
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      auto it = shared->tokens.find(message);
      if (it != shared->tokens.end()) {
        const std::uint64_t token = it->second;
        shared->tokens.erase(it);
        if (shared->on_result) {
          std::string error;
          if (ack == nullptr)
            error = failure != nullptr && failure->ErrText != nullptr ? failure->ErrText
                    : failure != nullptr                            ? StatusText(failure->Err)
                                                                    : "no acknowledgement";
          shared->on_result(token, ack != nullptr, ack != nullptr && ack->Duplicate, error);
        }
      }
    }
    natsMsg_Destroy(message);
  }

  Shared* shared_;
  natsOptions* options_ = nullptr;
  jsOptions js_options_{};
  int ack_wait_ms_ = 5000;
  natsConnection* connection_ = nullptr;
  jsCtx* js_ = nullptr;
  std::atomic<bool> ready_{false};
  std::thread connector_;
};

}  // namespace

std::unique_ptr<JetStreamPublisher> JetStreamPublisher::Start(const NatsConnectSettings& settings,
                                                              ResultHandler on_result, StateHandler on_state) {
  return std::make_unique<LibnatsPublisher>(settings, std::move(on_result), std::move(on_state));
}

}  // namespace hv
