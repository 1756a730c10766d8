// SPDX-License-Identifier: MIT
// Requests of other programs: the table's rows, the bus offer, arguments to requests and back.
#include "panel/board_request.h"

#include <algorithm>
#include <charconv>

#include "board/output_shadow.h"

namespace tastomat {

namespace {

// Maps to allRemotes in remotesOf, and callOf writes it back for that target.
constexpr std::string_view allRemotesWord = "all";

// These lists are both what boardCallOffer publishes and what requestOf checks the argument count
// against. The first argument is always the target and the second the press duration.
std::vector<CallArg> argsOf(TargetKind target) {
  switch (target) {
    case TargetKind::Device:
      return {{"device", "u"}, {"pressMs", "u"}};
    case TargetKind::Remotes:
      return {{"remotes", "s"}, {"pressMs", "u"}};
    case TargetKind::None:
      break;
  }
  return {};
}

// Only "all" yields allRemotes: the text "0" parses to 0, but it fails the range check of
// 1..requestableRemotes and is refused.
std::optional<int> remotesOf(std::string_view text) {
  if (text == allRemotesWord) {
    return allRemotes;
  }
  const std::optional<int> remote = wholeNumberOf(text);
  if (remote && *remote >= 1 && *remote <= requestableRemotes) {
    return remote;
  }
  return std::nullopt;
}

}  // namespace

// A number is accepted only if from_chars takes in the whole text. "12a", "" and "+5" are refused,
// as is a value too large for int. "-3" parses, so callers must check ranges.
std::optional<int> wholeNumberOf(std::string_view text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end) {
    return std::nullopt;
  }
  return value;
}

// The found iterator is dereferenced unchecked, so every RequestVerb must have a row in
// requestRows, as each of the five does.
const RequestRow& rowOf(RequestVerb verb) {
  return *std::find_if(requestRows.begin(), requestRows.end(),
                       [verb](const RequestRow& row) { return row.verb == verb; });
}

int controlIdOf(const BoardRequest& request) {
  const RequestRow& row = rowOf(request.verb);
  switch (row.target) {
    case TargetKind::Device:
      return deviceButtonId(request.target, row.key);
    case TargetKind::Remotes:
      return request.target == allRemotes ? allRemotesButtonId(row.key)
                                          : groupButtonId(request.target, row.key);
    case TargetKind::None:
      break;
  }
  // The Inputs verb, with no target, falls through to the query button.
  return controlId::queryButton;
}

CallOffer boardCallOffer() {
  CallOffer offer;
  offer.busName = std::string(boardBusName);
  offer.objectPath = std::string(boardObjectPath);
  offer.interfaceName = std::string(boardInterface);
  for (const RequestRow& row : requestRows) {
    offer.methods.push_back({std::string(row.method), argsOf(row.target)});
  }
  offer.refusedCode = static_cast<int>(ExitCode::NotDone);
  offer.refusedMessage = "Das Programm wird beendet. Die Aktion wurde nicht ausgeführt!";
  return offer;
}

// Checks run in this order: method, argument count, number parsing, the press duration within the
// slider's min..max, then the device range. A ReadInputs call keeps target 0 and the initial press
// duration from the settings.
std::optional<BoardRequest> requestOf(const RemoteCall& call, const PanelSettings& settings) {
  const auto row = std::find_if(requestRows.begin(), requestRows.end(),
                                [&call](const RequestRow& r) { return r.method == call.method; });
  if (row == requestRows.end() || call.args.size() != argsOf(row->target).size()) {
    return std::nullopt;
  }
  BoardRequest request;
  request.verb = row->verb;
  request.pressDurationMs = settings.pressDurationInitial;
  if (row->target == TargetKind::None) {
    return request;
  }
  const std::optional<int> target =
      row->target == TargetKind::Device ? wholeNumberOf(call.args[0]) : remotesOf(call.args[0]);
  const std::optional<int> pressMs = wholeNumberOf(call.args[1]);
  if (!target || !pressMs || *pressMs < settings.pressDurationMin ||
      *pressMs > settings.pressDurationMax) {
    return std::nullopt;
  }
  // Remote numbers were already range-checked in remotesOf, so only devices are checked here,
  // against 1..requestableDevices.
  if (row->target == TargetKind::Device && (*target < 1 || *target > requestableDevices)) {
    return std::nullopt;
  }
  request.target = *target;
  request.pressDurationMs = *pressMs;
  return request;
}

// The inverse of requestOf: a ReadInputs call gets no arguments, and an all-remotes target is
// written as the word.
RemoteCall callOf(const BoardRequest& request) {
  const RequestRow& row = rowOf(request.verb);
  RemoteCall call;
  call.method = std::string(row.method);
  switch (row.target) {
    case TargetKind::Device:
      call.args = {std::to_string(request.target), std::to_string(request.pressDurationMs)};
      break;
    case TargetKind::Remotes:
      call.args = {request.target == allRemotes ? std::string(allRemotesWord)
                                                : std::to_string(request.target),
                   std::to_string(request.pressDurationMs)};
      break;
    case TargetKind::None:
      break;
  }
  return call;
}

int actionBoundMs(const BoardRequest& request, const PanelSettings& settings) {
  // One run of a list of steps at its worst: a connect, the release owed
  // before it (every key output, as after a start), every pause, every reply
  // waited for to its time-out. An action runs at most twice (the redo on a
  // new connection, with its own release first); one that a refusal ends
  // runs once, with the release after it.
  const int connect = settings.connectTimeoutMs;
  const int reply = settings.replyTimeoutMs + settings.replyDelayMs;
  constexpr int keyOutputs = OutputShadow::lastChannel - OutputShadow::firstRow + 1;
  const int release = keyOutputs * reply;
  const auto twice = [&](int steps) { return 2 * (connect + release + steps); };
  const int p = request.pressDurationMs;
  // With p = 1250, one press needs 5000 ms of pauses and hold plus eight replies, and everything
  // inside twice() is doubled for a possible redo.
  const int press = twice(4 * p + 8 * reply);  // six half pauses and the hold
  const int query = twice(4 * reply);
  switch (rowOf(request.verb).target) {
    case TargetKind::Device:
      return press + query;
    case TargetKind::Remotes: {
      const int remotes = request.target == allRemotes ? requestableRemotes : 1;
      // Each group press adds half a press duration for the group's pause. For one remote at p =
      // 1250 that is 625 ms per device, on top of the press bound. Every press is counted as
      // possibly redone, and one query is added at the end.
      return remotes * devicesPerRemote * (press + p / 2) + query;
    }
    case TargetKind::None:
      break;
  }
  return query;
}

}  // namespace tastomat
