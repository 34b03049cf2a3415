// hvsyslogd: the syslog daemon.
#include <cstdio>

int main() {
  std::puts("hvsyslogd: start it as: hvsyslogd [-d] [-f syslog.conf] [-h] [-r] [-m minutes]");
  return 0;
}
