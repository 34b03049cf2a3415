// The counters as one JSON object (/api/stats).
#include <string_view>

#include "daemon/formats/json_text.h"
#include "daemon/stats/stats_formats.h"

namespace hv {

namespace {

// "name":value pairs of one object, commas between them.
class Object {
 public:
  // The constructor writes the opening brace and the destructor the closing one, so an object's
  // scope is its extent in the text. A nested object must end before its parent gets another key.
  explicit Object(std::string& out) : out_(out) { out_ += '{'; }
  ~Object() { out_ += '}'; }
  void Number(std::string_view key, std::uint64_t value) { Key(key).append(std::to_string(value)); }
  void Text(std::string_view key, std::string_view value) { AppendJsonString(Key(key), value); }
  // Hands back the output with the key already written, so the caller must append exactly one
  // value next. The first key gives "a": and the second ,"b": with its comma in front.
  std::string& Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    AppendJsonString(out_, key);
    out_ += ':';
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

// "key":[ {...}, ... ] with one object per item, written by fill(Object&, item).
template <class Items, class Fill>
void Array(Object& parent, std::string_view key, const Items& items, Fill fill) {
  // An empty list still writes its key, as "key":[], so a reader finds the array either way.
  std::string& out = parent.Key(key);
  out += '[';
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ',';
    first = false;
    // Lives for one turn of the loop: its destructor writes the closing brace before the next
    // comma or the final bracket.
    Object object(out);
    fill(object, item);
  }
  out += ']';
}

}  // namespace

std::string StatsJson(const DaemonStats& stats) {
  std::string out;
  {
    // The block around root ends before the return, so that the last brace is in the text when the
    // result is handed over.
    Object root(out);
    root.Number("uptime_seconds", stats.uptime_seconds);
    Array(root, "listeners", stats.listeners, [](Object& o, const DaemonStats::Listener& l) {
      o.Text("listener", l.name);
      o.Number("messages", l.counts.messages);
      o.Number("bytes", l.counts.bytes);
      o.Number("malformed", l.counts.malformed);
      o.Number("cut", l.counts.cut);
      // A listener without this count gets no key at all, which keeps "not known" apart from a
      // count of 0.
      if (l.kernel_drops) o.Number("kernel_drops", *l.kernel_drops);
      if (l.relayed) {
        o.Number("routed", l.relayed->routed);
        o.Number("acked", l.relayed->acked);
      }
    });
    Array(root, "rules", stats.rules, [](Object& o, const DaemonStats::Rule& r) {
      o.Text("rule", r.number);
      o.Text("action", r.action);
      o.Text("text", r.text);
      o.Number("matched", r.counts.matched);
      o.Number("written", r.counts.written);
      o.Number("failed", r.counts.failed);
      o.Number("lost", r.counts.lost);
    });
    Array(root, "queues", stats.queues, [](Object& o, const DaemonStats::Queue& q) {
      o.Text("target", q.target);
      o.Number("depth", q.depth);
      o.Number("dropped", q.dropped);
      o.Number("in_flight", q.in_flight);
      o.Number("acked", q.acked);
      o.Number("resent", q.resent);
      // Leaves only this queue's lambda; the object is still closed by its destructor, and the
      // next queue follows.
      if (!q.disk) return;
      o.Number("disk_records", q.disk_records);
      o.Number("disk_bytes", q.disk_bytes);
      o.Number("disk_cut", q.disk_cut);
      o.Number("disk_dropped", q.disk_dropped);
    });
    {
      // The reference is the same output string as root's; the new object's brace lands right
      // behind the key.
      std::string& lookups = root.Key("name_lookups");
      Object o(lookups);
      o.Number("waiting", stats.lookups.waiting);
      o.Number("answered", stats.lookups.answered);
      o.Number("timed_out", stats.lookups.timed_out);
    }
    if (stats.view) {
      std::string& view = root.Key("view");
      Object o(view);
      o.Number("streams", stats.view->streams);
      o.Number("streams_dropped", stats.view->streams_dropped);
      o.Number("history_messages", stats.view->history_messages);
      o.Number("history_bytes", stats.view->history_bytes);
    }
    Array(root, "senders", stats.senders, [](Object& o, const SenderCounts::Entry& s) {
      o.Text("sender", s.address);
      o.Number("messages", s.messages);
      o.Number("last_seen_ms", static_cast<std::uint64_t>(s.last_seen_ms));
    });
  }
  return out;
}

}  // namespace hv
