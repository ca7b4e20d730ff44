#include "chat/find_target.h"

#include <cstdint>

#include "shared/node_file.h"
#include "util/text.h"

namespace nb {
namespace {

// A match of this many characters or fewer names nobody.
constexpr int kLeastScore = 2;
constexpr double kSecondWordShare = 0.85;

// Node numbers are kept to 8 bits, as the node file's fields are.
int NodeNumberOf(std::string_view text) {
  return static_cast<std::uint8_t>(TextNumber(text));
}

Target TargetOfNode(NodeFile& nodes, int node, std::string rest) {
  Target target;
  target.node = node;
  target.rest = std::move(rest);
  if (nodes.NodeActive(node)) {
    target.name = nodes.NodeUserName(node);
  }
  return target;
}

// How many words of the text the user's name took: two when the first
// word covers the whole first name and the second most of the second.
int WordsOfName(std::string_view name, std::string_view text) {
  const std::string n1 = UpperCase(WordAt(name, 1));
  const std::string n2 = UpperCase(WordAt(name, 2));
  const int s1 = CommonPrefixLength(n1, UpperCase(WordAt(text, 1)));
  const int s2 = CommonPrefixLength(n2, UpperCase(WordAt(text, 2)));
  const bool two = s1 >= static_cast<int>(n1.size()) && !n2.empty() &&
                   s2 > kSecondWordShare * static_cast<double>(n2.size());
  return two ? 2 : 1;
}

bool NamesANode(std::string_view first_word) {
  return first_word == "NODE" || (!first_word.empty() && first_word[0] == '#');
}

// How many words of the text a name of several words took: each in turn
// that covers most of the name's word of that place, the first at least.
int WordsOfLongName(std::string_view name, std::string_view text) {
  int words = 1;
  for (int w = 2;; ++w) {
    const std::string part = UpperCase(WordAt(name, w));
    const std::string typed = UpperCase(WordAt(text, w));
    const int covered = CommonPrefixLength(part, typed);
    if (part.empty() || covered != static_cast<int>(typed.size()) ||
        covered <= kSecondWordShare * static_cast<double>(part.size())) {
      return words;
    }
    words = w;
  }
}

}  // namespace

Target FindNamedTarget(const std::vector<std::string>& names, std::string_view text) {
  const std::string w1 = UpperCase(WordAt(text, 1));
  Target target;
  target.rest = std::string(text);
  if (NamesANode(w1)) {
    return target;
  }
  const std::string key = w1 + " " + UpperCase(WordAt(text, 2));
  int best_score = kLeastScore;
  for (const std::string& name : names) {
    const int score = CommonPrefixLength(UpperCase(name), key);
    if (score > best_score) {
      best_score = score;
      target.name = name;
    }
  }
  if (!target.name.empty()) {
    target.rest = WordsFrom(text, WordsOfLongName(target.name, text) + 1);
  }
  return target;
}

Target FindTarget(NodeFile& nodes, int node_count, std::string_view text) {
  const std::string w1 = UpperCase(WordAt(text, 1));
  if (w1 == "NODE") {
    return TargetOfNode(nodes, NodeNumberOf(WordAt(text, 2)), WordsFrom(text, 3));
  }
  if (!w1.empty() && w1[0] == '#') {
    return TargetOfNode(nodes, NodeNumberOf(w1.substr(1)), WordsFrom(text, 2));
  }

  const std::string key = w1 + " " + UpperCase(WordAt(text, 2));
  int best_node = 0;
  int best_score = 0;
  std::string best_name;
  const NodeFile::Batch batch(nodes);
  for (int n = 1; n <= node_count; ++n) {
    std::string name = nodes.NodeUserName(n);
    const int score = CommonPrefixLength(UpperCase(name), key);
    if (score > best_score) {
      best_score = score;
      best_node = n;
      best_name = std::move(name);
    }
  }
  Target target;
  if (best_score <= kLeastScore) {
    target.rest = std::string(text);
    return target;
  }
  target.node = best_node;
  target.rest = WordsFrom(text, WordsOfName(best_name, text) + 1);
  target.name = std::move(best_name);
  return target;
}

}  // namespace nb
