#include "chat/whisper_page.h"

#include <cstdint>

#include "chat/chat_context.h"
#include "chat/find_target.h"
#include "chat/private_chat.h"
#include "config/settings.h"
#include "present/prompt_numbers.h"
#include "shared/shared_files.h"
#include "util/text.h"

namespace nb {
namespace {

constexpr std::uint16_t kNoWhisperTarget = 96;
constexpr std::uint16_t kWhispered = 112;
constexpr std::uint16_t kWhisperToSelf = 113;
constexpr std::uint16_t kPaged = 114;
constexpr std::uint16_t kBbsNodePaged = 115;
constexpr std::uint16_t kBbsNodeNotPaged = 116;
constexpr std::uint16_t kIgnoring = 132;
constexpr std::uint16_t kNotIgnoring = 133;
constexpr std::uint16_t kChatAsked = 142;
constexpr std::uint16_t kChatAccepted = 143;
constexpr std::uint16_t kRequesterBusy = 178;
constexpr std::uint16_t kDoNotDisturbOn = 200, kDoNotDisturbOff = 201;
constexpr std::uint16_t kNotToBeDisturbed = 202;

// The states in which a caller can be paged.
bool Pageable(SessionState state) {
  switch (state) {
    case SessionState::InChannel:
    case SessionState::Configuring:
    case SessionState::SplitScreen:
    case SessionState::PrivateChat:
    case SessionState::SysopChat:
      return true;
    // A caller still choosing a channel lands here and cannot be paged, though Chat still posts a
    // request to them.
    default:
      return false;
  }
}

}  // namespace

void WhisperPage::Whisper(std::string_view text, bool wrapped) {
  NodeFile& nodes = context_.shared.nodes();
  const Target target = FindTarget(nodes, context_.settings.nodeRecords, text);
  if (target.node == 0 && WhisperElsewhere(text, wrapped)) {
    return;
  }
  if (target.node == 0 || target.node > context_.settings.nodeRecords) {
    context_.SendPrompt(kNoWhisperTarget);
    return;
  }
  if (target.node == context_.own_node()) {
    context_.SendPrompt(kWhisperToSelf);
    return;
  }
  NodeRecord record;
  nodes.ReadNode(target.node, &record);
  if (record.session_state() != SessionState::InChannel ||
      record.channel != context_.own().channel) {
    context_.SendPrompt(kNoWhisperTarget);
    return;
  }
  Whispered(target.name, target.rest, wrapped);
}

// A name that is no local caller's may be a remote person's of this
// channel, whom a bridge lists: the whisper goes to their display name,
// and the bridge takes it to them.
bool WhisperPage::WhisperElsewhere(std::string_view text, bool wrapped) {
  std::vector<std::string> names;
  for (const RemotePerson& person : context_.shared.bridges().LivePeople(context_.own().channel)) {
    names.push_back(person.displayName);
  }
  const Target target = FindNamedTarget(names, text);
  if (target.name.empty()) {
    return false;
  }
  // A display name may start with a command word ("X of IRC" would carry
  // "/X ..." over, which quits): the carried line names the command.
  Whispered(target.name, target.rest, wrapped, "/WHISPER ");
  return true;
}

void WhisperPage::Whispered(const std::string& name, std::string_view text, bool wrapped,
                            std::string_view carry_lead) {
  context_.PostTo(MsgWhisper, name, context_.own().channel, text);
  context_.SendPrompt(kWhispered, name);
  if (wrapped) {
    std::string& carry = context_.input->carry_over();
    carry = std::string(carry_lead) + name + " " + carry;
  }
}

void WhisperPage::Page(std::string_view rest) {
  NodeFile& nodes = context_.shared.nodes();
  const Target target = FindTarget(nodes, context_.settings.nodeRecords, rest);
  if (!target.name.empty()) {
    const int n = nodes.FindNodeByName(target.name);
    NodeRecord record;
    if (n != 0) {
      nodes.ReadNode(n, &record);
    }
    if (n == 0 || !Pageable(record.session_state())) {
      context_.SendPrompt(prompt::kNoSuchTarget);
      return;
    }
    if (record.doNotDisturb != 0) {
      context_.SendPrompt(kNotToBeDisturbed, record.userName);
      return;
    }
    context_.PostTo(MsgPage, target.name, context_.own().channel, target.rest);
    context_.SendPrompt(kPaged, target.name, LineEnd::kNone);
    context_.terminal.SendLine(target.rest);
    return;
  }
  if (target.node > 0) {
    PageBbsNode(target.node);
    return;
  }
  const std::int32_t number = TextNumber(rest);
  if (rest.empty() || number <= 0) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  PageBbsNode(static_cast<std::uint8_t>(number));
}

void WhisperPage::PageBbsNode(int node) {
  // Another node's record is written instead of a message: it costs a post
  // all the same.
  context_.NotePost();
  const bool paged = context_.shared.nodes().MarkNodePaged(node);
  context_.SendPrompt(paged ? kBbsNodePaged : kBbsNodeNotPaged, NumberText(node));
}

void WhisperPage::Chat(std::string_view rest) {
  NodeFile& nodes = context_.shared.nodes();
  const int a = FindTarget(nodes, context_.settings.nodeRecords, rest).node;
  // A node past the node file has no caller to chat with.
  if (a == 0 || a > context_.settings.nodeRecords) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  const auto own_node = static_cast<std::uint16_t>(context_.own_node());
  // A waiting request turns the command into an acceptance. This comes before the do-not-disturb
  // check, so a requester who has switched that on since asking can still be accepted.
  if (requests_.From(a)) {
    NodeRecord requester;
    nodes.ReadNode(a, &requester);
    if (requester.session_state() != SessionState::InChannel) {
      context_.SendPrompt(kRequesterBusy);
      return;
    }
    // This node's number goes where whispers and pages pass the channel. The acceptance is posted
    // before the private chat starts.
    context_.PostTo(MsgChatAccept, requester.userName, own_node);
    context_.SendPrompt(kChatAccepted, requester.userName);
    private_chat_.StartPrivateChat(a, nodes.NodeUserName(a));
    return;
  }
  if (a == own_node) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  NodeRecord asked;
  nodes.ReadNode(a, &asked);
  if (asked.doNotDisturb != 0) {
    context_.SendPrompt(kNotToBeDisturbed, asked.userName);
    return;
  }
  context_.PostTo(MsgChatRequest, asked.userName, own_node);
  context_.SendPrompt(kChatAsked, asked.userName);
}

void WhisperPage::Ignore(std::string_view upper_rest) {
  NodeFile& nodes = context_.shared.nodes();
  const int n = upper_rest.empty() ? 0 : nodes.FindNodeByName(upper_rest);
  // AddIgnore runs only for a user who is present, and its failure, as when the list is full,
  // gives the same prompt as an unknown name.
  if (n == 0 || !ignores_.AddIgnore(upper_rest)) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  const std::string name = nodes.NodeUserName(n);
  context_.SendPrompt(kIgnoring, name);
  context_.PostTo(MsgIgnoreOn, name, context_.own().channel);
}

void WhisperPage::Unignore(std::string_view upper_rest) {
  // Removal does not need the user to be present, so someone who has left can still be taken off
  // the list.
  if (!ignores_.RemoveIgnore(upper_rest)) {
    context_.SendPrompt(prompt::kNoSuchTarget);
    return;
  }
  context_.SendPrompt(kNotIgnoring, upper_rest);
  // Receivers match the addressee exactly, so the notice goes to the
  // name as the user's node holds it when the user is still here.
  NodeFile& nodes = context_.shared.nodes();
  const int n = nodes.FindNodeByName(upper_rest);
  const std::string to = n != 0 ? nodes.NodeUserName(n) : std::string(upper_rest);
  context_.PostTo(MsgIgnoreOff, to, context_.own().channel);
}

void WhisperPage::ToggleDoNotDisturb() {
  NodeFile& nodes = context_.shared.nodes();
  // A reference, so the change is made in this node's own record; WriteOwn must follow for other
  // nodes to see it when they read the record.
  NodeRecord& own = nodes.own();
  own.doNotDisturb = own.doNotDisturb != 0 ? 0 : 1;
  nodes.WriteOwn();
  context_.SendPrompt(own.doNotDisturb != 0 ? kDoNotDisturbOn : kDoNotDisturbOff);
}

}  // namespace nb
