// hvlogger: sends syslog messages.
#include <cstdio>

int main() {
  std::puts("hvlogger: start it as: hvlogger [-is] [-h host:port] [-f file] [-p pri] [-t tag] [--] [message ...]");
  return 0;
}
