/* The yardstick of the nats:// action: a publisher that does nothing but
 * publish COUNT messages of SIZE bytes to SUBJECT with JetStream
 * asynchronous publication (the same C client and window as the daemon,
 * a Nats-Msg-Id header on each) and wait for every acknowledgement.
 * Prints "published N in S s: R msg/s".
 * Usage: hv_nats_publisher SERVERS SUBJECT COUNT SIZE [WINDOW] */
#include <nats/nats.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void Fail(const char* what, natsStatus status) {
  fprintf(stderr, "hv_nats_publisher: %s: %s\n", what, natsStatus_GetText(status));
  exit(1);
}

int main(int argc, char** argv) {
  if (argc < 5) {
    fprintf(stderr, "usage: %s SERVERS SUBJECT COUNT SIZE [WINDOW]\n", argv[0]);
    return 2;
  }
  const int count = atoi(argv[3]);
  const int size = atoi(argv[4]);
  const int window = argc > 5 ? atoi(argv[5]) : 4096;
  natsOptions* options = NULL;
  natsConnection* connection = NULL;
  jsCtx* js = NULL;
  jsOptions js_options;
  natsStatus s = natsOptions_Create(&options);
  if (s == NATS_OK) s = natsOptions_SetURL(options, argv[1]);
  if (s == NATS_OK) s = natsConnection_Connect(&connection, options);
  if (s != NATS_OK) Fail("connect", s);
  jsOptions_Init(&js_options);
  js_options.PublishAsync.MaxPending = window;
  /* A full window waits for room rather than failing the publication. */
  js_options.PublishAsync.StallWait = 60000;
  if ((s = natsConnection_JetStream(&js, connection, &js_options)) != NATS_OK) Fail("JetStream", s);
  char* body = malloc((size_t)size);
  memset(body, 'x', (size_t)size);
  char id[64];
  const int64_t start = nats_NowInNanoSeconds();
  for (int i = 0; i < count; ++i) {
    natsMsg* message = NULL;
    s = natsMsg_Create(&message, argv[2], NULL, body, size);
    snprintf(id, sizeof id, "ref-%lld-%d", (long long)start, i);
    if (s == NATS_OK) s = natsMsgHeader_Set(message, "Nats-Msg-Id", id);
    if (s == NATS_OK) s = js_PublishMsgAsync(js, &message, NULL);
    natsMsg_Destroy(message);
    if (s != NATS_OK) Fail("publish", s);
  }
  jsPubOptions wait;
  jsPubOptions_Init(&wait);
  wait.MaxWait = 60000;
  if ((s = js_PublishAsyncComplete(js, &wait)) != NATS_OK) Fail("acknowledgements", s);
  const double seconds = (double)(nats_NowInNanoSeconds() - start) / 1e9;
  printf("published %d in %.3f s: %.0f msg/s\n", count, seconds, count / seconds);
  free(body);
  jsCtx_Destroy(js);
  natsConnection_Destroy(connection);
  natsOptions_Destroy(options);
  return 0;
}
