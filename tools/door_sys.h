// DOOR.SYS and USERINFO.DAT for a test caller, written the way a BBS writes
// them, so that sysops and tests need not put 52 lines together by hand.
#pragma once

#include <string>

namespace nb::sysop {

struct TestCaller {
  std::string name = "Test Caller";  // line 10
  std::string alias;                 // line 36
  std::string location = "Testville";
  int node = 1;                        // line 4
  int security = 50;                   // line 15
  long seconds = 3600;                 // line 18 (line 19 in minutes)
  std::string graphics = "GR";         // line 20: GR, NG, RIP or 7E
  int com = 0;                         // line 1: COM0 is a local session
  long rate = 38400;                   // lines 2 and 5
  std::string birthDate = "01/15/70";  // line 32, MM/DD/YY
  std::string bbsDirectory;            // lines 33 and 34: where NATTERBY.CFG is
};

// Empty when the caller's values can be written; otherwise what is wrong.
std::string CheckTestCaller(const TestCaller& caller);

// The 52 lines of DOOR.SYS, CR LF ended. `today` is MM/DD/YY and `now`
// HH:MM, for the lines that hold the date and time of the call.
std::string DoorSysText(const TestCaller& caller, const std::string& today, const std::string& now);

// The 18 lines of USERINFO.DAT. The door requires the file but reads none
// of its values; these name the caller for whoever looks.
std::string UserInfoText(const TestCaller& caller);

}  // namespace nb::sysop
