// SPDX-License-Identifier: MIT
// The call pipe's messages: length-prefixed UTF-8 fields, the first naming the kind.
#include "platform/win32/call_message.h"

#include <charconv>
#include <cstdint>

namespace tastomat::callMessage {
namespace {

constexpr std::size_t lengthBytes = 4;

// Writes the length low byte first: 300 becomes the bytes 0x2C, 0x01, 0x00, 0x00.
void putLength(std::string& out, std::size_t length) {
  const auto value = static_cast<std::uint32_t>(length);
  for (std::size_t i = 0; i < lengthBytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xFFU);
  }
}

// Reads the first four bytes; callers check that at least lengthBytes remain. Each byte goes
// through unsigned char so a byte of 0x80 or more is not sign-extended into the higher bits.
std::uint32_t lengthAt(std::string_view bytes) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < lengthBytes; ++i) {
    value |= std::uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  }
  return value;
}

// Accepts only text that is wholly one int: "12x", empty text or a value beyond int's range give
// none, while "-3" gives -3.
std::optional<int> decimal(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc{} || ptr != end) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

std::string encode(const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& field : fields) {
    putLength(out, field.size());
    out += field;
  }
  return out;
}

// Refusing empty input means a decoded message always has at least one field, though a field
// itself may be empty.
std::optional<std::vector<std::string>> decode(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > largestMessage) {
    return std::nullopt;
  }
  std::vector<std::string> fields;
  while (!bytes.empty()) {
    if (bytes.size() < lengthBytes) {
      return std::nullopt;
    }
    const std::uint32_t length = lengthAt(bytes);
    bytes.remove_prefix(lengthBytes);
    // A length running past the remaining bytes makes the whole message malformed rather than
    // yielding a cut field.
    if (length > bytes.size()) {
      return std::nullopt;
    }
    fields.emplace_back(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return fields;
}

std::string encodeCall(const std::string& method, const std::vector<std::string>& args) {
  std::vector<std::string> fields{std::string(callKind), method};
  fields.insert(fields.end(), args.begin(), args.end());
  return encode(fields);
}

std::string encodeStarted() {
  return encode({std::string(startedKind)});
}

std::string encodeAnswer(const CallAnswer& answer) {
  std::vector<std::string> fields{std::string(answerKind), std::to_string(answer.code),
                                  answer.message};
  fields.insert(fields.end(), answer.inputs.begin(), answer.inputs.end());
  return encode(fields);
}

Decoded read(std::string_view bytes) {
  Decoded decoded;
  const std::optional<std::vector<std::string>> fields = decode(bytes);
  if (!fields) {
    return decoded;
  }
  // front() needs no check: decode never returns an empty list.
  const std::string& kind = fields->front();
  // Each kind checks its field count: a call needs a method, "started" carries nothing else, an
  // answer needs code and message; anything else stays Malformed.
  if (kind == callKind && fields->size() >= 2) {
    decoded.kind = Decoded::Kind::Call;
    decoded.call.method = (*fields)[1];
    decoded.call.args.assign(fields->begin() + 2, fields->end());
  } else if (kind == startedKind && fields->size() == 1) {
    decoded.kind = Decoded::Kind::Started;
  } else if (kind == answerKind && fields->size() >= 3) {
    const std::optional<int> code = decimal((*fields)[1]);
    // An answer whose code field is not a decimal int stays Malformed.
    if (code) {
      decoded.kind = Decoded::Kind::Answer;
      decoded.answer.code = *code;
      decoded.answer.message = (*fields)[2];
      decoded.answer.inputs.assign(fields->begin() + 3, fields->end());
    }
  }
  return decoded;
}

}  // namespace tastomat::callMessage
