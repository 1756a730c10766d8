// SPDX-License-Identifier: MIT
// The command language, the replies, the remote-control model and the reply faults.
#include "sim/protocol.h"
#include "sim/device_model.h"
#include "sim/reply_shaper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tastomat::sim {
namespace {

// Checks the simulated board's protocol layer without a network. parseCommand turns a text line
// into a Command of kind, index and level. carryOut applies that Command to BoardInputs and a
// DeviceModel and yields the reply bytes. DeviceModel turns the levels of outputs 1 to 8 into
// remote-control key presses and socket states. ReplyShaper is tested on its own: given Faults, it
// replaces or resizes a reply, drawing its junk bytes from a seed. Most cases build a fresh
// DeviceModel, but the firmware reply test shares one across its cases so it can check the levels
// afterwards.
TEST(ParseCommand, KnownCommandsInAnyCase) {
  struct Case {
    const char* text;
    Command want;
  };
  // Keywords match in any letter case, and blanks or tabs around the line are ignored, as the last
  // case shows; a GETADC or GETPORT Command carries level 0.
  const Case cases[] = {
      {"setport 7.1", {CommandKind::SetPort, 7, 1}}, {"SETPORT 1.0", {CommandKind::SetPort, 1, 0}},
      {"SetPort 8.1", {CommandKind::SetPort, 8, 1}}, {"GETADC 1", {CommandKind::GetAdc, 1, 0}},
      {"getadc 2", {CommandKind::GetAdc, 2, 0}},     {"GETPORT 1", {CommandKind::GetPort, 1, 0}},
      {"gEtPoRt 2", {CommandKind::GetPort, 2, 0}},   {"  GETADC\t2  ", {CommandKind::GetAdc, 2, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommand(c.text), c.want) << c.text;
  }
}

// An unknown first word is a command the board does not know; a known keyword
// with a wrong argument is a bad argument.
TEST(ParseCommand, TellsAnUnknownKeywordFromABadArgument) {
  constexpr CommandKind unknown = CommandKind::UnknownCommand;
  constexpr CommandKind bad = CommandKind::BadArgument;
  struct Case {
    const char* text;
    CommandKind want;
  };
  // The line between the two kinds falls at the first blank. If the text before it is not one of
  // the three keywords, even when it is empty or all blanks, the kind is UnknownCommand. Otherwise
  // any fault after it gives BadArgument: an output outside 1 to 8, an input other than 1 or 2, a
  // level other than 0 or 1, a sign, a comma, a number too large, or an extra word.
  const Case cases[] = {
      {"", unknown},
      {"   ", unknown},
      {"hello", unknown},
      {"ACK", unknown},
      {"GETADCS 1", unknown},
      {"GETADC1", unknown},  // no blank: the keyword is "GETADC1"
      {"setport7.1", unknown},
      {"set port 7.1", unknown},
      {".1", unknown},  // the second piece of a split "setport 4.1"
      {"setport", bad},
      {"setport 9.1", bad},
      {"setport 0.1", bad},
      {"setport 7.2", bad},
      {"setport 7", bad},
      {"setport 7.", bad},
      {"setport .1", bad},
      {"setport 7.1 x", bad},
      {"setport -1.1", bad},
      {"setport +7.1", bad},
      {"setport 7.-1", bad},
      {"setport 7,1", bad},
      {"setport 99999999999.1", bad},
      {"setport 7.1.1", bad},
      {"GETADC 3", bad},
      {"GETADC 0", bad},
      {"GETADC", bad},
      {"GETADC x", bad},
      {"GETADC 1.0", bad},
      {"GETADC 1 2", bad},
      {"getport 3", bad},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parseCommand(c.text).kind, c.want) << c.text;
  }
}

TEST(CarryOut, RepliesAsTheBoardsFirmware) {
  // The four values are what GETADC 1, GETADC 2, GETPORT 1 and GETPORT 2 answer below: 0, 1023, 1
  // and 0.
  const BoardInputs inputs{0, 1023, 1, 0};
  struct Case {
    const char* command;
    const char* reply;
  };
  // Every reply ends in CR LF; a bad argument gets NAK ARGUMENT and an unknown keyword, the empty
  // line included, gets NAK COMMAND.
  const Case cases[] = {
      {"setport 1.1", "ACK\r\n"},
      {"SETPORT 2.0", "ACK\r\n"},
      {"sEtPoRt 8.1", "ACK\r\n"},
      {"GETADC 1", "0\r\n"},
      {"getadc 2", "1023\r\n"},
      {"GETPORT 1", "1\r\n"},
      {"GetPort 2", "0\r\n"},
      {"setport 9.1", "NAK ARGUMENT\r\n"},
      {"setport 1.2", "NAK ARGUMENT\r\n"},
      {"GETADC 3", "NAK ARGUMENT\r\n"},
      {"getport", "NAK ARGUMENT\r\n"},
      {"nonsense", "NAK COMMAND\r\n"},
      {"", "NAK COMMAND\r\n"},
  };
  // One model serves all cases, so the checks after the loop see the outputs left by the three
  // accepted setport lines: 1 and 8 high, 2 low.
  DeviceModel model;
  for (const Case& c : cases) {
    EXPECT_EQ(carryOut(parseCommand(c.command), inputs, model).reply, c.reply) << c.command;
  }
  EXPECT_TRUE(model.level(1));
  EXPECT_FALSE(model.level(2));
  EXPECT_TRUE(model.level(8));
}

TEST(CarryOut, AnInputWithNothingWiredReadsOne) {
  DeviceModel model;
  for (const char* query : {"GETPORT 1", "GETPORT 2"}) {
    // A default BoardInputs makes both digital inputs read 1, while the test above shows that a 0
    // can be set explicitly.
    EXPECT_EQ(carryOut(parseCommand(query), BoardInputs{}, model).reply, "1\r\n") << query;
  }
}

// Plays "n.v" steps on a fresh model; gives "<step>: Device NN: EIN" per key press begun.
std::vector<std::string> play(const std::vector<std::string>& steps) {
  DeviceModel model;
  std::vector<std::string> presses;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // Each step goes through the real parser; every step given here is valid, so index is an
    // output number and level is 0 or 1.
    const Command command = parseCommand("setport " + steps[i]);
    // setOutput hands back the key presses that this one change began, so each press is tagged
    // with the 1-based number of the step that caused it.
    for (const KeyPressed& key : model.setOutput(command.index, command.level == 1)) {
      presses.push_back(std::to_string(i + 1) + ": " + describe(key));
    }
  }
  return presses;
}

TEST(DeviceModel, KeyPressSequencesPressTheRightKeyOnce) {
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> presses;
  };
  // Outputs 7 and 8 pick the remote, 1 and 2 the EIN and AUS rows, and 3 to 6 the channels. The
  // device number is (remote − 1) × 4 + (channel output − 2): remote 2 with output 4 gives 06, and
  // remote 3 with output 5 gives 11. A press begins at the step where the second of row and
  // channel goes high, whichever comes first.
  const Case cases[] = {
      {"device 06 on",
       {"7.1", "8.0", "1.1", "4.1", "4.0", "1.0", "7.0", "8.0"},
       {"4: Device 06: EIN"}},
      {"device 01 off, remote 1",
       {"7.0", "8.0", "2.1", "3.1", "3.0", "2.0", "7.0", "8.0"},
       {"4: Device 01: AUS"}},
      {"remote 3", {"7.0", "8.1", "2.1", "5.1"}, {"4: Device 11: AUS"}},
      {"remote 4", {"7.1", "8.1", "1.1", "6.1"}, {"4: Device 16: EIN"}},
      {"row without channel", {"7.1", "8.0", "1.1", "1.0", "7.0", "8.0"}, {}},
      {"channel without row", {"4.1", "4.0", "2.0"}, {}},
      {"channel first, then row", {"4.1", "1.1"}, {"2: Device 02: EIN"}},
      {"setting a held key again is no new press",
       {"1.1", "3.1", "3.1", "1.1"},
       {"2: Device 01: EIN"}},
      {"released and pressed again",
       {"1.1", "3.1", "3.0", "3.1"},
       {"2: Device 01: EIN", "4: Device 01: EIN"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play(c.steps), c.presses) << c.name;
  }
}

// The sockets on after each sequence of "output.level" steps.
TEST(DeviceModel, SocketsRememberTheLastPressOfTheirKeys) {
  const std::vector<std::string> device06On = {"7.1", "8.0", "1.1", "4.1",
                                               "4.0", "1.0", "7.0", "8.0"};
  std::vector<std::string> remote2AllOff;  // outputs as a group press of remote 2's AUS keys
  // Each pass is a full press and release of the AUS key on one of channels 3 to 6 of remote 2,
  // that is devices 05 to 08.
  for (const std::string channel : {"3", "4", "5", "6"}) {
    remote2AllOff.insert(remote2AllOff.end(), {"7.1", "8.0", "2.1", channel + ".1", channel + ".0",
                                               "2.0", "7.0", "8.0"});
  }
  // On remote 2 with the EIN row held, channels 3 to 6 go high one after another and turn 05 to 08
  // on. Then remote 3 (7 low, 8 high) presses 09 EIN. The appended group AUS turns 05 to 08 off
  // again, which leaves only 9.
  std::vector<std::string> allOnThenGroupOff = {"7.1", "1.1", "3.1", "4.1", "5.1", "6.1",
                                                "6.0", "5.0", "4.0", "3.0", "1.0", "7.0",
                                                "8.1", "1.1", "3.1", "3.0", "1.0", "8.0"};
  allOnThenGroupOff.insert(allOnThenGroupOff.end(), remote2AllOff.begin(), remote2AllOff.end());
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    std::vector<int> on;
  };
  const std::vector<Case> cases = {
      {"nothing pressed", {}, {}},
      {"device 06 on", device06On, {6}},
      {"device 06 on, then off", {"7.1", "1.1", "4.1", "4.0", "1.0", "2.1", "4.1"}, {}},
      {"a row alone switches nothing", {"7.1", "1.1", "1.0"}, {}},
      {"remote 2 all on, device 09 on, remote 2 all off", allOnThenGroupOff, {9}},
      {"both rows at once: the AUS key goes last", {"1.1", "2.1", "3.1"}, {}},
      {"remote 4", {"7.1", "8.1", "1.1", "6.1"}, {16}},
  };
  for (const Case& c : cases) {
    DeviceModel model;
    for (const std::string& step : c.steps) {
      // Reading the output as one digit and the level as the character after the dot works only
      // for steps of the exact form n.v with n from 1 to 8.
      model.setOutput(step[0] - '0', step[2] == '1');
    }
    std::vector<int> on;
    for (int device = 1; device <= DeviceModel::socketCount; ++device) {
      if (model.socketOn(device)) {
        on.push_back(device);
      }
    }
    EXPECT_EQ(on, c.on) << c.name;
  }
}

TEST(DeviceModel, OutputsSevenAndEightSelectTheRemote) {
  struct Case {
    bool level7, level8;
    int remote;
  };
  // The remote number is 1 + (output 7 high) + 2 × (output 8 high), so 7 low and 8 high gives 3.
  for (const Case& c :
       {Case{false, false, 1}, Case{true, false, 2}, Case{false, true, 3}, Case{true, true, 4}}) {
    DeviceModel model;
    model.setOutput(7, c.level7);
    model.setOutput(8, c.level8);
    EXPECT_EQ(model.remote(), c.remote);
  }
}

TEST(ReplyShaper, JunkHoldsZeroAndHighBytesAndRepeatsPerSeed) {
  Faults faults;
  faults.junk = true;
  // Two shapers with the same seed must give identical junk call for call over fifty calls; each
  // junk reply is 8 to 40 bytes and holds a zero byte and a byte above 127.
  ReplyShaper first(5);
  ReplyShaper again(5);
  for (int i = 0; i < 50; ++i) {
    const std::string junk = first.shape("ACK\r\n", faults);
    EXPECT_EQ(junk, again.shape("ACK\r\n", faults));
    EXPECT_GE(junk.size(), 8u);
    EXPECT_LE(junk.size(), 40u);
    EXPECT_NE(junk.find('\0'), std::string::npos);
    EXPECT_TRUE(std::any_of(junk.begin(), junk.end(),
                            [](char c) { return static_cast<unsigned char>(c) > 127; }));
  }
}

TEST(ReplyShaper, OversizeGivesExactlyThatManyBytes) {
  Faults faults;
  ReplyShaper shaper(1);
  faults.oversize = 150;
  // Oversize pads with 'x' up to the exact length: the 5-byte reply plus 145 bytes makes 150.
  const std::string padded = shaper.shape("512\r\n", faults);
  EXPECT_EQ(padded, "512\r\n" + std::string(145, 'x'));
  faults.oversize = 3;
  // A length below the reply's cuts it: 3 keeps 512 and drops the CR LF.
  EXPECT_EQ(shaper.shape("512\r\n", faults), "512");
  faults.junk = true;
  faults.oversize = 4096;
  // With junk on as well, the size still comes from oversize, here 4096, not from the 8-to-40
  // range.
  EXPECT_EQ(shaper.shape("ACK\r\n", faults).size(), 4096u);
}

}  // namespace
}  // namespace tastomat::sim
