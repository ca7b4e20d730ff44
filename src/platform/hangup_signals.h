// SIGHUP and SIGTERM as a request to end the session. The BBS hangs up or
// stops a door with them; dying on the spot would leave this node's record
// in the shared node file, so the signals are noted instead and the session
// ends through its shutdown chain like a dropped carrier.
#pragma once

namespace nb {

class HangupSignals {
 public:
  // Takes the two signals when they are at their default action.
  HangupSignals();
  ~HangupSignals();
  HangupSignals(const HangupSignals&) = delete;
  HangupSignals& operator=(const HangupSignals&) = delete;

  // Readable once a signal arrived, so that an idle wait wakes up.
  int wake_fd() const;
  bool requested() const;
  // Empties the wake pipe, so that later waits sleep again; the request
  // itself stays.
  void DrainWakeups();
};

}  // namespace nb
