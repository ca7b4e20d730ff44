// Bells: empty files in a directory of their own, whose only use is that
// touching one ends the waits of the processes listening to it. A node
// that posts a message rings the bells of those it concerns, so that the
// others sleep on.
#pragma once

#include <string>

namespace nb {

class Bells {
 public:
  virtual ~Bells() = default;
  // Makes the bell (and its directory) when missing and has the waits end
  // when it rings; with false, no longer.
  virtual void Listen(const std::string& bell, bool listen) = 0;
  // Wakes the bell's listeners. Nothing when the bell was never made:
  // nobody listens to it.
  virtual void Ring(const std::string& bell) = 0;
  // Deletes a bell that nobody will listen to again.
  virtual void Remove(const std::string& bell) = 0;
  // True once after a wait saw a bell listened to ring, and always where
  // rings cannot be seen (the bells are then polled).
  virtual bool TakeRung() = 0;
  // True once after a wait saw a bell listened to removed or moved away
  // (a clean-up of the directory, another program): rings at its name no
  // longer reach this listener until it listens to that bell anew.
  virtual bool TakeGone() = 0;
};

}  // namespace nb
