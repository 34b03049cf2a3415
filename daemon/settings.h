// Settings of hvsyslogd that its long options give, beside the fields that
// the short options set on the daemon object. Add a field here for a new
// option and set it from the option's entry in daemon/options.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "daemon/allowed_senders.h"
#include "daemon/formats/format_names.h"
#include "daemon/http/http_endpoint.h"
#include "daemon/log_rotation.h"
#include "daemon/sender_rate_limit.h"
#include "daemon/tls_server_pins.h"
#include "platform/files.h"
#include "platform/tls.h"

namespace hv {

// The line end of logged lines: LF on systems whose tools read LF, CR LF on
// Windows. `--crlf` gives CR LF everywhere.
#ifdef _WIN32
inline constexpr const char* kSystemLineEnd = "\r\n";
#else
inline constexpr const char* kSystemLineEnd = "\n";
#endif

// --max-message-size: the bounds and the default of the largest message kept
// whole. 1024 gives the cut of the classic receiver.
inline constexpr std::size_t kDefaultMaxMessageSize = 8192;
inline constexpr std::size_t kLeastMaxMessageSize = 480;
inline constexpr std::size_t kLargestMaxMessageSize = 65536;

struct DaemonSettings {
  // Ends every logged line (files, debug.log, console and stdout/stderr actions).
  std::string line_end = kSystemLineEnd;
  // --pidfile: written after the port line, removed at an orderly end.
  std::string pid_file;
  // --file-mode: permission bits of the log files the daemon creates.
  unsigned file_mode = kDefaultFileMode;
  // --max-tcp-per-host: connections one peer address may hold on a TCP
  // listener at once (0: no bound).
  std::size_t max_tcp_per_host = 32;
  // --tls-cert, --tls-key, --tls-ca and --tls-peers: the TLS listeners' files
  // and the client certificates they accept.
  TlsServerSettings tls;
  // --tls-server-fingerprint: "@@tls://" servers trusted by their pinned
  // certificate alone.
  TlsServerPins tls_server_pins;
  // --file-format: the line format of file actions without a ";NAME" suffix.
  LineFormatName file_format = LineFormatName::kTraditional;
  // --rotate-size, --rotate-daily, --rotate-keep, --rotate-compress: the
  // built-in rotation of the log files (off: none).
  RotationSettings rotation;
  // --max-open-files: per-message log files kept open at most.
  std::size_t max_open_files = 1000;
  // --rate-limit: messages one sender address may send per window (burst 0:
  // no limit).
  RateLimitSetting rate_limit;
  // --allow: when any network is given, the only senders heard on every
  // network listener (and heard without -r).
  AllowedSenders allowed_senders;
  // --severity-and-above: a plain severity in a selector takes that severity
  // and every more urgent one.
  bool severity_and_above = false;
  // --check: read the configuration, report its findings, start nothing.
  bool check_only = false;
  // --max-message-size: set through THVSyslogDaemon::SetMaxMessageSize.
  std::size_t max_message_size = kDefaultMaxMessageSize;
  // --http: where the read-only HTTP view listens; none: no view.
  std::optional<HttpEndpoint> http;
  // --http-token: the file of the bearer token the view asks for (needed
  // off loopback).
  std::string http_token_file;
  // --nats-auth: the sign-in file of the nats:// rules (daemon/jetstream/nats_auth.h).
  std::string nats_auth_file;
  // --state-dir: where the daemon keeps its small state (the NATS publisher
  // id); none: the folder of --pidfile, or nothing kept.
  std::string state_dir;
  // --http-history: the messages the view keeps for the page (0: none).
  std::size_t http_history = 10000;
  // --stats-interval: seconds between the stats messages (0: none).
  std::uint32_t stats_interval_seconds = 0;
  // The time an HTTP client has to send its request head (tests shorten it
  // through HVSYSLOGD_TEST_HTTP_HEADER_MS).
  std::chrono::milliseconds http_header_deadline{10000};
};

}  // namespace hv
