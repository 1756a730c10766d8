// SPDX-License-Identifier: MIT
// CallPipeService: the name as a session mutex, calls through an own-user named pipe, one event.
#include "platform/win32/call_pipe_service.h"

#include <algorithm>

#include "platform/win32/call_message.h"

namespace tastomat::win32 {

// One pipe instance: listening for a caller, then carrying its one call. Its
// read stays posted once connected: after the call it sees the caller go.
struct CallPipeService::Instance {
  OwnedHandle pipe;
  bool connected = false;
  bool gone = false;
  OVERLAPPED readIo{};
  bool reading = false;
  std::string readBuffer = std::string(callMessage::largestMessage, '\0');
  bool callTaken = false;
  OVERLAPPED writeIo{};
  bool writing = false;
  std::string outgoing;  // the message being written
  std::deque<std::string> outbox;
};

namespace {

constexpr DWORD pipeBufferBytes = 4096;
// How long started() waits for its word to be in the pipe, and how often it looks.
constexpr ULONGLONG startedWriteMs = 3000;
constexpr DWORD startedPollMs = 5;
// How soon the pump tries again to make a pipe it could not make.
constexpr DWORD listenRetryMs = 1000;
// How long shutdown() gives its refusals to get into the pipes.
constexpr ULONGLONG refusalWriteMs = 1000;

VOID CALLBACK setReadyEvent(PVOID event, BOOLEAN /*timedOut*/) {
  SetEvent(static_cast<HANDLE>(event));
}

bool validCall(const RemoteCall& call, const CallOffer& offer) {
  const auto method = std::find_if(offer.methods.begin(), offer.methods.end(),
                                   [&](const OfferedMethod& m) { return m.name == call.method; });
  if (method == offer.methods.end() || method->args.size() != call.args.size()) {
    return false;
  }
  for (std::size_t i = 0; i < call.args.size(); ++i) {
    const std::string& arg = call.args[i];
    const bool digits =
        !arg.empty() && arg.size() <= 9 &&
        std::all_of(arg.begin(), arg.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (method->args[i].type == "u" && !digits) {
      return false;
    }
  }
  return true;
}

}  // namespace

CallPipeService::CallPipeService(std::function<void(const RemoteCall&)> onCall)
    : onCall_(std::move(onCall)) {}

CallPipeService::~CallPipeService() {
  shutdown();
}

BusClaim CallPipeService::offer(const CallOffer& offer) {
  shutdown();
  offer_ = offer;
  ready_.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OwnUserOnly security;
  name_.reset(CreateMutexW(security.attributes(), FALSE, sessionMutexName(offer.busName).c_str()));
  if (!ready_.valid() || !name_.valid()) {
    ready_.reset();
    name_.reset();
    return BusClaim::NoBus;
  }
  offered_ = true;
  // The pipe opens now when it can: while another panel of this session has
  // it, this one waits for the name, and opens it once the name is its own.
  openListener();
  return ownsName() ? BusClaim::Owned : BusClaim::Waiting;
}

bool CallPipeService::ownsName() {
  if (!owned_ && name_.valid()) {
    const DWORD result = WaitForSingleObject(name_.get(), 0);
    // WAIT_ABANDONED: its holder ended without giving it up; it had the board
    // and the start lets go of every key anyway.
    owned_ = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    if (owned_) {
      ensureListener();
    }
  }
  return owned_;
}

void CallPipeService::ensureListener() {
  const bool listening = std::any_of(instances_.begin(), instances_.end(),
                                     [](const auto& instance) { return !instance->connected; });
  // Once the pipe is ours: as the name's holder, or while an instance is ours.
  if (listening || (!owned_ && instances_.empty()) || openListener()) {
    return;
  }
  // The pipe cannot be made just now (a caller may still hold an instance of
  // the panel that had it before): the pump looks again a little later.
  if (retryTimer_ == nullptr &&
      CreateTimerQueueTimer(&retryTimer_, nullptr, setReadyEvent, ready_.get(), listenRetryMs, 0,
                            WT_EXECUTEONLYONCE) == 0) {
    retryTimer_ = nullptr;
  }
}

void CallPipeService::cancelRetry() {
  if (retryTimer_ != nullptr) {
    DeleteTimerQueueTimer(nullptr, retryTimer_, INVALID_HANDLE_VALUE);  // waits for its callback
    retryTimer_ = nullptr;
  }
}

bool CallPipeService::openListener() {
  if (!offered_) {
    return false;
  }
  // The first instance makes sure the pipe is this program's, not another's
  // that took the name first; local callers only; the user and SYSTEM only.
  const DWORD first = instances_.empty() ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0;
  OwnUserOnly security;
  if (security.attributes() == nullptr) {
    return false;
  }
  auto instance = std::make_unique<Instance>();
  instance->pipe.reset(CreateNamedPipeW(
      callPipeName(offer_.busName).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
      PIPE_UNLIMITED_INSTANCES, pipeBufferBytes, pipeBufferBytes, 0, security.attributes()));
  if (!instance->pipe.valid()) {
    return false;
  }
  instance->readIo.hEvent = ready_.get();
  instance->writeIo.hEvent = ready_.get();
  const bool connecting = connect(*instance);
  wakeIfDone();
  if (connecting) {
    instances_.push_back(std::move(instance));
  }
  return connecting;
}

bool CallPipeService::connect(Instance& instance) {
  if (ConnectNamedPipe(instance.pipe.get(), &instance.readIo) != 0) {
    instance.reading = true;  // completed at once: pump() takes it
  } else {
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING) {
      instance.reading = true;
    } else if (error == ERROR_PIPE_CONNECTED) {
      instance.connected = true;  // a caller came between create and connect
      SetEvent(ready_.get());
    } else {
      return false;
    }
  }
  return true;
}

void CallPipeService::pump() {
  if (!offered_) {
    return;
  }
  // Reset first: whatever completes from now on sets the event again.
  cancelRetry();
  ResetEvent(ready_.get());
  const std::size_t known = instances_.size();
  for (std::size_t i = 0; i < known; ++i) {
    advance(*instances_[i]);
  }
  for (const auto& instance : instances_) {
    if (instance->gone) {
      close(*instance);
    }
  }
  std::erase_if(instances_, [](const auto& instance) { return instance->gone; });
  ensureListener();  // always one instance listening
  wakeIfDone();
}

void CallPipeService::wakeIfDone() {
  // The start of an I/O resets the shared event: a completion that set it
  // just before, on another instance, would wait unseen until the next.
  const bool done = std::any_of(instances_.begin(), instances_.end(), [](const auto& instance) {
    return !instance->gone && ((instance->reading && HasOverlappedIoCompleted(&instance->readIo)) ||
                               (instance->writing && HasOverlappedIoCompleted(&instance->writeIo)));
  });
  if (done && ready_.valid()) {
    SetEvent(ready_.get());
  }
}

void CallPipeService::advance(Instance& instance) {
  if (!instance.connected) {
    DWORD bytes = 0;
    if (GetOverlappedResult(instance.pipe.get(), &instance.readIo, &bytes, FALSE) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_IO_INCOMPLETE) {
        return;
      }
      // ERROR_NO_DATA: the caller came and went again.
      instance.reading = false;
      instance.gone = true;
      return;
    }
    instance.reading = false;
    instance.connected = true;
  }
  advanceRead(instance);
  advanceWrite(instance);
}

void CallPipeService::advanceRead(Instance& instance) {
  while (!instance.gone) {
    if (!instance.reading) {
      instance.readIo.Offset = 0;
      instance.readIo.OffsetHigh = 0;
      if (ReadFile(instance.pipe.get(), instance.readBuffer.data(),
                   static_cast<DWORD>(instance.readBuffer.size()), nullptr,
                   &instance.readIo) == 0 &&
          GetLastError() != ERROR_IO_PENDING) {
        instance.gone = true;  // the caller has gone, or sent more than a message may hold
        return;
      }
      instance.reading = true;
    }
    DWORD bytes = 0;
    if (GetOverlappedResult(instance.pipe.get(), &instance.readIo, &bytes, FALSE) == 0) {
      if (GetLastError() != ERROR_IO_INCOMPLETE) {
        instance.reading = false;
        instance.gone = true;
      }
      return;
    }
    instance.reading = false;
    take(instance, instance.readBuffer.substr(0, bytes));
  }
}

void CallPipeService::advanceWrite(Instance& instance) {
  while (!instance.gone) {
    if (instance.writing) {
      DWORD bytes = 0;
      if (GetOverlappedResult(instance.pipe.get(), &instance.writeIo, &bytes, FALSE) == 0) {
        if (GetLastError() != ERROR_IO_INCOMPLETE) {
          instance.writing = false;
          instance.gone = true;
        }
        return;
      }
      instance.writing = false;
    }
    if (instance.outbox.empty()) {
      return;
    }
    instance.outgoing = std::move(instance.outbox.front());
    instance.outbox.pop_front();
    instance.writeIo.Offset = 0;
    instance.writeIo.OffsetHigh = 0;
    if (WriteFile(instance.pipe.get(), instance.outgoing.data(),
                  static_cast<DWORD>(instance.outgoing.size()), nullptr, &instance.writeIo) == 0 &&
        GetLastError() != ERROR_IO_PENDING) {
      instance.gone = true;
      return;
    }
    instance.writing = true;
  }
}

void CallPipeService::take(Instance& instance, const std::string& bytes) {
  if (instance.callTaken) {
    return;  // one call per connection; anything after it is not looked at
  }
  instance.callTaken = true;
  callMessage::Decoded decoded = callMessage::read(bytes);
  if (decoded.kind != callMessage::Decoded::Kind::Call || !validCall(decoded.call, offer_)) {
    const CallAnswer refusal{static_cast<int>(2), "not a call this program offers", {}};
    instance.outbox.push_back(callMessage::encodeAnswer(refusal));
    return;
  }
  if (askingUser_) {
    instance.outbox.push_back(
        callMessage::encodeAnswer(CallAnswer{offer_.busyCode, offer_.busyMessage, {}}));
    return;
  }
  RemoteCall call = std::move(decoded.call);
  call.id = ++lastCallId_;
  call.arrivedAtNs = monotonicNowNs();
  unanswered_.emplace(call.id, &instance);
  onCall_(call);
}

CallPipeService::Instance* CallPipeService::send(std::uint64_t callId, std::string message) {
  const auto found = unanswered_.find(callId);
  if (found == unanswered_.end()) {
    return nullptr;
  }
  Instance& instance = *found->second;
  instance.outbox.push_back(std::move(message));
  advanceWrite(instance);
  wakeIfDone();
  return &instance;
}

bool CallPipeService::started(std::uint64_t callId) {
  Instance* instance = send(callId, callMessage::encodeStarted());
  if (instance == nullptr) {
    return false;
  }
  // Once in the pipe, the word reaches the caller ahead of anything else,
  // even if this program ends right after. A write of a few bytes into an
  // empty pipe buffer is done at once; a caller that reads nothing for
  // seconds is not waited for.
  const ULONGLONG until = GetTickCount64() + startedWriteMs;
  while ((instance->writing || !instance->outbox.empty()) && !instance->gone &&
         GetTickCount64() < until) {
    Sleep(startedPollMs);
    advanceWrite(*instance);
  }
  SetEvent(ready_.get());  // the pump looks at the rest
  return !instance->writing && instance->outbox.empty() && !instance->gone;
}

void CallPipeService::refuseBusy(std::uint64_t callId) {
  answer(callId, CallAnswer{offer_.busyCode, offer_.busyMessage, {}});
}

void CallPipeService::answer(std::uint64_t callId, const CallAnswer& answer) {
  send(callId, callMessage::encodeAnswer(answer));
  unanswered_.erase(callId);
}

void CallPipeService::close(Instance& instance) {
  for (auto it = unanswered_.begin(); it != unanswered_.end();) {
    it = it->second == &instance ? unanswered_.erase(it) : std::next(it);
  }
  // Nothing may still write into the OVERLAPPEDs once the instance is gone.
  if (instance.reading || instance.writing) {
    CancelIoEx(instance.pipe.get(), nullptr);
    DWORD bytes = 0;
    if (instance.reading) {
      GetOverlappedResult(instance.pipe.get(), &instance.readIo, &bytes, TRUE);
    }
    if (instance.writing) {
      GetOverlappedResult(instance.pipe.get(), &instance.writeIo, &bytes, TRUE);
    }
    instance.reading = false;
    instance.writing = false;
  }
  instance.pipe.reset();
  instance.gone = true;
}

void CallPipeService::shutdown() {
  if (!offered_) {
    return;
  }
  // The refusals go into the pipe before it closes: a message in the pipe
  // stays readable for its caller after the server's handle is closed. A
  // caller that reads nothing is not waited for long.
  const CallAnswer refusal{offer_.refusedCode, offer_.refusedMessage, {}};
  while (!unanswered_.empty()) {
    answer(unanswered_.begin()->first, refusal);
  }
  const auto writing = [this] {
    return std::any_of(instances_.begin(), instances_.end(), [](const auto& instance) {
      return !instance->gone && (instance->writing || !instance->outbox.empty());
    });
  };
  const ULONGLONG until = GetTickCount64() + refusalWriteMs;
  while (writing() && GetTickCount64() < until) {
    Sleep(startedPollMs);
    for (const auto& instance : instances_) {
      advanceWrite(*instance);
    }
  }
  cancelRetry();
  for (const auto& instance : instances_) {
    close(*instance);
  }
  instances_.clear();
  if (owned_) {
    ReleaseMutex(name_.get());
  }
  owned_ = false;
  name_.reset();
  ready_.reset();
  offered_ = false;
}

}  // namespace tastomat::win32
