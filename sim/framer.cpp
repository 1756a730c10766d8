// SPDX-License-Identifier: MIT
// Splits the byte stream from a client into commands.
#include "sim/framer.h"

#include <algorithm>

namespace tastomat::sim {
namespace {

constexpr std::string_view boardTerminator{" \\r\\n", 5};

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::vector<Frame> CommandFramer::feed(std::string_view bytes) {
  std::vector<Frame> out;
  for (char c : bytes) {
    push(c, out);
  }
  return out;
}

void CommandFramer::clear() {
  line_.clear();
  tail_.clear();
  lineLength_ = 0;
}

void CommandFramer::push(char c, std::vector<Frame>& out) {
  ++lineLength_;
  // Only the first maxBytes_ bytes are kept, but lineLength_ counts every byte, so the dropped
  // count can still be worked out.
  if (line_.size() < maxBytes_) {
    line_ += c;
  }
  tail_ += c;
  if (tail_.size() > boardTerminator.size()) {
    tail_.erase(0, 1);
  }

  std::size_t terminatorLength = 0;
  Terminator kind = Terminator::Board;
  // The board terminator is checked first, and CR LF before a bare LF, so a CR in front of the LF
  // never stays in the text.
  if (endsWith(tail_, boardTerminator)) {
    terminatorLength = boardTerminator.size();
  } else if (endsWith(tail_, "\r\n")) {
    terminatorLength = 2;
    kind = Terminator::CrLf;
  } else if (c == '\n') {
    terminatorLength = 1;
    kind = Terminator::Lf;
  } else {
    return;
  }

  // Example with a cap of 4 and input "abcdef\n": lineLength_ is 7 and textLength is 6. The frame
  // gets text "abcd", droppedBytes 2 and length 7.
  const std::size_t textLength = lineLength_ - terminatorLength;
  Frame frame;
  frame.terminator = kind;
  frame.text = line_.substr(0, std::min(textLength, line_.size()));
  frame.droppedBytes = textLength - frame.text.size();
  frame.length = lineLength_;
  out.push_back(std::move(frame));
  // The tail is cleared too, so the next command's terminator can never be matched with bytes of
  // this one.
  clear();
}

}  // namespace tastomat::sim
