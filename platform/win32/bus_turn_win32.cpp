// SPDX-License-Identifier: MIT
// BusTurn on Windows: the name is a mutex of the session; its holder, while it is the panel, takes
// the call through the session's call pipe (CallPipeService).
#include <windows.h>

#include <algorithm>
#include <optional>

#include "platform/bus_turn.h"
#include "platform/win32/call_message.h"
#include "platform/win32/session_objects.h"

namespace tastomat {
namespace {

using win32::OwnedHandle;

// The longest wait between two looks at the pipe while the name is another's.
constexpr std::int64_t recheckMs = 250;
// A D-Bus call's own default, for a request that names none.
constexpr std::int64_t defaultCallTimeoutMs = 25'000;

std::int64_t msUntil(std::int64_t atNs) {
  return std::max<std::int64_t>(0, (atNs - monotonicNowNs()) / nsPerMs + 1);
}

// The call's arguments as text, in the order of its signature.
std::optional<std::vector<std::string>> argsOf(const TurnRequest& request) {
  std::vector<std::string> args;
  std::size_t number = 0;
  std::size_t string = 0;
  for (const char type : request.signature) {
    if (type == 'u' && number < request.numbers.size()) {
      args.push_back(std::to_string(request.numbers[number++]));
    } else if (type == 's' && string < request.strings.size()) {
      args.push_back(request.strings[string++]);
    } else {
      return std::nullopt;
    }
  }
  if (number != request.numbers.size() || string != request.strings.size()) {
    return std::nullopt;
  }
  return args;
}

// One overlapped transfer, waited for until deadlineNs; cancelled (and its
// end waited for) if it does not come.
enum class Io { Done, Failed, TimedOut };
Io transfer(HANDLE pipe, bool write, char* data, DWORD size, DWORD& bytes,
            std::int64_t deadlineNs) {
  OwnedHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED io{};
  io.hEvent = event.get();
  const BOOL at_once =
      write ? WriteFile(pipe, data, size, nullptr, &io) : ReadFile(pipe, data, size, nullptr, &io);
  if (at_once == 0 && GetLastError() != ERROR_IO_PENDING) {
    return Io::Failed;
  }
  if (WaitForSingleObject(event.get(), static_cast<DWORD>(std::min<std::int64_t>(
                                           msUntil(deadlineNs), INFINITE - 1))) != WAIT_OBJECT_0) {
    CancelIoEx(pipe, &io);
    // It may have completed before the cancel: then it counts. A call sent
    // or a "started" received must never read as one that never was.
    return GetOverlappedResult(pipe, &io, &bytes, TRUE) != 0 ? Io::Done : Io::TimedOut;
  }
  return GetOverlappedResult(pipe, &io, &bytes, FALSE) != 0 ? Io::Done : Io::Failed;
}

// What became of a call over the pipe. NotTaken: the panel went before it
// took the call out of its queue, so nothing was done for it.
struct CallResult {
  bool notTaken = false;
  Turn turn;
};

CallResult callOver(HANDLE pipe, std::string message, const TurnRequest& request) {
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr);
  const std::int64_t timeoutMs =
      request.callTimeoutMs > 0 ? request.callTimeoutMs : defaultCallTimeoutMs;
  const std::int64_t deadlineNs = monotonicNowNs() + timeoutMs * nsPerMs;
  DWORD bytes = 0;
  if (transfer(pipe, true, message.data(), static_cast<DWORD>(message.size()), bytes, deadlineNs) !=
      Io::Done) {
    return {true, {}};
  }
  bool started = false;
  std::string buffer(callMessage::largestMessage, '\0');
  for (;;) {
    const Io io =
        transfer(pipe, false, buffer.data(), static_cast<DWORD>(buffer.size()), bytes, deadlineNs);
    if (io != Io::Done) {
      const DWORD error = GetLastError();
      if (!started) {
        // Before "started" the call was still in the panel's queue: a panel
        // that went meanwhile did nothing for it; one that kept it beyond the
        // turn's wait will not start it any more (it refuses calls that old).
        if (io == Io::TimedOut) {
          return {false, {TurnKind::GaveUp, {}, "the panel did not take the call in time"}};
        }
        return {true, {}};
      }
      return {false,
              {TurnKind::NoAnswer,
               {},
               io == Io::TimedOut ? "no answer in time" : win32::systemErrorText(error)}};
    }
    const callMessage::Decoded decoded = callMessage::read(std::string_view(buffer.data(), bytes));
    switch (decoded.kind) {
      case callMessage::Decoded::Kind::Started:
        started = true;
        continue;
      case callMessage::Decoded::Kind::Answer:
        return {false, {TurnKind::Answered, decoded.answer, {}}};
      default:
        // Whatever answered is not the panel this program knows: it may have acted.
        return {false, {TurnKind::NoAnswer, {}, "unexpected message on the call pipe"}};
    }
  }
}

class PipeBusTurn final : public BusTurn {
 public:
  PipeBusTurn() = default;
  PipeBusTurn(const PipeBusTurn&) = delete;
  PipeBusTurn& operator=(const PipeBusTurn&) = delete;
  ~PipeBusTurn() override { endTurn(); }

  Turn takeTurn(const TurnRequest& request) override {
    endTurn();
    const std::optional<std::vector<std::string>> args = argsOf(request);
    if (!args) {
      return {TurnKind::GaveUp, {}, "the call's arguments do not fit its signature"};
    }
    const std::string message = callMessage::encodeCall(request.method, *args);
    win32::OwnUserOnly security;
    name_.reset(CreateMutexW(security.attributes(), FALSE,
                             win32::sessionMutexName(request.busName).c_str()));
    const std::wstring pipeName = win32::callPipeName(request.busName);
    for (;;) {
      OwnedHandle pipe(CreateFileW(
          pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
      const DWORD openError = pipe.valid() ? ERROR_SUCCESS : GetLastError();
      const DWORD stepMs = static_cast<DWORD>(std::min(recheckMs, msUntil(request.giveUpAtNs)));
      if (pipe.valid()) {
        CallResult result = callOver(pipe.get(), message, request);
        if (!result.notTaken) {
          return result.turn;
        }
        // The panel went before it took the call: the name may be free now.
      }
      if (openError == ERROR_PIPE_BUSY) {
        WaitNamedPipeW(pipeName.c_str(), stepMs);
      } else if (!name_.valid()) {
        // No name to take turns at (another user's object of that name?):
        // the board lock alone decides.
        if (!pipe.valid()) {
          return {TurnKind::NoBus, {}, {}};
        }
        Sleep(stepMs);
      } else {
        const DWORD wait = WaitForSingleObject(name_.get(), stepMs);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
          owned_ = true;
          return {TurnKind::OwnName, {}, {}};
        }
      }
      if (monotonicNowNs() >= request.giveUpAtNs) {
        break;
      }
    }
    endTurn();
    return {TurnKind::GaveUp, {}, "the name stayed with a program that offers no calls"};
  }

  void endTurn() override {
    if (owned_) {
      ReleaseMutex(name_.get());
      owned_ = false;
    }
    name_.reset();
  }

 private:
  OwnedHandle name_;
  bool owned_ = false;
};

}  // namespace

std::unique_ptr<BusTurn> makeBusTurn() {
  return std::make_unique<PipeBusTurn>();
}

}  // namespace tastomat
