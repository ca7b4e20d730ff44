// The doors of an older build of this repository, run beside today's in one
// tree as a sysop's tree holds them during an upgrade with callers on. The
// build makes them (scripts/build-older-door.sh) from the commit before the
// own-record locks and the bells; NATTERBY_OLDER_DIR names another build's.
//
//   const OlderDoor older = FindOlderDoor();
//   if (!older.found()) GTEST_SKIP() << older.why;
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace nbtest {

struct OlderDoor {
  std::string natterby;
  std::string natterbyf;
  std::string why;  // why there is none, when there is none
  bool found() const { return why.empty(); }
};

inline OlderDoor FindOlderDoor() {
  const char* dir = std::getenv("NATTERBY_OLDER_DIR");
  std::string base = dir != nullptr && *dir != '\0' ? dir : NB_OLDER_DOOR_DIR;
  if (!base.empty() && base.back() != '/') {
    base += '/';
  }
  OlderDoor older{base + "natterby", base + "natterbyf", {}};
  if (access(older.natterby.c_str(), X_OK) != 0 || access(older.natterbyf.c_str(), X_OK) != 0) {
    older.why = "no older door in " + base + " (the clone lacks commit " NB_OLDER_DOOR_COMMIT ")";
  }
  return older;
}

}  // namespace nbtest
