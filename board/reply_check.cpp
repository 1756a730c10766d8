// SPDX-License-Identifier: MIT
// ReplyCheck: each command's fitting replies, as a table.
#include "board/reply_check.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tastomat {
namespace {

bool allowsAck(std::string_view text) {
  return text == "ACK";
}

bool allowsCount(std::string_view text) {
  constexpr int highestCount = 1023;  // a 10-bit converter
  int count = 0;
  const char* end = text.data() + text.size();
  // from_chars accepts a leading '-' for int, so the front check is what rejects negatives. last
  // == end rejects trailing text such as "12x", and an out-of-range value fails through error.
  // "1024" parses but fails the bound, while a leading zero as in "0512" passes as 512.
  const auto [last, error] = std::from_chars(text.data(), end, count);
  return !text.empty() && text.front() != '-' && error == std::errc{} && last == end &&
         count <= highestCount;
}

bool allowsBit(std::string_view text) {
  return text == "0" || text == "1";
}

struct ReplyRule {
  std::string_view keyword;  // the command's start, as the program sends it
  bool (*allows)(std::string_view text);
  std::string_view fitting;
  bool switches;
};

// Each keyword ends in a space and is matched as a case-sensitive prefix; find_if takes the first
// rule that matches.
constexpr std::array<ReplyRule, 3> rules{{
    {"setport ", allowsAck, "ACK", true},
    {"GETADC ", allowsCount, "a count from 0 to 1023", false},
    {"GETPORT ", allowsBit, "0 or 1", false},
}};

const ReplyRule* ruleOf(std::string_view command) {
  const auto it = std::find_if(rules.begin(), rules.end(), [command](const ReplyRule& rule) {
    return command.starts_with(rule.keyword);
  });
  return it == rules.end() ? nullptr : &*it;
}

}  // namespace

LinkCause checkReply(std::string_view command, std::string_view reply) {
  const ReplyRule* rule = ruleOf(command);
  if (rule == nullptr) {
    return LinkCause::None;
  }
  // "ACK\r\n" and "ACK\n" both become "ACK". A "\r" without a following "\n" stays in the text, so
  // "ACK\r" is unfit.
  const bool hasLineEnd = reply.ends_with('\n');
  if (hasLineEnd) {
    reply.remove_suffix(1);
    if (reply.ends_with('\r')) {
      reply.remove_suffix(1);
    }
  }
  // The refusal is checked before the line end is required, so a cut-off "NAK" still counts as
  // CommandRefused, not UnfitReply.
  if (reply == "NAK" || reply.starts_with("NAK ")) {
    return LinkCause::CommandRefused;
  }
  return hasLineEnd && rule->allows(reply) ? LinkCause::None : LinkCause::UnfitReply;
}

std::string_view fittingReplyText(std::string_view command) {
  const ReplyRule* rule = ruleOf(command);
  return rule == nullptr ? std::string_view{} : rule->fitting;
}

bool switchesOutput(std::string_view command) {
  const ReplyRule* rule = ruleOf(command);
  return rule != nullptr && rule->switches;
}

}  // namespace tastomat
