// SPDX-License-Identifier: MIT
// LinkLog: the link's reports as lines for standard error, and a fan-out to several observers.
#include "board/link_log.h"

#include "board/commands.h"

namespace tastomat {
namespace {

// Control bytes of a reply shown as \r, \n or \xNN, so a line stays one line.
std::string shown(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20 || byte >= 0x7F) {
      out += "\\x";
      out += hex[byte >> 4];
      out += hex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string endpointText(const LinkSettings& settings) {
  return settings.address + ":" + std::to_string(settings.port);
}

std::string_view commandText(std::string_view command) {
  if (command.ends_with(CommandTerminator)) {
    command.remove_suffix(CommandTerminator.size());
  }
  return command;
}

LinkLog::LinkLog(const LinkSettings& settings, LogSink& sink)
    : endpoint_(endpointText(settings)), sink_(&sink) {}

void LinkLog::connected(LinkCause cause) {
  if (cause != LinkCause::None) {
    troubled_ = true;
    sink_->warning("board " + endpoint_ + ": connect failed: " + causeName(cause));
  } else if (troubled_) {
    sink_->warning("board " + endpoint_ + ": connected again");
  } else {
    sink_->trace("board " + endpoint_ + ": connected");
  }
}

void LinkLog::sent(std::string_view command) {
  sink_->trace("board " + endpoint_ + ": sent '" + std::string(commandText(command)) + "'");
}

void LinkLog::replied(std::string_view command, std::string_view reply) {
  sink_->trace("board " + endpoint_ + ": reply to '" + std::string(commandText(command)) + "': '" +
               shown(reply) + "'");
  troubled_ = false;
}

void LinkLog::lost(LinkCause cause, std::string_view command) {
  const std::string inFlight = command.empty()
                                   ? std::string(" between commands")
                                   : " during '" + std::string(commandText(command)) + "'";
  if (cause == LinkCause::Renewed) {
    // Not a failure: the board answered, only without its line end.
    sink_->trace("board " + endpoint_ + ": connection renewed" + inFlight + ": " +
                 causeName(cause));
    return;
  }
  troubled_ = true;
  lostSinceRelease_ = true;
  sink_->warning("board " + endpoint_ + ": link lost" + inFlight + ": " + causeName(cause));
}

void LinkLog::redo() {
  sink_->warning("board " + endpoint_ + ": the interrupted action is done again");
}

void LinkLog::released(bool done, LinkCause cause) {
  if (done && !lostSinceRelease_) {
    sink_->trace("board " + endpoint_ + ": key outputs switched off");
  } else if (done) {
    lostSinceRelease_ = false;
    sink_->warning("board " + endpoint_ + ": key outputs switched off: no key is held any more");
  } else {
    lostSinceRelease_ = true;
    troubled_ = true;
    sink_->warning("board " + endpoint_ + ": a key may still be held; switching it off failed: " +
                   causeName(cause) + "; trying again");
  }
}

void LinkObservers::connected(LinkCause cause) {
  for (LinkObserver* o : observers_) {
    o->connected(cause);
  }
}
void LinkObservers::sent(std::string_view command) {
  for (LinkObserver* o : observers_) {
    o->sent(command);
  }
}
void LinkObservers::replied(std::string_view command, std::string_view reply) {
  for (LinkObserver* o : observers_) {
    o->replied(command, reply);
  }
}
void LinkObservers::lost(LinkCause cause, std::string_view command) {
  for (LinkObserver* o : observers_) {
    o->lost(cause, command);
  }
}
void LinkObservers::redo() {
  for (LinkObserver* o : observers_) {
    o->redo();
  }
}
void LinkObservers::releaseTry() {
  for (LinkObserver* o : observers_) {
    o->releaseTry();
  }
}
void LinkObservers::released(bool done, LinkCause cause) {
  for (LinkObserver* o : observers_) {
    o->released(done, cause);
  }
}

}  // namespace tastomat
