// SIGHUP, SIGTERM and the other signals that would end the process on the
// spot (SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM) as a request to end the
// session. The BBS hangs up or stops a door with them; dying on the spot
// would leave this node's record in the shared node file, so the signals
// are noted instead and the session ends through its shutdown chain like a
// dropped carrier. SIGPIPE and SIGXFSZ are ignored: the write that raised
// them fails instead, and is handled as such.
#pragma once

#include <string>

namespace nb {

class HangupSignals {
 public:
  // Takes the signals that are at their default action.
  HangupSignals();
  ~HangupSignals();
  HangupSignals(const HangupSignals&) = delete;
  HangupSignals& operator=(const HangupSignals&) = delete;

  // Readable once a signal arrived, so that an idle wait wakes up.
  int wake_fd() const;
  bool requested() const;
  // The name of the first signal that asked ("SIGTERM"); empty for none.
  std::string cause() const;
  // Empties the wake pipe, so that later waits sleep again; the request
  // itself stays.
  void DrainWakeups();
};

}  // namespace nb
