// SPDX-License-Identifier: MIT
// boardsim's command line and control file: values, faults, and the loopback-only rule.
#include "sim/options.h"
#include "sim/event_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tastomat::sim {
namespace {

using namespace std::string_literals;

TEST(Options, ListensOnLoopbackOnly) {
  for (const char* address : {"127.0.0.1", "127.1.2.3", "127.255.255.254"}) {
    EXPECT_EQ(parseCommandLine({"--listen", address}).error, "") << address;
  }
  for (const char* address :
       {"192.168.1.90", "10.0.0.1", "0.0.0.0", "128.0.0.1", "localhost", "::1", "127.0.0", ""}) {
    EXPECT_NE(parseCommandLine({"--listen", address}).error, "") << address;
  }
}

TEST(Options, ReadsValuesAndFaults) {
  const CommandLine line =
      parseCommandLine({"--adc1", "512", "--port1=1", "--silent", "--close-after", "2", "--split",
                        "--oversize", "150", "--backlog-full", "--adc1", "600", "--late-reply", "3",
                        "--late-ms=900", "--restart-after", "5", "--unplugged", "--split=0"});
  ASSERT_EQ(line.error, "");
  EXPECT_EQ(line.options.inputs.adc1, 600);  // the last one wins
  EXPECT_EQ(line.options.inputs.port1, 1);
  EXPECT_TRUE(line.options.faults.silent);
  EXPECT_EQ(line.options.faults.closeAfter, 2);
  EXPECT_EQ(line.options.faults.resetAfter, -1);
  EXPECT_FALSE(line.options.faults.split);  // a flag's "=0" turns it off again
  EXPECT_EQ(line.options.faults.oversize, 150);
  EXPECT_EQ(line.options.faults.lateReply, 3);
  EXPECT_EQ(line.options.faults.lateMs, 900);
  EXPECT_EQ(line.options.faults.restartAfter, 5);
  EXPECT_TRUE(line.options.faults.unplugged);
  EXPECT_TRUE(line.options.faults.noAccept);  // a full backlog is never accepted either
  EXPECT_FALSE(line.options.strictSegments);  // a stream for nc unless asked
  EXPECT_TRUE(parseCommandLine({"--strict-segments"}).options.strictSegments);
}

TEST(Options, RefusesByTextOrPlace) {
  const CommandLine line = parseCommandLine({"--refuse", " SETPORT 4.0 ", "--refuse-at", "3"});
  ASSERT_EQ(line.error, "");
  const Faults& faults = line.options.faults;
  EXPECT_TRUE(refuses(faults, "setport 4.0", 1));
  EXPECT_TRUE(refuses(faults, "GETADC 1", 3));
  EXPECT_FALSE(refuses(faults, "setport 4.1", 1));
  EXPECT_FALSE(refuses(faults, "setport 4.0x", 2));
  EXPECT_FALSE(refuses(Faults{}, "setport 4.0", 1));  // nothing refused unless asked
}

TEST(Options, RefusesBadCommandLines) {
  const std::vector<std::vector<std::string>> cases = {
      {"--adc1"},         {"--adc1", "x"},     {"--port1", "2"},     {"--bogus"},
      {"adc1"},           {"--port", "70000"}, {"--adc1", "5x"},     {"--max-seconds", "0"},
      {"--silent=2"},     {"--silent", "1"},  // a flag's value only after "="
      {"--restart"},                          // one-shot requests belong to the control file
      {"--late-next"},    {"--late-ms", "-1"}, {"--adc1", "5", "x"},  // nothing after the options
      {"--po", "5"},       // an abbreviation that fits several options
      {"--adc1", "1024"},  // the board's converter gives 10 bits
  };
  for (const auto& args : cases) {
    EXPECT_NE(parseCommandLine(args).error, "") << args[0];
  }
  EXPECT_TRUE(parseCommandLine({"--help"}).helpWanted);
  EXPECT_TRUE(parseCommandLine({"-h"}).helpWanted);
  // getopt keeps state between calls; each parse starts afresh.
  EXPECT_EQ(parseCommandLine({"--adc1", "7"}).options.inputs.adc1, 7);
  EXPECT_EQ(parseCommandLine({"--adc2", "8"}).options.inputs.adc1, 0);
}

TEST(Options, UsageListsEveryOptionAndControlKey) {
  const std::string usage = usageText();
  for (const char* name :
       {"--listen ADDR", "--late-reply N", "--late-ms N", "--restart-after N", "--unplugged",
        "--delay-ms N", "--backlog-full", "--strict-segments", "  restart ", "  late-next ",
        "--refuse TEXT", "--refuse-at N", "  refuse-next "}) {
    EXPECT_NE(usage.find(name), std::string::npos) << name;
  }
  EXPECT_EQ(usage.find("--restart "), std::string::npos);
}

TEST(Options, ControlTextTakesOnlyLiveSettings) {
  SimOptions options;
  ControlMemory seen;
  const ControlResult result =
      applyControlText(options,
                       "adc1=900\n# comment\n\n port2 = 1 \r\nsilent=1\nport=5\nbogus\nadc2=abc\n"
                       "delay-ms=30",
                       seen);
  EXPECT_EQ(result.applied,
            (std::vector<std::string>{"adc1=900", "port2=1", "silent=1", "delay-ms=30"}));
  EXPECT_EQ(result.errors.size(), 3u);
  EXPECT_EQ(options.inputs.adc1, 900);
  EXPECT_EQ(options.inputs.port2, 1);
  EXPECT_TRUE(options.faults.silent);
  EXPECT_EQ(options.faults.delayMs, 30);
  EXPECT_EQ(options.port, 0);
  EXPECT_TRUE(result.actions.empty());
}

// The control file is re-read whole on every change: a one-shot request acts
// once per new "key=1" line, however often the file is read.
TEST(Options, ControlActionsFireOncePerNewLine) {
  using A = ControlAction;
  struct Read {
    std::string text;
    std::vector<ControlAction> fired;
  };
  const std::vector<Read> reads = {
      {"restart=1\n", {A::Restart}},
      {"restart=1\nadc1=5\n", {}},  // another key changed: no second restart
      {"restart=1\nadc1=5\nrestart=1\nlate-next=1\n", {A::Restart, A::LateNext}},
      {"restart=1\nadc1=5\nrestart=1\nlate-next=1\n", {}},  // the same file again
      {"restart=0\nlate-next=0\n", {}},                     // 0 asks for nothing
      {"late-next=1\n", {A::LateNext}},                     // a fresh file counts anew
      {"late-next=2\nrestart=yes\n", {}},                   // refused, see below
  };
  SimOptions options;
  ControlMemory seen;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const ControlResult result = applyControlText(options, reads[i].text, seen);
    EXPECT_EQ(result.actions, reads[i].fired) << "read " << i;
  }
  EXPECT_EQ(applyControlText(options, "late-next=2\nrestart=yes\n", seen).errors.size(), 2u);
}

// A value changed elsewhere since (the window's slider) stays until the file
// itself changes that key; another key's change does not set it back.
TEST(Options, ControlTextTakesOnlyValuesThatChanged) {
  SimOptions options;
  ControlMemory memory;
  EXPECT_EQ(applyControlText(options, "adc1=5\nadc2=6\n", memory).applied,
            (std::vector<std::string>{"adc1=5", "adc2=6"}));
  options.inputs.adc1 = 900;
  EXPECT_EQ(applyControlText(options, "adc1=5\nadc2=6\nport1=1\n", memory).applied,
            (std::vector<std::string>{"port1=1"}));
  EXPECT_EQ(options.inputs.adc1, 900);
  // Appended lines: the last one of a key counts.
  EXPECT_EQ(applyControlText(options, "adc1=5\nadc2=6\nport1=1\nadc1=7\nadc1=5\n", memory).applied,
            (std::vector<std::string>{}));
  EXPECT_EQ(applyControlText(options, "adc2=6\nport1=1\nadc1=8\n", memory).applied,
            (std::vector<std::string>{"adc1=8"}));
  EXPECT_EQ(options.inputs.adc1, 8);
  // A key that left the file and comes back with its old value is new again.
  applyControlText(options, "port1=1\n", memory);
  options.inputs.adc2 = 1;
  EXPECT_EQ(applyControlText(options, "port1=1\nadc2=6\n", memory).applied,
            (std::vector<std::string>{"adc2=6"}));
  EXPECT_EQ(options.inputs.adc2, 6);
}

TEST(Options, ControlTextSetsTheNewFaultSwitches) {
  SimOptions options;
  ControlMemory seen;
  const ControlResult result =
      applyControlText(options, "late-reply=2\nlate-ms=1500\nrestart-after=4\nunplugged=1\n", seen);
  EXPECT_TRUE(result.errors.empty());
  EXPECT_EQ(options.faults.lateReply, 2);
  EXPECT_EQ(options.faults.lateMs, 1500);
  EXPECT_EQ(options.faults.restartAfter, 4);
  EXPECT_TRUE(options.faults.unplugged);
  applyControlText(options, "unplugged=0\n", seen);
  EXPECT_FALSE(options.faults.unplugged);
}

TEST(EventLog, EscapesSoCommandsAndEventsNeverMix) {
  EXPECT_EQ(escapeBytes("setport 7.1"), "setport 7.1");
  EXPECT_EQ(escapeBytes("#connect"), "\\x23connect");
  EXPECT_EQ(escapeBytes("a#b"), "a#b");
  EXPECT_EQ(escapeBytes("\0\x7f\xff\\\r\n"s), "\\x00\\x7F\\xFF\\x5C\\x0D\\x0A");
  EXPECT_EQ(commandLogText({"GETADC 1", Terminator::CrLf, 0}), "GETADC 1\\x0D\\x0A");
  EXPECT_EQ(commandLogText({"AB", Terminator::Board, 7}), "AB\\...(+7 bytes)");
  EXPECT_EQ(commandLogText({"setport 4", Terminator::None, 0}), "setport 4\\...(unterminated)");
}

}  // namespace
}  // namespace tastomat::sim
