// SPDX-License-Identifier: MIT
// The turn at the board on Windows: the name's mutex, the call through the pipe to a running panel
// and each way that call can end, and the board lock as a named mutex.
#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <thread>

#include "board/board_lock.h"
#include "platform/bus_turn.h"
#include "platform/win32/call_message.h"
#include "platform/win32/call_pipe_service.h"
#include "platform/win32/session_objects.h"
#include "platform/win32/system_text.h"

namespace tastomat {
namespace {

using namespace std::chrono_literals;
using win32::CallPipeService;
using win32::OwnedHandle;

// Generous: the tests run on a busy machine under Wine.
constexpr auto longWait = 20s;

// A name of the test's own, so that runs in parallel never meet.
std::string uniqueBusName() {
  static int count = 0;
  return "example.tastomat.test-" + std::to_string(GetCurrentProcessId()) + "-" +
         std::to_string(++count);
}

CallOffer offerFor(const std::string& busName) {
  CallOffer offer;
  offer.busName = busName;
  offer.methods = {{"SwitchOn", {{"device", "u"}, {"pressMs", "u"}}},
                   {"GroupOn", {{"remotes", "s"}, {"pressMs", "u"}}},
                   {"ReadInputs", {}}};
  offer.refusedCode = 1;
  offer.refusedMessage = "Das Bedienfeld wurde beendet.";
  offer.busyCode = 6;
  offer.busyMessage = "Das Bedienfeld zeigt eine Meldung.";
  return offer;
}

TurnRequest switchOn(const std::string& busName, int giveUpMs = 20'000) {
  TurnRequest request;
  request.busName = busName;
  request.method = "SwitchOn";
  request.signature = "uu";
  request.numbers = {6, 1250};
  request.callTimeoutMs = 20'000;
  request.giveUpAtNs = monotonicNowNs() + giveUpMs * nsPerMs;
  return request;
}

// The panel's side: the service pumped on this thread, as the event loop would.
struct Panel {
  std::vector<RemoteCall> calls;
  CallPipeService service{[this](const RemoteCall& call) { calls.push_back(call); }};

  // Pumps until a call has come (true) or the wait is over.
  bool pumpUntilCall(std::size_t count = 1) {
    const auto until = std::chrono::steady_clock::now() + longWait;
    while (calls.size() < count && std::chrono::steady_clock::now() < until) {
      WaitForSingleObject(service.readyEvent(), 50);
      service.pump();
    }
    return calls.size() >= count;
  }
  // Pumps while the caller's turn is still open.
  template <typename T>
  T pumpUntilReady(std::future<T>& result) {
    while (result.wait_for(20ms) != std::future_status::ready) {
      service.pump();
    }
    return result.get();
  }
};

std::future<Turn> turnInBackground(const TurnRequest& request) {
  return std::async(std::launch::async, [request] {
    const std::unique_ptr<BusTurn> turn = makeBusTurn();
    Turn result = turn->takeTurn(request);
    turn->endTurn();
    return result;
  });
}

// Something another program holds, played by a thread of its own: a mutex
// belongs to its thread, and the thread that owns one may take it again.
class HeldElsewhere {
 public:
  HeldElsewhere(std::function<void()> take, std::function<void()> letGo)
      : thread_([this, take = std::move(take), letGo = std::move(letGo)] {
          take();
          taken_.set_value();
          letGo_.get_future().wait();
          letGo();
        }) {
    taken_.get_future().wait();
  }
  HeldElsewhere(const HeldElsewhere&) = delete;
  HeldElsewhere& operator=(const HeldElsewhere&) = delete;
  ~HeldElsewhere() { letGo(); }
  void letGo() {
    if (thread_.joinable()) {
      letGo_.set_value();
      thread_.join();
    }
  }

 private:
  std::promise<void> taken_;
  std::promise<void> letGo_;
  std::thread thread_;
};

TEST(CallPipe, TheRunningPanelCarriesTheCallOutAndItsAnswerComesBack) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  std::future<Turn> turn = turnInBackground(switchOn(busName));
  ASSERT_TRUE(panel.pumpUntilCall());
  const RemoteCall& call = panel.calls.front();
  EXPECT_EQ(call.method, "SwitchOn");
  EXPECT_EQ(call.args, (std::vector<std::string>{"6", "1250"}));
  EXPECT_NE(call.id, 0U);
  EXPECT_TRUE(panel.service.started(call.id));
  panel.service.answer(call.id, {0, "Eingänge gelesen", {"2,50", "4,99", "OFFEN", "GESCHLOSSEN"}});
  const Turn result = panel.pumpUntilReady(turn);
  ASSERT_EQ(result.kind, TurnKind::Answered) << result.detail;
  EXPECT_EQ(result.answer.code, 0);
  EXPECT_EQ(result.answer.message, "Eingänge gelesen");
  EXPECT_EQ(result.answer.inputs,
            (std::vector<std::string>{"2,50", "4,99", "OFFEN", "GESCHLOSSEN"}));
  // A second answer to the same call, or one to a call never made, goes nowhere.
  panel.service.answer(call.id, {3, "", {}});
  panel.service.answer(999, {3, "", {}});
}

TEST(CallPipe, CallsFromSeveralCommandsAreTakenEachWithItsOwnAnswer) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  std::vector<std::future<Turn>> turns;
  turns.reserve(3);
  for (int i = 0; i < 3; ++i) {
    turns.push_back(turnInBackground(switchOn(busName)));
  }
  ASSERT_TRUE(panel.pumpUntilCall(3));
  // Answered in reverse order; each command gets the answer to its own call.
  for (auto call = panel.calls.rbegin(); call != panel.calls.rend(); ++call) {
    panel.service.answer(call->id, {0, "call " + std::to_string(call->id), {}});
  }
  std::set<std::string> messages;
  for (auto& turn : turns) {
    const Turn result = panel.pumpUntilReady(turn);
    ASSERT_EQ(result.kind, TurnKind::Answered);
    messages.insert(result.answer.message);
  }
  EXPECT_EQ(messages.size(), 3U);
}

// While a message box waits for the user, a call is not kept waiting behind
// it: one already taken and one that comes get the busy answer at once, and
// neither was started.
TEST(CallPipe, CallsWhileTheUserIsAskedGetTheBusyAnswerAtOnce) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  std::future<Turn> queued = turnInBackground(switchOn(busName));
  ASSERT_TRUE(panel.pumpUntilCall());
  panel.service.setAskingUser(true);
  panel.service.refuseBusy(panel.calls.front().id);
  std::future<Turn> during = turnInBackground(switchOn(busName));
  for (std::future<Turn>* turn : {&queued, &during}) {
    const Turn result = panel.pumpUntilReady(*turn);
    ASSERT_EQ(result.kind, TurnKind::Answered) << result.detail;
    EXPECT_EQ(result.answer.code, 6);
    EXPECT_EQ(result.answer.message, "Das Bedienfeld zeigt eine Meldung.");
  }
  EXPECT_EQ(panel.calls.size(), 1U);  // the second never reached the queue
  panel.service.setAskingUser(false);
  std::future<Turn> after = turnInBackground(switchOn(busName));
  ASSERT_TRUE(panel.pumpUntilCall(2));
  panel.service.answer(panel.calls.back().id, {0, "", {}});
  EXPECT_EQ(panel.pumpUntilReady(after).answer.code, 0);
}

TEST(CallPipe, CallsStillOpenWhenThePanelShutsDownGetItsRefusal) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  std::future<Turn> turn = turnInBackground(switchOn(busName));
  ASSERT_TRUE(panel.pumpUntilCall());
  EXPECT_TRUE(panel.service.started(panel.calls.front().id));
  panel.service.shutdown();
  const Turn result = turn.get();
  ASSERT_EQ(result.kind, TurnKind::Answered) << result.detail;
  EXPECT_EQ(result.answer.code, 1);
  EXPECT_EQ(result.answer.message, "Das Bedienfeld wurde beendet.");
}

TEST(CallPipe, ACallCanBeAnsweredAtOnceAsItComes) {
  // As a panel does while a message box waits for its user: "busy", no start.
  const std::string busName = uniqueBusName();
  CallPipeService* service = nullptr;
  CallPipeService busy([&](const RemoteCall& call) {
    service->answer(call.id, {1, "Das Bedienfeld wartet auf eine Eingabe.", {}});
  });
  service = &busy;
  ASSERT_EQ(busy.offer(offerFor(busName)), BusClaim::Owned);
  std::future<Turn> turn = turnInBackground(switchOn(busName));
  while (turn.wait_for(20ms) != std::future_status::ready) {
    WaitForSingleObject(busy.readyEvent(), 50);
    busy.pump();
  }
  const Turn result = turn.get();
  ASSERT_EQ(result.kind, TurnKind::Answered) << result.detail;
  EXPECT_EQ(result.answer.message, "Das Bedienfeld wartet auf eine Eingabe.");
}

// A caller played by a bare pipe client: it sends its call and reads nothing.
OwnedHandle callerThatSent(const std::string& busName) {
  OwnedHandle caller(CreateFileW(win32::callPipeName(busName).c_str(), GENERIC_READ | GENERIC_WRITE,
                                 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(caller.valid());
  DWORD mode = PIPE_READMODE_MESSAGE;
  SetNamedPipeHandleState(caller.get(), &mode, nullptr, nullptr);
  const std::string call = callMessage::encodeCall("ReadInputs", {});
  DWORD bytes = 0;
  EXPECT_NE(WriteFile(caller.get(), call.data(), static_cast<DWORD>(call.size()), &bytes, nullptr),
            0);
  return caller;
}

TEST(CallPipe, ACallWhoseCallerWentCannotStart) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  {
    const OwnedHandle caller = callerThatSent(busName);
    ASSERT_TRUE(panel.pumpUntilCall());
  }  // the caller ends (Ctrl+C while it waited)
  EXPECT_FALSE(panel.service.started(panel.calls.front().id));
}

// The panel's loop pumps only when the ready event is set. Each new write,
// read or connect resets that event: one that stays pending (here an answer
// larger than the pipe's buffer, to a caller that reads nothing) must not
// hide that another call has come meanwhile.
TEST(CallPipe, ACallThatCameWhileAnotherIsAnsweredStillWakesThePanel) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  const OwnedHandle first = callerThatSent(busName);
  ASSERT_TRUE(panel.pumpUntilCall());
  ASSERT_TRUE(panel.service.started(panel.calls.front().id));
  panel.service.pump();
  const OwnedHandle second = callerThatSent(busName);
  ASSERT_EQ(WaitForSingleObject(panel.service.readyEvent(), 20'000), WAIT_OBJECT_0);
  panel.service.answer(panel.calls.front().id, {0, std::string(3 * 4096, 'x'), {}});
  for (int pumps = 0; pumps < 3 && panel.calls.size() < 2; ++pumps) {
    ASSERT_EQ(WaitForSingleObject(panel.service.readyEvent(), 20'000), WAIT_OBJECT_0)
        << "the second call waits unseen";
    panel.service.pump();
  }
  EXPECT_EQ(panel.calls.size(), 2U);
}

TEST(CallPipe, ACallThePanelDoesNotOfferIsRefusedAsAUsageError) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  for (const auto& [method, numbers, signature] :
       std::vector<std::tuple<std::string, std::vector<std::uint32_t>, std::string>>{
           {"Reboot", {}, ""}, {"SwitchOn", {6}, "u"}}) {
    TurnRequest request = switchOn(busName);
    request.method = method;
    request.numbers = numbers;
    request.signature = signature;
    std::future<Turn> turn = turnInBackground(request);
    const Turn result = panel.pumpUntilReady(turn);
    ASSERT_EQ(result.kind, TurnKind::Answered) << method;
    EXPECT_EQ(result.answer.code, 2) << method;
  }
  EXPECT_TRUE(panel.calls.empty());
}

// A panel that ends in the middle, played by a bare pipe server: it reads
// the call, perhaps says "started", and goes without an answer.
std::future<void> panelThatGoes(const std::string& busName, bool startsFirst) {
  OwnedHandle pipe(CreateNamedPipeW(
      win32::callPipeName(busName).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  EXPECT_TRUE(pipe.valid());
  return std::async(std::launch::async, [pipe = std::move(pipe), startsFirst]() mutable {
    ConnectNamedPipe(pipe.get(), nullptr);
    std::string buffer(4096, '\0');
    DWORD bytes = 0;
    ReadFile(pipe.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &bytes, nullptr);
    if (startsFirst) {
      const std::string started = callMessage::encodeStarted();
      WriteFile(pipe.get(), started.data(), static_cast<DWORD>(started.size()), &bytes, nullptr);
      FlushFileBuffers(pipe.get());
    }
    DisconnectNamedPipe(pipe.get());
  });
}

TEST(CallPipe, APanelThatGoesAfterStartingTheCallLeavesItUnanswered) {
  const std::string busName = uniqueBusName();
  std::future<void> panel = panelThatGoes(busName, true);
  const std::unique_ptr<BusTurn> turn = makeBusTurn();
  const Turn result = turn->takeTurn(switchOn(busName));
  panel.get();
  EXPECT_EQ(result.kind, TurnKind::NoAnswer);
}

TEST(CallPipe, APanelThatGoesBeforeStartingTheCallLeavesTheNameToTheCommand) {
  const std::string busName = uniqueBusName();
  std::future<void> panel = panelThatGoes(busName, false);
  const std::unique_ptr<BusTurn> turn = makeBusTurn();
  const Turn result = turn->takeTurn(switchOn(busName));
  panel.get();
  EXPECT_EQ(result.kind, TurnKind::OwnName) << result.detail;
  turn->endTurn();
}

TEST(CallPipe, CommandsWithoutAPanelTakeTurnsAtTheName) {
  const std::string busName = uniqueBusName();
  const std::unique_ptr<BusTurn> first = makeBusTurn();
  ASSERT_EQ(first->takeTurn(switchOn(busName)).kind, TurnKind::OwnName);
  std::future<Turn> second = turnInBackground(switchOn(busName));
  EXPECT_EQ(second.wait_for(500ms), std::future_status::timeout);
  first->endTurn();
  EXPECT_EQ(second.get().kind, TurnKind::OwnName);
  // Within the give-up time only: a name that stays another's ends the wait.
  ASSERT_EQ(first->takeTurn(switchOn(busName)).kind, TurnKind::OwnName);
  EXPECT_EQ(turnInBackground(switchOn(busName, 300)).get().kind, TurnKind::GaveUp);
  first->endTurn();
}

TEST(CallPipe, APanelStartedDuringACommandWaitsForTheNameAndThenTakesCalls) {
  const std::string busName = uniqueBusName();
  const std::unique_ptr<BusTurn> command = makeBusTurn();
  HeldElsewhere commandRuns(
      [&] { ASSERT_EQ(command->takeTurn(switchOn(busName)).kind, TurnKind::OwnName); },
      [&] { command->endTurn(); });
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Waiting);
  EXPECT_FALSE(panel.service.ownsName());
  // A second command meanwhile hands its call to the panel, which takes it
  // into its queue (it runs it once the board is its turn).
  std::future<Turn> queued = turnInBackground(switchOn(busName));
  ASSERT_TRUE(panel.pumpUntilCall());
  commandRuns.letGo();
  EXPECT_TRUE(panel.service.ownsName());
  panel.service.answer(panel.calls.front().id, {0, "", {}});
  EXPECT_EQ(panel.pumpUntilReady(queued).kind, TurnKind::Answered);
}

TEST(CallPipe, ASecondPanelWaitsForTheFirstAndOpensThePipeWhenTheNameIsItsOwn) {
  const std::string busName = uniqueBusName();
  std::unique_ptr<Panel> first;
  HeldElsewhere firstRuns(
      [&] {
        first = std::make_unique<Panel>();
        ASSERT_EQ(first->service.offer(offerFor(busName)), BusClaim::Owned);
      },
      [&] { first.reset(); });
  Panel second;
  ASSERT_EQ(second.service.offer(offerFor(busName)), BusClaim::Waiting);
  EXPECT_FALSE(second.service.ownsName());
  firstRuns.letGo();
  EXPECT_TRUE(second.service.ownsName());
  std::future<Turn> turn = turnInBackground(switchOn(busName));
  ASSERT_TRUE(second.pumpUntilCall());
  second.service.answer(second.calls.front().id, {0, "", {}});
  EXPECT_EQ(second.pumpUntilReady(turn).kind, TurnKind::Answered);
}

TEST(CallPipe, ThePipeIsMadeOnceItIsFreeAgain) {
  // An instance of the pipe that is not this panel's (the panel before it,
  // still held by a caller of its own) keeps the name's first instance taken.
  // (Wine 8 lets a second first instance be made, so there this shows only
  // that the call gets through; on Windows the pump's retry makes the pipe.)
  const std::string busName = uniqueBusName();
  OwnedHandle stray(CreateNamedPipeW(
      win32::callPipeName(busName).c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr));
  ASSERT_TRUE(stray.valid());
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  stray.reset();
  // The pump makes the pipe a little later; the call then gets through.
  std::future<Turn> turn = turnInBackground(switchOn(busName));
  ASSERT_TRUE(panel.pumpUntilCall());
  panel.service.answer(panel.calls.front().id, {0, "", {}});
  EXPECT_EQ(panel.pumpUntilReady(turn).kind, TurnKind::Answered);
}

TEST(CallPipe, OnlyTheUserAndSystemMayOpenThePipe) {
  const std::string busName = uniqueBusName();
  Panel panel;
  ASSERT_EQ(panel.service.offer(offerFor(busName)), BusClaim::Owned);
  OwnedHandle pipe(CreateFileW(win32::callPipeName(busName).c_str(), READ_CONTROL, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(pipe.valid());
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetSecurityInfo(pipe.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &dacl, nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  std::vector<std::string> sids;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_NE(GetAce(dacl, i, &ace), 0);
    ASSERT_EQ(static_cast<ACE_HEADER*>(ace)->AceType, ACCESS_ALLOWED_ACE_TYPE);
    LPWSTR text = nullptr;
    ConvertSidToStringSidW(&static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart, &text);
    sids.push_back(narrow(text));
    LocalFree(text);
  }
  LocalFree(descriptor);
  ASSERT_EQ(sids.size(), 2U);
  EXPECT_EQ(sids[0].rfind("S-1-5-21-", 0), 0U) << sids[0];  // the user's own
  EXPECT_EQ(sids[1], "S-1-5-18");                           // SYSTEM
}

TEST(BoardLockWin32, OneHolderAtATimeInAProcessAndAcrossThreads) {
  BoardLock first("127.0.0.1", 50999);
  BoardLock second("127.0.0.1", 50999);
  EXPECT_EQ(first.path(), "Local\\example.tastomat.DemoTastomat.Board-127.0.0.1-50999");
  ASSERT_EQ(first.tryTake(), BoardLock::Try::Held);
  EXPECT_EQ(first.tryTake(), BoardLock::Try::Held);
  EXPECT_EQ(second.tryTake(), BoardLock::Try::Busy);  // same thread: still excluded
  EXPECT_EQ(
      std::async(std::launch::async, [] { return BoardLock("127.0.0.1", 50999).tryTake(); }).get(),
      BoardLock::Try::Busy);
  first.release();
  EXPECT_EQ(second.tryTake(), BoardLock::Try::Held);
  BoardLock otherBoard("127.0.0.1", 50998);
  EXPECT_EQ(otherBoard.tryTake(), BoardLock::Try::Held);
}

// The holder of the next test, in a process of its own (disabled: only that
// test runs it): it takes the lock,
// waits to be told, and ends without letting go (as a killed program would).
TEST(BoardLockWin32, DISABLED_HolderProcess) {
  char event[64] = {};
  if (GetEnvironmentVariableA("TASTOMAT_TEST_HOLDER_EVENT", event, sizeof(event)) == 0) {
    GTEST_SKIP() << "run by AKilledHolderLeavesTheLockToTheNext only";
  }
  BoardLock lock("127.0.0.1", 50997);
  ASSERT_EQ(lock.tryTake(), BoardLock::Try::Held);
  OwnedHandle held(OpenEventA(EVENT_MODIFY_STATE, FALSE, (std::string(event) + "-held").c_str()));
  SetEvent(held.get());
  OwnedHandle go(OpenEventA(SYNCHRONIZE, FALSE, event));
  WaitForSingleObject(go.get(), 60'000);
  ExitProcess(0);
}

TEST(BoardLockWin32, AKilledHolderLeavesTheLockToTheNext) {
  const std::string eventName =
      "Local\\tastomat-test-holder-" + std::to_string(GetCurrentProcessId());
  OwnedHandle go(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
  OwnedHandle held(CreateEventA(nullptr, TRUE, FALSE, (eventName + "-held").c_str()));
  SetEnvironmentVariableA("TASTOMAT_TEST_HOLDER_EVENT", eventName.c_str());
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring commandLine =
      L"\"" + std::wstring(self) +
      L"\" --gtest_also_run_disabled_tests --gtest_filter=BoardLockWin32.DISABLED_HolderProcess";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child{};
  ASSERT_NE(CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                           nullptr, &startup, &child),
            0);
  SetEnvironmentVariableA("TASTOMAT_TEST_HOLDER_EVENT", nullptr);
  OwnedHandle process(child.hProcess);
  OwnedHandle thread(child.hThread);
  ASSERT_EQ(WaitForSingleObject(held.get(), 60'000), WAIT_OBJECT_0);
  BoardLock next("127.0.0.1", 50997);
  ASSERT_EQ(next.tryTake(), BoardLock::Try::Busy);
  SetEvent(go.get());
  ASSERT_EQ(WaitForSingleObject(process.get(), 60'000), WAIT_OBJECT_0);
  // This handle kept the mutex alive: it is abandoned, and free.
  EXPECT_EQ(next.tryTake(), BoardLock::Try::Held);
}

}  // namespace
}  // namespace tastomat
