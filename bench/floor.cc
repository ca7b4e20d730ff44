// floor: the bare programs that chat_bench measures the doors against,
// each doing the least that the door's job needs and nothing else.
//
//   floor print TEXT                   writes TEXT and ends: a trivial program
//   floor node BELL RING [FD]          on each ring of BELL: pauses 50 ms,
//                                      reads the header and the newest slot
//                                      of RING, writes its line to FD (1)
//   floor sleep PERIOD_MS OFFSET_MS    waits OFFSET_MS, then wakes every PERIOD_MS
//
// It is linked statically and uses only system calls, so its start and its
// wake-ups cost what the kernel charges and no more. A node listens to the
// very bell the doors of a channel listen to, so that it wakes when they
// do and is measured in the same moments, on the same cores.
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fcntl.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The ring's records, as shared/message_format.h draws them.
constexpr long kRecordSize = 256;
constexpr int kFromName = 30;
constexpr int kText = 62;

int Print(const char* text) {
  const std::size_t length = std::strlen(text);
  return write(1, text, length) == static_cast<ssize_t>(length) ? 0 : 1;
}

void PauseMs(int ms) {
  timespec pause{ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&pause, nullptr);
}

// The slot before the header's next one: the message just appended.
long NewestSlot(const unsigned char* header, long records) {
  const std::int32_t next = static_cast<std::int32_t>(header[0] | header[1] << 8 | header[2] << 16 |
                                                      static_cast<std::uint32_t>(header[3]) << 24);
  return next <= 1 || next >= records ? records - 1 : next - 1;
}

// "From: text" in the colour of a chat line.
int FormatLine(const unsigned char* slot, char* line, std::size_t size) {
  const int name = slot[kFromName] > 25 ? 25 : slot[kFromName];
  const int text = slot[kText] > 193 ? 193 : slot[kText];
  return std::snprintf(line, size, "\x1b[37m%.*s: %.*s\x1b[0m\r\n", name,
                       reinterpret_cast<const char*>(slot + kFromName + 1), text,
                       reinterpret_cast<const char*>(slot + kText + 1));
}

int Node(const char* bell, const char* ring, int out) {
  const int watch = inotify_init1(IN_CLOEXEC);
  const int file = open(ring, O_RDONLY | O_CLOEXEC);
  struct stat status {};
  if (watch < 0 || file < 0 || inotify_add_watch(watch, bell, IN_ATTRIB | IN_MODIFY) < 0 ||
      fstat(file, &status) != 0 || status.st_size < 2 * kRecordSize) {
    std::perror("floor node");
    return 1;
  }
  const long records = status.st_size / kRecordSize;
  alignas(inotify_event) char events[4096];
  unsigned char header[kRecordSize];
  unsigned char slot[kRecordSize];
  char line[300];
  for (;;) {
    if (read(watch, events, sizeof events) <= 0) {
      return 1;
    }
    PauseMs(50);
    if (pread(file, header, sizeof header, 0) != kRecordSize ||
        pread(file, slot, sizeof slot, NewestSlot(header, records) * kRecordSize) != kRecordSize) {
      return 1;
    }
    const int length = FormatLine(slot, line, sizeof line);
    if (write(out, line, static_cast<std::size_t>(length)) != length) {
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
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "node") == 0) {
    return Node(argv[2], argv[3], argc == 5 ? std::atoi(argv[4]) : 1);
  }
  if (argc == 4 && std::strcmp(argv[1], "sleep") == 0) {
    return Sleep(std::atoi(argv[2]), std::atoi(argv[3]));
  }
  Print("usage: floor print TEXT | node BELL RING [FD] | sleep PERIOD_MS OFFSET_MS\n");
  return 2;
}
