// `natterby-sysop init`: lays out a BBS tree that the door runs in as it
// stands.
//
//   DIR/NATTERBY.CFG    DATAPATH DIR/data/, MSGPATH DIR/msgs/, NODEREC N and
//                       five example rooms
//   DIR/data/           the prompt file, display files, action and
//                       profanity lists (logs and user files go here too)
//   DIR/msgs/           the node, message and stream files, made by the door
//   DIR/node1..nodeN/   DOOR.SYS (COM0, line 34 naming DIR) and USERINFO.DAT
//                       for a different test caller on each node
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace nb::sysop {

struct TreeOptions {
  std::filesystem::path directory;
  int nodes = 2;
  bool force = false;
  std::filesystem::path data;  // the shipped data: NTRBPRO.DAT and the rest
};

// The directories searched for the shipped data when --data is not given,
// in order: the build's data directory beside the tool's own directory
// (build/tools/.. /data), the installed one (bin/../share/natterby), and the
// install prefix the tool was built for.
std::vector<std::filesystem::path> ShippedDataCandidates(const std::filesystem::path& tool);
// The first candidate holding NTRBPRO.DAT; empty when none does.
std::filesystem::path FindShippedData(const std::vector<std::filesystem::path>& candidates);

// The shipped files that init copies: the prompt file, display files and
// lists (.DAT, .BBS, .RIP, .LST in any letter case).
std::vector<std::filesystem::path> ShippedFiles(const std::filesystem::path& data);

// A directory of the tree as a NATTERBY.CFG value: its absolute path with
// the final "/". Directory values may run past column 39.
std::string DirectoryValue(const std::filesystem::path& tree, const std::string& sub);

// NATTERBY.CFG for a tree of that many nodes.
std::string ConfigText(const std::filesystem::path& tree, int nodes);

// The name of node n's test caller; different on every node.
std::string TestCallerName(int node);
std::string TestCallerAlias(int node);

// Writes the tree. Returns false with a message when the options are bad,
// the shipped data is incomplete, files of a tree exist and force is not
// set, or writing fails. `written` lists the files made.
bool InitTree(const TreeOptions& options, std::vector<std::filesystem::path>* written,
              std::string* error);

}  // namespace nb::sysop
