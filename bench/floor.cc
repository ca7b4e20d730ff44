// floor: the bare programs that chat_bench measures the doors against,
// each doing the least that the door's job needs and nothing else.
//
//   floor print TEXT                   writes TEXT and ends: a trivial program
//   floor node BELL RECORD             on each change of BELL: pauses 50 ms,
//                                      reads 256 bytes of RECORD, writes a line
//   floor sleep PERIOD_MS OFFSET_MS    waits OFFSET_MS, then wakes every PERIOD_MS
//
// It is linked statically and uses only system calls, so its start and its
// wake-ups cost what the kernel charges and no more.
#include <poll.h>
#include <sys/inotify.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int Print(const char* text) {
  const std::size_t length = std::strlen(text);
  return write(1, text, length) == static_cast<ssize_t>(length) ? 0 : 1;
}

void PauseMs(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

int Node(const char* bell, const char* record) {
  const int watch = inotify_init1(IN_CLOEXEC);
  const int file = open(record, O_RDONLY | O_CLOEXEC);
  if (watch < 0 || file < 0 || inotify_add_watch(watch, bell, IN_MODIFY | IN_ATTRIB) < 0) {
    std::perror("floor node");
    return 1;
  }
  alignas(inotify_event) char events[4096];
  char slot[256];
  char line[64];
  for (unsigned long count = 0;; ++count) {
    if (read(watch, events, sizeof events) <= 0) {
      return 1;
    }
    PauseMs(50);
    if (pread(file, slot, sizeof slot, 0) < 0) {
      return 1;
    }
    const int length =
        std::snprintf(line, sizeof line, "\x1b[37mCaller 1: line %lu\x1b[0m\r\n", count);
    if (write(1, line, static_cast<std::size_t>(length)) != length) {
      return 1;
    }
  }
}

int Sleep(int period_ms, int offset_ms) {
  PauseMs(offset_ms);
  for (;;) {
    poll(nullptr, 0, period_ms);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "print") == 0) {
    return Print(argv[2]);
  }
  if (argc == 4 && std::strcmp(argv[1], "node") == 0) {
    return Node(argv[2], argv[3]);
  }
  if (argc == 4 && std::strcmp(argv[1], "sleep") == 0) {
    return Sleep(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  Print("usage: floor print TEXT | node BELL RECORD | sleep PERIOD_MS OFFSET_MS\n");
  return 2;
}
