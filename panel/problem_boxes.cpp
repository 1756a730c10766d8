// SPDX-License-Identifier: MIT
// ProblemBoxes: one box per outage for automatic queries, every time for the user's actions.
#include "panel/problem_boxes.h"

#include <string_view>

namespace tastomat {

void ProblemBoxes::userActionFailed(Platform& platform, const std::string& text,
                                    std::uint64_t eventSerial) {
  told_ = true;
  if (platform.closeRequested()) {
    return;
  }
  if (!lastText_.empty() && lastText_ == text && eventSerial <= quietUpTo_) {
    return;
  }
  show(platform, text);
  lastText_ = text;
  quietUpTo_ = platform.lastQueuedSerial();
}

namespace {

// A text as one log line: its line breaks (carriage returns, which a terminal
// would overprint) become " / ".
std::string logLine(std::string_view prefix, const std::string& text) {
  std::string line(prefix);
  for (const char c : text) {
    line += c == '\r' ? std::string(" / ") : std::string(1, c);
  }
  return line;
}

}  // namespace

// Every box also leaves its line in the log.
void ProblemBoxes::show(Platform& platform, const std::string& text) {
  platform.logWarning(logLine("message box: ", text));
  platform.messageBox(linkTexts::problemTitle, text);
}

void ProblemBoxes::callFailed(Platform& platform, const std::string& text) {
  platform.logWarning(logLine("answer to a call: ", text));
}

void ProblemBoxes::automaticQueryFailed(Platform& platform, const std::string& text) {
  if (!told_) {
    told_ = true;
    if (!platform.closeRequested()) {
      show(platform, text);
    }
  }
}

void ProblemBoxes::boardAnswered() {
  told_ = false;
  lastText_.clear();
}

}  // namespace tastomat
