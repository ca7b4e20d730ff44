/*
 * Builds the text of a DOOR.SYS file from a fixed set of lines keyed by line number. DoorSysText
 * copies that set, lays the given changes over the copy and joins the leading lines in numeric
 * order, so the shared defaults stay unchanged between calls.
 */
#include "config/door_sys_writer.h"

#include <algorithm>
#include <stdexcept>

namespace nb::door_sys {

const Lines& DefaultLines() {
  // Built once, on the first call, so the returned reference stays good for later callers.
  static const Lines lines = {
      {kComPort, "COM0:"},
      {kConnectSpeed, "38400"},
      {kDataBits, "8"},
      {kNode, "1"},
      {kLockedRate, "38400"},
      {kScreenDisplay, "Y"},
      {kPrinter, "N"},
      {kPageBell, "Y"},
      {kCallerAlarm, "Y"},
      {kCallerName, "JOHN Q PUBLIC"},
      {kLocation, "SPRINGFIELD, USA"},
      {kHomePhone, "555-555-0100"},
      {kWorkPhone, "555-555-0199"},
      {kPassword, ""},
      {kSecurity, "10"},
      {kTimesOn, "12"},
      {kLastCallDate, "12/01/93"},
      {kSecondsLeft, "3600"},
      {kMinutesLeft, "60"},
      {kGraphics, "GR"},
      {kPageLength, "24"},
      {kExpertMode, "N"},
      {kConferences, "1,2,3"},
      {kConferenceExited, "1"},
      {kExpiryDate, "12/31/99"},
      {kUserRecord, "1"},
      {kProtocol, "Z"},
      {kUploads, "0"},
      {kDownloads, "0"},
      {kKilobytesToday, "0"},
      {kDailyKilobyteLimit, "9999"},
      {kBirthDate, "07/04/76"},
      {kMainDirectory, ""},
      {kGeneralDirectory, ""},
      {kSysopName, "SYSOP"},
      {kAlias, "Johnny"},
      {kEventTime, "00:00"},
      {kErrorCorrecting, "Y"},
      {kAnsiInNg, "N"},
      {kRecordLocking, "Y"},
      {kDefaultColour, "7"},
      {kTimeCredits, "0"},
      {kLastNewFilesScan, "12/01/93"},
      {kTimeOfCall, "11:00"},
      {kTimeOfLastCall, "10:00"},
      {kDailyFileLimit, "9999"},
      {kFilesToday, "0"},
      {kKilobytesUploaded, "0"},
      {kKilobytesDownloaded, "0"},
      {kComment, "NONE"},
      {kDoorsOpened, "0"},
      {kMessagesLeft, "0"},
  };
  return lines;
}

std::string DoorSysText(const Lines& changed, int count, std::string_view line_end) {
  Lines lines = DefaultLines();
  for (const auto& [number, text] : changed) {
    if (number < 1 || number > kLineCount)
      throw std::out_of_range("DOOR.SYS has no line " + std::to_string(number));
    lines[number] = text;
  }
  std::string text;
  // A count of 60 writes 52 lines, and a negative one gives an empty text.
  const int last = std::clamp(count, 0, kLineCount);
  for (int number = 1; number <= last; ++number) {
    text += lines[number];
    text += line_end;
  }
  return text;
}

}  // namespace nb::door_sys
