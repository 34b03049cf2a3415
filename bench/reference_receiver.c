/* hv_reference_receiver: the least a syslog receiver can do, as a yardstick
 * for the drain benchmark. It reads UDP datagrams with recvmmsg and appends
 * each one, without its "<PRI>", as a line to a file: either with one write
 * per line (--mode line) or with one writev per receive batch (--mode batch).
 * No parsing, no time stamp, no rules: what it costs is the system's share. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

enum { kBatch = 64, kSize = 2048 };

static void Fail(const char* what) {
  fprintf(stderr, "hv_reference_receiver: %s: %d (%s)\n", what, errno, strerror(errno));
  exit(1);
}

static void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write");
    data += n;
    size -= (size_t)n;
  }
}

/* The text after "<digits>", or all of it when it has no PRI. */
static size_t SkipPri(const char* data, size_t size) {
  if (size == 0 || data[0] != '<') return 0;
  for (size_t i = 1; i < size && i < 5; ++i) {
    if (data[i] == '>') return i + 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  const char* mode = NULL;
  const char* file = NULL;
  int port = 514;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--mode") == 0) mode = argv[i + 1];
    else if (strcmp(argv[i], "--file") == 0) file = argv[i + 1];
    else if (strcmp(argv[i], "--port") == 0) port = atoi(argv[i + 1]);
  }
  int batched = mode != NULL && strcmp(mode, "batch") == 0;
  if (mode == NULL || file == NULL || (!batched && strcmp(mode, "line") != 0) || port <= 0 || port > 65535) {
    fputs("usage: hv_reference_receiver --mode line|batch --file PATH [--port N]\n", stderr);
    return 2;
  }
  int out = open(file, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
  if (out < 0) Fail(file);
  /* The socket keeps the system's default receive buffer. */
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) Fail("socket");
  struct sockaddr_in address;
  memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_port = htons((unsigned short)port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) Fail("bind 127.0.0.1");

  static char buffers[kBatch][kSize + 1];
  static struct mmsghdr headers[kBatch];
  static struct iovec in[kBatch];
  static struct iovec lines[kBatch * 2];
  static char newline = '\n';
  for (;;) {
    for (int i = 0; i < kBatch; ++i) {
      in[i].iov_base = buffers[i];
      in[i].iov_len = kSize;
      memset(&headers[i].msg_hdr, 0, sizeof headers[i].msg_hdr);
      headers[i].msg_hdr.msg_iov = &in[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    int n = recvmmsg(fd, headers, kBatch, MSG_WAITFORONE, NULL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("recvmmsg");
    int count = 0;
    for (int i = 0; i < n; ++i) {
      char* data = buffers[i];
      size_t size = headers[i].msg_len;
      size_t skip = SkipPri(data, size);
      if (batched) {
        lines[count].iov_base = data + skip;
        lines[count++].iov_len = size - skip;
        lines[count].iov_base = &newline;
        lines[count++].iov_len = 1;
      } else {
        data[size] = '\n';
        WriteAll(out, data + skip, size - skip + 1);
      }
    }
    if (batched && count > 0) {
      ssize_t done = writev(out, lines, count);
      if (done < 0) Fail("writev");
      /* After a short write the rest goes out line part by line part. */
      for (int i = 0; i < count; ++i) {
        size_t length = lines[i].iov_len;
        if ((size_t)done >= length) {
          done -= (ssize_t)length;
          continue;
        }
        WriteAll(out, (const char*)lines[i].iov_base + done, length - (size_t)done);
        done = 0;
      }
    }
  }
}
