/*
 * Checks that one action line becomes the right sentence for each of its three readers. The
 * fixture puts four callers on a fake host, loads a small set of templates and builds the
 * expansion on Bob's node, which makes Bob the actor. Expand splits a typed line into verb and
 * rest, and the tests compare the returned text. The target's name and the secret flag are left
 * behind by the last expansion, so they have to be read before the next call.
 */
#include "present/action_expansion.h"

#include <gtest/gtest.h>

#include "present/action_list.h"
#include "present/prompt_file.h"
#include "present/prompt_testing.h"
#include "shared/shared_testing.h"
#include "util/text.h"

namespace nb {
namespace {

// Bob (male) acts; Anna (female), Anna Marie (female) and Carl (gender
// unknown) are on line. Names read {m}Name] or {f}Name], you-words [you].
class ActionExpansionTest : public test::SharedFilesFixture {
 protected:
  // The order matters: the prompt file borrows Bob's chain and logs, so Bob's node is started
  // first, and the callers must have written their records before an expansion looks their names
  // up.
  ActionExpansionTest() {
    host_.files().SetFile(
        "/data/NTRBPRO.DAT",
        test::PromptFileBytes({{180, "]"}, {181, "["}, {182, "{m}"}, {183, "{f}"}}));
    bob_ = Caller(1, "Bob", 1);
    anna_ = Caller(2, "Anna", 2);
    marie_ = Caller(3, "Anna Marie", 2);
    carl_ = Caller(4, "Carl", 0);
    prompt_file_ = std::make_unique<PromptFile>(host_, bob_->local);
    prompt_file_->Open(bob_->chain, bob_->logs, "/data/");
    // The codes of wave rise from 0 to 3 because the lookup walks on from the first line until a
    // code is at least the one asked for. A verb with a single line gets that line whatever is
    // typed after it.
    sets_.AddLines(0, {
                          "hug       1  ` hug`s ~~ and whisper`s in ~his ear.",
                          "wave      0  ` wave`s.",
                          "wave      1  ` wave`s at ~~.",
                          "wave      2  ` wave`s at ~~ with `*!",
                          "wave      3  ` wave`s `$",
                          "poke      1  ` poke`s ~~.",
                          "tickle    1  ` tickle`s ~him under `his chin; ~he ~is glad.",
                          "turn      0  ``'s turn, `'s move, `` said.",
                          "own       1  ~'s hat and ~~'s coat.",
                          "isle      0  `Island `is `ve `es.",
                          "go        1  ~Is ~ve ~es ~s ~~ go.",
                      });
    expansion_ = std::make_unique<ActionExpansion>(sets_, bob_->files.nodes(), *prompt_file_);
  }

  // Starts a node and fills in its own record; WriteOwn then puts the record where the expansion
  // on Bob's node can find the name.
  std::unique_ptr<test::TestNode> Caller(int node, const std::string& name, int gender) {
    auto caller = MakeNode(node, name);
    EXPECT_FALSE(caller->Start().pending());
    caller->files.nodes().own().userName = name;
    caller->files.nodes().own().gender = static_cast<std::uint8_t>(gender);
    caller->files.nodes().WriteOwn();
    return caller;
  }

  // Word 1 is the verb; the rest goes in without its trailing blanks, and the template comes from
  // set 0.
  std::string Expand(const std::string& line, ActionView view) {
    return expansion_->ExpandAction(WordAt(line, 1), TrimRight(WordsFrom(line, 2)), 0, view);
  }

  // Members are destroyed in reverse order, so expansion_ goes before the sets, the node and the
  // prompt file it holds references to.
  ActionSets sets_;
  std::unique_ptr<test::TestNode> bob_, anna_, marie_, carl_;
  std::unique_ptr<PromptFile> prompt_file_;
  std::unique_ptr<ActionExpansion> expansion_;
};

TEST_F(ActionExpansionTest, BobHugsAnnaAndWhispersInHerEar) {
  EXPECT_EQ(Expand("hug anna", ActionView::kActor), "You hug {f}Anna] and whisper in her ear.");
  EXPECT_EQ(Expand("hug anna", ActionView::kTarget),
            "{m}Bob] hugs [you] and whispers in [your] ear.");
  EXPECT_EQ(expansion_->action_target(), "Anna");
  EXPECT_EQ(Expand("hug anna", ActionView::kOnlookers),
            "{m}Bob] hugs {f}Anna] and whispers in her ear.");
  EXPECT_EQ(expansion_->action_target(), "");  // only the target's view names one
}

TEST_F(ActionExpansionTest, TheWordsAfterTheVerbChooseTheLine) {
  struct Case {
    const char* line;
    const char* onlookers;
    const char* target;
    bool secret;
  };
  // Anna and Anna Marie are both on line, so the longer name must win. One word or name asks for
  // code 1, a name with more behind it for code 2, several words that name nobody for code 3. A
  // lone "secretly" is an ordinary target, and in "moon anna" the sentence goes to the second word
  // because the first is no user.
  const Case cases[] = {
      {"wave", "{m}Bob] waves.", "", false},
      {"WAVE aNNa", "{m}Bob] waves at {f}Anna].", "Anna", false},
      {"wave anna marie", "{m}Bob] waves at {f}Anna Marie].", "Anna Marie", false},
      {"wave anna tightly", "{m}Bob] waves at {f}Anna] with tightly  !", "Anna", false},
      {"wave the tree", "{m}Bob] waves the tree  ", "", false},
      {"wave one two three four", "{m}Bob] waves one two three four", "", false},
      {"wave carl anna", "{m}Bob] waves at {m}Carl] with Anna!", "Carl", false},
      {"wave moon anna", "{m}Bob] waves at {m}moon] with Anna!", "Anna", false},
      {"wave anna secretly", "{m}Bob] waves at {f}Anna].", "Anna", true},
      {"wave secretly", "{m}Bob] waves at {m}secretly].", "", false},
      {"wave the tree secretly", "{m}Bob] waves the tree  ", "", true},
      {"poke", "{m}Bob] pokes {m}???].", "", false},  // the code-1 line all the same
      {"nothing", "", "", false},
  };
  for (const Case& c : cases) {
    // The target's view goes first, because expanding for the onlookers empties action_target()
    // again.
    Expand(c.line, ActionView::kTarget);
    EXPECT_EQ(expansion_->action_target(), c.target) << c.line;
    EXPECT_EQ(expansion_->secret_action(), c.secret) << c.line;
    EXPECT_EQ(Expand(c.line, ActionView::kOnlookers), c.onlookers) << c.line;
  }
}

TEST_F(ActionExpansionTest, PronounsFollowEachPersonsGender) {
  EXPECT_EQ(Expand("tickle anna", ActionView::kActor),
            "You tickle her under your chin; {f}Anna]he is glad.");
  EXPECT_EQ(Expand("tickle anna", ActionView::kTarget),
            "{m}Bob] tickles [you] under his chin; [You]he are glad.");
  EXPECT_EQ(Expand("tickle carl", ActionView::kOnlookers),
            "{m}Bob] tickles him/her under his chin; {m}Carl]he is glad.");
  // Set in memory without WriteOwn: the actor's gender is read from the own record at each
  // expansion, not remembered.
  bob_->files.nodes().own().gender = 2;
  EXPECT_EQ(Expand("tickle carl", ActionView::kOnlookers),
            "{f}Bob] tickles him/her under her chin; {m}Carl]he is glad.");
  // With an unknown gender the name keeps the {m} colour, but the pronoun becomes his/her.
  bob_->files.nodes().own().gender = 0;
  EXPECT_EQ(Expand("tickle anna", ActionView::kTarget),
            "{m}Bob] tickles [you] under his/her chin; [You]he are glad.");
}

TEST_F(ActionExpansionTest, MarkerCodesAreTakenLongestFirst) {
  struct Case {
    const char* line;
    ActionView view;
    const char* text;
  };
  // A doubled marker gives the lower-case you-word and a single one the capital form, so ``'s
  // turns into "your" and `'s into "Your". For the actor `ve stays "ve" and `es vanishes, while
  // onlookers get "s" and "es".
  const Case cases[] = {
      {"turn", ActionView::kActor, "your turn, Your move, you said."},
      {"turn", ActionView::kOnlookers, "{m}Bob's] turn, {m}Bob's] move, {m}Bob] said."},
      {"own anna", ActionView::kTarget, "[your] hat and [your] coat."},
      {"own anna", ActionView::kActor, "{f}Anna's] hat and {f}Anna's] coat."},
      // "Is" is taken before the letters of Island.
      {"isle", ActionView::kActor, "Areland are ve ."},
      {"isle", ActionView::kOnlookers, "Island is s es."},
      {"go anna", ActionView::kTarget, "Are ve   [you] go."},
      {"go anna", ActionView::kOnlookers, "Is s es s {f}Anna] go."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Expand(c.line, c.view), c.text) << c.line << " view " << static_cast<int>(c.view);
  }
}

TEST_F(ActionExpansionTest, LongOutputIsCutAt255) {
  // Uncut, the sentence has at least 258 characters: 14 for "{m}Bob] waves ", 4 for "the " and 240
  // of x. The limit counts the text of the colour prompts too.
  const std::string words(240, 'x');
  const std::string text = Expand("wave the " + words, ActionView::kOnlookers);
  EXPECT_EQ(text.size(), 255u);
  EXPECT_EQ(text.substr(0, 16), "{m}Bob] waves th");
}

}  // namespace
}  // namespace nb
