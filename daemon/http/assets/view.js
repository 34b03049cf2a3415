// The HTTP view's page. Every text from the daemon (messages, host names,
// rules) is hostile: it is put into the page only as text (textContent),
// never as HTML. Nothing here can change the daemon: every request is a GET.
"use strict";

const FACILITIES = ["kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news", "uucp", "cron", "authpriv",
  "ftp", "ntp", "audit", "alert", "clock", "local0", "local1", "local2", "local3", "local4", "local5", "local6",
  "local7"];
const SEVERITIES = ["emerg", "alert", "crit", "err", "warning", "notice", "info", "debug"];
const COLORS = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22",
  "#17becf"];
const MAX_ROWS = 2000;     // rows kept in the table
const MAX_HELD = 5000;     // messages held while paused
const LOAD_LIMIT = 1000;   // messages of the history shown on load

const $ = (id) => document.getElementById(id);

// An element holding `text` as text.
function el(tag, text, className) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = String(text);
  if (className) e.className = className;
  return e;
}

function clear(node) {
  while (node.firstChild) node.removeChild(node.firstChild);
}

function pad(n, width) {
  return String(n).padStart(width, "0");
}

function timeText(ms) {
  const d = new Date(ms);
  return `${pad(d.getHours(), 2)}:${pad(d.getMinutes(), 2)}:${pad(d.getSeconds(), 2)}.${pad(d.getMilliseconds(), 3)}`;
}

const state = { paused: false, held: [], source: null, generation: 0, hosts: new Set() };

function filterQuery() {
  const q = new URLSearchParams();
  for (const id of ["host", "facility", "severity", "program", "text"]) {
    const v = $(id).value;
    if (v !== "") q.set(id, v);
  }
  return q;
}

function messageRow(m) {
  const tr = el("tr", undefined, "sev" + m.severity);
  tr.appendChild(el("td", timeText(m.time_ms)));
  tr.appendChild(el("td", m.host));
  tr.appendChild(el("td", FACILITIES[m.facility] ?? m.facility));
  tr.appendChild(el("td", SEVERITIES[m.severity] ?? m.severity));
  tr.appendChild(el("td", m.program));
  tr.appendChild(el("td", m.text));
  return tr;
}

function noteHost(host) {
  if (state.hosts.has(host) || state.hosts.size >= 500) return;
  state.hosts.add(host);
  const option = document.createElement("option");
  option.value = host;
  $("hosts").appendChild(option);
}

// Newest first.
function show(messages) {
  const body = $("messages").tBodies[0];
  const fragment = document.createDocumentFragment();
  for (let i = messages.length - 1; i >= 0; --i) {
    fragment.appendChild(messageRow(messages[i]));
    noteHost(messages[i].host);
  }
  body.insertBefore(fragment, body.firstChild);
  while (body.rows.length > MAX_ROWS) body.deleteRow(-1);
}

function setStatus(text, className) {
  const s = $("status");
  s.textContent = text;
  s.className = className;
}

function showHeld() {
  $("held").textContent = state.paused ? `${state.held.length} held` : "";
}

function receive(m) {
  if (state.paused) {
    state.held.push(m);
    if (state.held.length > MAX_HELD) state.held.shift();
    showHeld();
  } else {
    show([m]);
  }
}

// The history that matches the filters, then the live stream with them.
async function connect() {
  const generation = ++state.generation;
  if (state.source) state.source.close();
  state.source = null;
  state.held = [];
  showHeld();
  clear($("messages").tBodies[0]);
  const q = filterQuery();
  const load = new URLSearchParams(q);
  load.set("limit", String(LOAD_LIMIT));
  // The stream opens first, so that nothing falls between the two; what
  // arrives before the history is shown is shown after it, without repeats.
  const early = [];
  let loaded = false;
  let lastId = 0;
  const source = new EventSource("/api/stream?" + q.toString());
  state.source = source;
  source.onopen = () => setStatus(state.paused ? "paused" : "live", state.paused ? "paused" : "live");
  source.onerror = () => setStatus("reconnecting", "down");
  source.onmessage = (event) => {
    if (generation !== state.generation) return;
    let m;
    try {
      m = JSON.parse(event.data);
    } catch (e) {
      return;
    }
    if (!loaded) early.push(m);
    else if (m.id > lastId) receive(m);
  };
  try {
    const reply = await fetch("/api/messages?" + load.toString(), { credentials: "same-origin" });
    const data = await reply.json();
    if (generation !== state.generation) return;
    show(data.messages);
    if (data.messages.length) lastId = data.messages[data.messages.length - 1].id;
  } catch (e) {
    setStatus("history not read", "down");
  }
  loaded = true;
  for (const m of early) if (m.id > lastId) receive(m);
}

function togglePause() {
  state.paused = !state.paused;
  $("pause").textContent = state.paused ? "Resume" : "Pause";
  setStatus(state.paused ? "paused" : "live", state.paused ? "paused" : "live");
  if (!state.paused) {
    const held = state.held;
    state.held = [];
    show(held);
  }
  showHeld();
}

// The rate chart: one line per host, minutes of the last hour left to right.
function drawRates(data) {
  const canvas = $("chart");
  const g = canvas.getContext("2d");
  const w = canvas.width, h = canvas.height, left = 40, bottom = 18;
  g.clearRect(0, 0, w, h);
  let top = 1;
  for (const row of data.hosts) for (const c of row.counts) top = Math.max(top, c);
  g.strokeStyle = "#c8cdd3";
  g.fillStyle = "#55606c";
  g.font = "11px sans-serif";
  g.beginPath();
  g.moveTo(left, 4);
  g.lineTo(left, h - bottom);
  g.lineTo(w - 4, h - bottom);
  g.stroke();
  g.fillText(String(top), 2, 12);
  g.fillText("0", 2, h - bottom);
  g.fillText("-60 min", left, h - 4);
  g.fillText("now", w - 28, h - 4);
  const x = (i) => left + (i * (w - 4 - left)) / 59;
  const y = (c) => h - bottom - (c * (h - bottom - 6)) / top;
  const legend = $("chart-legend");
  clear(legend);
  data.hosts.forEach((row, n) => {
    g.strokeStyle = COLORS[n % COLORS.length];
    g.lineWidth = 2;
    g.beginPath();
    row.counts.forEach((c, i) => (i ? g.lineTo(x(i), y(c)) : g.moveTo(x(i), y(c))));
    g.stroke();
    const total = row.counts.reduce((a, b) => a + b, 0);
    legend.appendChild(el("li", `${row.host} (${total})`, "c" + (n % COLORS.length)));
  });
}

function fillTable(id, rows, cells) {
  const body = $(id).tBodies[0];
  clear(body);
  for (const row of rows) {
    const tr = document.createElement("tr");
    for (const c of cells(row)) tr.appendChild(el("td", c ?? ""));
    body.appendChild(tr);
  }
}

function showStats(s) {
  fillTable("listeners", s.listeners, (l) => [l.listener, l.messages, l.bytes, l.malformed, l.cut, l.kernel_drops]);
  fillTable("rules", s.rules, (r) => [r.rule, r.text || r.action, r.matched, r.written, r.failed, r.lost]);
  // The disk columns stay empty for a queue without --queue-dir.
  fillTable("queues", s.queues, (q) => [q.target, q.depth, q.dropped, q.in_flight, q.disk_records, q.disk_bytes,
                                        q.disk_cut, q.disk_dropped]);
  const k = s.name_lookups;
  $("lookups").textContent = `Name look-ups: ${k.waiting} waiting, ${k.answered} answered, ${k.timed_out} timed out`;
  $("uptime").textContent = `Up ${s.uptime_seconds} s`;
}

async function poll(path, use) {
  try {
    const reply = await fetch(path, { credentials: "same-origin" });
    if (reply.ok) use(await reply.json());
  } catch (e) {
    // The next poll tries again.
  }
}

function pollAll() {
  poll("/api/rates", drawRates);
  poll("/api/stats", showStats);
}

function start() {
  FACILITIES.forEach((name, i) => $("facility").appendChild(new Option(name, String(i))));
  SEVERITIES.forEach((name, i) => $("severity").appendChild(new Option(`${name} and above`, String(i))));
  $("pause").addEventListener("click", togglePause);
  let typing = 0;
  const changed = () => {
    clearTimeout(typing);
    typing = setTimeout(connect, 250);
  };
  for (const id of ["host", "program", "text"]) $(id).addEventListener("input", changed);
  for (const id of ["facility", "severity"]) $(id).addEventListener("change", connect);
  $("filters").addEventListener("submit", (e) => e.preventDefault());
  $("clear").addEventListener("click", () => {
    for (const id of ["host", "facility", "severity", "program", "text"]) $(id).value = "";
    connect();
  });
  connect();
  pollAll();
  setInterval(pollAll, 5000);
}

document.addEventListener("DOMContentLoaded", start);
