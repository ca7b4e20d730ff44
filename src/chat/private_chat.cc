/*
 * Moves a caller from the channel into a one-to-one chat and back, and shows the bytes the
 * partner's node writes to its stream ring. A partner_ of 0 means no chat is on, and PartnerTyped
 * is to be asked before ShowPartnerKey takes a byte. Either side can end the chat: EndPrivateChat
 * writes the end byte to both rings, and reading that byte from the partner's ring calls it in
 * turn.
 */
#include "chat/private_chat.h"

#include "chat/backlog.h"
#include "chat/chat_context.h"
#include "chat/chat_requests.h"
#include "present/display_file.h"
#include "shared/shared_files.h"
#include "shared/stream_format.h"

namespace nb {
namespace {

constexpr std::uint16_t kChatWith = 163;
constexpr std::uint16_t kChatHowToQuit = 175;
constexpr std::uint16_t kChatEnded = 176;
// Filler bytes readers ignore: the own ring then holds something new.
constexpr int kStartFillers = 3;

}  // namespace

void PrivateChat::StartPrivateChat(int partner, const std::string& name) {
  context_.input->ClearInput(false);
  context_.display.ShowDisplayFile("PRECHAT");
  context_.Post(MsgAway);
  requests_.Clear(partner);
  context_.SendPrompt(kChatWith, name);
  context_.SendPrompt(kChatHowToQuit, name);
  partner_ = partner;
  partner_name_ = name;
  context_.own().chatPartner = static_cast<std::uint8_t>(partner);
  context_.SetState(SessionState::PrivateChat);
  StreamFile& streams = context_.shared.streams();
  // Skips what the partner's ring held before this chat, so old keystrokes are not shown.
  streams.StreamCatchUp(partner);
  for (int i = 0; i < kStartFillers; ++i) {
    streams.StreamPut(context_.own_node(), 0);
  }
}

void PrivateChat::EndPrivateChat() {
  StreamFile& streams = context_.shared.streams();
  streams.StreamPut(partner_, kStreamChatEnded);
  streams.StreamPut(context_.own_node(), kStreamChatEnded);
  requests_.Clear(partner_);
  context_.SendPrompt(kChatEnded, partner_name_);
  context_.display.ShowDisplayFile("POSTCHAT");
  // Cleared only now, since the ring, the request and the notice above still need the partner.
  partner_name_.clear();
  partner_ = 0;
  context_.own().chatPartner = 0;
  context_.SetState(SessionState::InChannel);
  context_.Post(MsgBack);
  backlog_.ShowOnEntering();
  // Back in the channel, the caller needs the input prompt to type on.
  context_.input->ClearInput(true);
  context_.input->RestoreInput();
}

}  // namespace nb

namespace nb {

bool PrivateChat::PartnerTyped() {
  return partner_ != 0 && context_.shared.streams().StreamHasData(partner_);
}

// A byte that fits no branch, such as a filler 0 or "@", is taken from the ring and shows nothing.
void PrivateChat::ShowPartnerKey() {
  const std::uint8_t byte = context_.shared.streams().StreamGet(partner_);
  Terminal& terminal = context_.terminal;
  if (byte == 8) {
    terminal.SendText(kEraseChar);
  } else if (byte == 13) {
    terminal.SendLine("");
  } else if (byte == kStreamChatEnded) {
    EndPrivateChat();
  } else if (IsPlainChar(byte)) {
    terminal.SendText(std::string(1, static_cast<char>(byte)));
  }
}

}  // namespace nb
