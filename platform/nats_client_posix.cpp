// The JetStream publisher over libnats (Debian's libnats-dev).
#include <nats/nats.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
  // Set by the library when the current connection has closed.
  std::condition_variable changed;
  const natsConnection* current = nullptr;
  bool closed = false;
  bool stopping = false;
};

std::string StatusText(natsStatus status) { return natsStatus_GetText(status); }

void Check(natsStatus status, const char* what) {
  if (status != NATS_OK) throw Exception(std::string("NATS: ") + what + ": " + StatusText(status));
}

// Connections are made by this class, not by the library's reconnects: a
// connection that fails is closed and destroyed with everything it still
// buffered, and its open publications are failed, before the next one is
// made. (The library's own reconnect sends bytes that were buffered for the
// old connection on the new one, ahead of the earlier messages the caller
// sends again, and the stream then stores them out of order.)
class LibnatsPublisher final : public JetStreamPublisher {
 public:
  LibnatsPublisher(const NatsConnectSettings& settings, ResultHandler on_result, StateHandler on_state)
      : shared_(new Shared) {
    shared_->on_result = std::move(on_result);
    shared_->on_state = std::move(on_state);
    reconnect_wait_ms_ = std::max(1, settings.reconnect_wait_ms);
    max_reconnect_wait_ms_ = std::max(reconnect_wait_ms_, settings.max_reconnect_wait_ms);
    ack_wait_ms_ = settings.ack_wait_ms;
    MakeOptions(settings);
    jsOptions js_options;
    jsOptions_Init(&js_options);
    js_options.PublishAsync.MaxPending = settings.max_pending;
    js_options.PublishAsync.AckHandler = &OnAck;
    js_options.PublishAsync.AckHandlerClosure = shared_;
    js_options_ = js_options;
    // A connect may take a connect timeout per server: not on the caller's
    // loop.
    connector_ = std::thread([this] { Run(); });
  }

  ~LibnatsPublisher() override {
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->on_result = nullptr;
      shared_->on_state = nullptr;
      shared_->stopping = true;
    }
    shared_->changed.notify_all();
    if (connector_.joinable()) connector_.join();
    natsOptions_Destroy(options_);
  }

  bool Publish(std::uint64_t token, const std::string& subject, const std::string& msg_id, std::string_view body,
               std::string& error) override {
    // The connection is not swapped or destroyed during a publication.
    std::lock_guard<std::mutex> connection_lock(connection_mutex_);
    if (js_ == nullptr || natsConnection_Status(connection_) != NATS_CONN_STATUS_CONNECTED) {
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
    Check(natsOptions_SetAllowReconnect(options_, false), "reconnects");
    Check(natsOptions_SetClosedCB(options_, &OnClosed, shared_), "close handler");
    const std::string sign_in_error = ApplyNatsSignIn(options_, settings);
    if (!sign_in_error.empty()) throw Exception("NATS: " + sign_in_error);
  }

  // Connects round the servers, serves a connection until it closes, and
  // starts again, with a pause that doubles after every failed round.
  void Run() {
    int pause_ms = reconnect_wait_ms_;
    while (!Stopping()) {
      if (Open()) {
        pause_ms = reconnect_wait_ms_;
        NotifyState(shared_, true);
        {
          std::unique_lock<std::mutex> lock(shared_->mutex);
          shared_->changed.wait(lock, [this] { return shared_->closed || shared_->stopping; });
        }
        Close();
        if (Stopping()) return;
        NotifyState(shared_, false);
        continue;  // at once: another server may be up
      }
      std::unique_lock<std::mutex> lock(shared_->mutex);
      shared_->changed.wait_for(lock, std::chrono::milliseconds(pause_ms), [this] { return shared_->stopping; });
      pause_ms = std::min(pause_ms * 2, max_reconnect_wait_ms_);
    }
  }

  bool Stopping() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->stopping;
  }

  bool Open() {
    natsConnection* connection = nullptr;
    if (natsConnection_Connect(&connection, options_) != NATS_OK) return false;
    jsCtx* js = nullptr;
    if (natsConnection_JetStream(&js, connection, &js_options_) != NATS_OK) {
      natsConnection_Destroy(connection);
      return false;
    }
    {
      // It may have closed already, before its close could be told apart
      // from an earlier connection's.
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->current = connection;
      shared_->closed = natsConnection_IsClosed(connection);
    }
    std::lock_guard<std::mutex> connection_lock(connection_mutex_);
    connection_ = connection;
    js_ = js;
    return true;
  }

  // Takes the connection out of use, fails every publication still open on
  // it (the caller sends those again on the next one) and destroys it.
  void Close() {
    natsConnection* connection = nullptr;
    jsCtx* js = nullptr;
    {
      std::lock_guard<std::mutex> connection_lock(connection_mutex_);
      connection = connection_;
      js = js_;
      connection_ = nullptr;
      js_ = nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      shared_->current = nullptr;
    }
    natsConnection_Close(connection);
    natsMsgList pending{};
    if (js_PublishAsyncGetPendingList(&pending, js) == NATS_OK) {
      std::lock_guard<std::mutex> lock(shared_->mutex);
      for (int i = 0; i < pending.Count; ++i) Fail(*shared_, pending.Msgs[i], "connection lost");
      natsMsgList_Destroy(&pending);
    }
    {
      // Whatever the list missed (a result on its way) is failed too; a
      // late result for it finds no token and is dropped.
      std::lock_guard<std::mutex> lock(shared_->mutex);
      while (!shared_->tokens.empty()) Fail(*shared_, shared_->tokens.begin()->first, "connection lost");
    }
    jsCtx_Destroy(js);
    natsConnection_Destroy(connection);
  }

  // Called with shared.mutex held.
  static void Fail(Shared& shared, const natsMsg* message, const std::string& error) {
    auto it = shared.tokens.find(message);
    if (it == shared.tokens.end()) return;
    const std::uint64_t token = it->second;
    shared.tokens.erase(it);
    if (shared.on_result) shared.on_result(token, false, false, error);
  }

  // The close of an earlier connection, told late, is not this one's.
  static void OnClosed(natsConnection* connection, void* closure) {
    auto* shared = static_cast<Shared*>(closure);
    {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (connection != shared->current) return;
      shared->closed = true;
    }
    shared->changed.notify_all();
  }

  static void NotifyState(Shared* shared, bool up) {
    std::lock_guard<std::mutex> lock(shared->mutex);
    if (shared->on_state) shared->on_state(up);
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
  int reconnect_wait_ms_ = 250;
  int max_reconnect_wait_ms_ = 5000;
  std::mutex connection_mutex_;  // guards connection_ and js_
  natsConnection* connection_ = nullptr;
  jsCtx* js_ = nullptr;
  std::thread connector_;
};

}  // namespace

std::unique_ptr<JetStreamPublisher> JetStreamPublisher::Start(const NatsConnectSettings& settings,
                                                              ResultHandler on_result, StateHandler on_state) {
  return std::make_unique<LibnatsPublisher>(settings, std::move(on_result), std::move(on_state));
}

}  // namespace hv
