// SPDX-License-Identifier: MIT
// boardsim's settings: command line, control file, and the fault switches.
#pragma once

#include "sim/protocol.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tastomat::sim {

// Misbehaviour on purpose. Counts are per connection and 1-based; -1 is off.
struct Faults {
  bool silent = false;       // never answer (commands are still carried out and logged)
  int silentAfter = -1;      // answer this many commands, then none
  int closeAfter = -1;       // close on the N-th command, unanswered; 0 = right after accept
  int resetAfter = -1;       // like closeAfter, but with a TCP reset
  bool split = false;        // every reply one byte per send
  int splitGapMs = 2;        // pause between the bytes of a split reply
  int pieceGapMs = 0;        // > 0: every reply's first byte, then its rest this much later
  int oversize = 0;          // > 0: every reply padded (or cut) to exactly this many bytes
  bool junk = false;         // binary junk instead of the reply (zero bytes, bytes > 127)
  int seed = 1;              // junk generator seed, restarted per connection
  int delayMs = 0;           // each reply leaves this long after its command arrived
  int lateReply = -1;        // the reply to the N-th command leaves lateMs after it arrived
  int lateMs = 4000;         // how late a late reply is
  int restartAfter = -1;     // reset on the N-th command, unanswered; once per run
  bool unplugged = false;    // not listening: connects are refused
  bool noAccept = false;     // listen, never accept: connects succeed, nothing answers
  bool backlogFull = false;  // fill the listen queue so that further connects hang
  std::string refuse;        // commands with this text (any case) are refused: NAK COMMAND
  int refuseAt = -1;         // the N-th command of each connection is refused
};

// Whether the board refuses this command (its text without the terminator,
// the count-th of its connection): it answers "NAK COMMAND" and carries out
// nothing.
bool refuses(const Faults& faults, std::string_view commandText, int count);

struct SimOptions {
  std::string listenAddress = "127.0.0.1";
  int port = 0;  // 0 = any free port
  std::string portFile;
  std::string logFile;
  std::string controlFile;
  bool verbose = false;
  bool window = false;  // show the board in a window (a build with Qt)
  // Each received chunk parsed once, as the board's firmware does with a TCP
  // segment: its first command runs, the rest is dropped. Off: a byte stream,
  // for a person typing into nc.
  bool strictSegments = false;
  int maxSeconds = 600;
  bool exitWithParent = false;  // for tests: a crashed test leaves no boardsim behind
  BoardInputs inputs;
  Faults faults;
};

struct CommandLine {
  SimOptions options;
  std::string error;  // empty when the command line is usable
  bool helpWanted = false;
};

CommandLine parseCommandLine(const std::vector<std::string>& args);
std::string usageText();

// True for a dotted IPv4 address in 127.0.0.0/8: the only place boardsim listens.
bool isLoopbackAddress(const std::string& address);

// One-shot requests of the control file ("restart=1", "late-next=1"): things
// to do once, not values to keep.
enum class ControlAction { Restart, LateNext, RefuseNext };

// What the control file said when it was last read. The file is re-read whole
// on every change, so only what differs from this is new: a value that changed,
// or an action line beyond the count of such lines.
struct ControlMemory {
  std::map<std::string, std::string, std::less<>> values;
  std::map<std::string, int, std::less<>> actionLines;
};

struct ControlResult {
  std::vector<std::string> applied;    // "key=value" for each value taken
  std::vector<std::string> errors;     // one text per line refused
  std::vector<ControlAction> actions;  // new one-shot requests, in file order
};

// Applies the text of a control file: "key=value" lines (the long option names
// without "--", flags as 0 or 1), blank lines and "#" comments ignored. Only
// the values that may change while running are taken, and of those only the
// ones whose last line differs from `memory`: so a value set elsewhere since
// (in the window) stays until the file changes it. An action fires once for
// each "key=1" line more than `memory` counted ("echo restart=1 >>" restarts
// each time it is run). `memory` is updated. A fresh memory applies everything.
ControlResult applyControlText(SimOptions& options, std::string_view text, ControlMemory& memory);

}  // namespace tastomat::sim
