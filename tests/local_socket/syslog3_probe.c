/* Logs its arguments through glibc's syslog(3), which writes to /dev/log:
   syslog3_probe TAG TEXT. */
#include <syslog.h>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  openlog(argv[1], LOG_PID, LOG_LOCAL3);
  syslog(LOG_ERR, "%s", argv[2]);
  closelog();
  return 0;
}
