// SPDX-License-Identifier: MIT
// The call pipe's messages: what goes in comes out, and nothing but a whole message is read.
#include "platform/win32/call_message.h"

#include <gtest/gtest.h>

namespace tastomat::callMessage {
namespace {

using Kind = Decoded::Kind;

// Each field is a four-byte little-endian length followed by its bytes: "call" has length 4 (04 00
// 00 00), and 300 is 0x012C, which is written low byte first as 2c 01 00 00.
TEST(CallMessage, FieldsAreLittleEndianLengthsThenUtf8Bytes) {
  // The length 22 (4 + 4 + 4 + 10) is given explicitly because the literal contains NUL bytes,
  // which would end a plain C string early.
  EXPECT_EQ(encode({"call", "ReadInputs"}), std::string("\x04\0\0\0call\x0a\0\0\0ReadInputs", 22));
  EXPECT_EQ(encode({std::string(300, 'x')}).substr(0, 4), std::string("\x2c\x01\0\0", 4));
}

TEST(CallMessage, EachKindReadsBackAsSent) {
  const Decoded call = read(encodeCall("GroupOn", {"all", "1250"}));
  ASSERT_EQ(call.kind, Kind::Call);
  EXPECT_EQ(call.call.method, "GroupOn");
  EXPECT_EQ(call.call.args, (std::vector<std::string>{"all", "1250"}));

  // A call with no arguments reads back with an empty argument list.
  EXPECT_EQ(read(encodeCall("ReadInputs", {})).call.args, std::vector<std::string>{});
  EXPECT_EQ(read(encodeStarted()).kind, Kind::Started);

  // Umlauts, an empty message, a line start (CR) and no reading all survive.
  const CallAnswer sent{
      3, "Die Aktion wurde abgebrochen.\rGeräte: 05", {"2,50", "--.--", "OFFEN", "---"}};
  const Decoded answer = read(encodeAnswer(sent));
  ASSERT_EQ(answer.kind, Kind::Answer);
  EXPECT_EQ(answer.answer.code, 3);
  EXPECT_EQ(answer.answer.message, sent.message);
  EXPECT_EQ(answer.answer.inputs, sent.inputs);

  // An answer with code 0, an empty message and no inputs is still read as an Answer.
  const Decoded noInputs = read(encodeAnswer({0, "", {}}));
  ASSERT_EQ(noInputs.kind, Kind::Answer);
  EXPECT_EQ(noInputs.answer.message, "");
  EXPECT_TRUE(noInputs.answer.inputs.empty());
}

TEST(CallMessage, AnythingButAWholeKnownMessageIsMalformed) {
  const std::string whole = encodeCall("SwitchOn", {"6", "1250"});
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Each case departs from a valid message in a single way. The "too long" case has one field of
  // largestMessage bytes, and its 12 bytes of lengths and kind take the whole message past
  // largestMessage.
  const std::vector<Case> cases{
      {"nothing", ""},
      {"cut inside a length", whole.substr(0, 2)},
      {"cut inside a field", whole.substr(0, whole.size() - 1)},
      {"a byte after the last field", whole + "x"},
      {"a length beyond the end", std::string("\xff\xff\xff\xff", 4) + "call"},
      {"an unknown kind", encode({"hangup"})},
      {"a call without a method", encode({"call"})},
      {"started with a field", encode({"started", "x"})},
      {"an answer without a message", encode({"answer", "0"})},
      {"an answer whose code is no number", encode({"answer", "null", ""})},
      {"an answer whose code is not all digits", encode({"answer", "0x1", ""})},
      {"too long", encode({"call", std::string(largestMessage, 'x')})},
  };
  // Streaming c.what into the expectation names the failing case in gtest's output.
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.bytes).kind, Kind::Malformed) << c.what;
  }
  // decode gives no value when a field's length (5 here) runs past the 3 bytes that actually
  // follow it.
  EXPECT_FALSE(decode(std::string("\x05\0\0\0abc", 7)).has_value());
}

}  // namespace
}  // namespace tastomat::callMessage
