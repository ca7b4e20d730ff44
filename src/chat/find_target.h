// Finds the person a command names: "NODE n", "#n", or the start of a
// user's name, matched against every node's userName.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nb {

class NodeFile;

struct Target {
  std::string name;  // the target's userName; empty when none
  int node = 0;      // 0 when none
  std::string rest;  // what follows the words that named the target
};

// The text is what follows the command word. A name must share more than
// two characters (the blank after the first word counts) with a user's
// name; the first node with the longest match wins. The name took two
// words of the text when the first word covers the user's first name and
// the second more than 85 % of the user's second name.
Target FindTarget(NodeFile& nodes, int node_count, std::string_view text);

// The same search among other names (the remote people of a bridged
// channel), for a text that named no node: the longest match of more than
// two characters wins, the first of equals. Such a name ("Ann of Harbour")
// took as many words of the text as match its own words in turn, each at
// least as the second word of a user's name must. Node stays 0; a text
// that names a node ("NODE n", "#n") names none of them.
Target FindNamedTarget(const std::vector<std::string>& names, std::string_view text);

}  // namespace nb
