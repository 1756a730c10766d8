// SPDX-License-Identifier: MIT
// The input displays: the analog text, the digital state rule, and their controls.
#include "panel/input_display.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace tastomat {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// White space as strtod skips it in the C locale.
bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Which way a number past the range of double went, as strtod tells it: the
// decimal magnitude of its first significant digit is positive for an overflow.
bool overflows(std::string_view number) {
  const std::size_t e = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, e);
  long exponent = 0;
  if (e < number.size()) {
    std::string_view digits = number.substr(e + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || negative) {
      digits.remove_prefix(1);
    }
    // Past a million the exponent decides alone (a reply holds far fewer digits).
    constexpr long huge = 1'000'000;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), exponent);
    if (error != std::errc{} || exponent > huge) {
      exponent = huge;
    }
    exponent = negative ? -exponent : exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_not_of("0.");
  if (first == std::string_view::npos) {
    return false;
  }
  const long magnitude =
      first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
  return magnitude + exponent > 0;
}

// The longest prefix that strtod reads as a decimal number in the C locale:
// [blanks][sign]digits[.digits][(e|E)[sign]digits]. from_chars reads the
// number itself; the blanks, a '+' and the rule that a digit or a point comes
// first (so no "inf", "nan" or second sign) are the few steps it leaves to us.
double parseDecimalPrefix(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isCSpace(text[at])) {
    ++at;
  }
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  if (at == text.size() || !(isDigit(text[at]) || text[at] == '.')) {
    return 0.0;
  }
  double value = 0.0;
  const char* first = text.data() + at;
  const auto [last, error] =
      std::from_chars(first, text.data() + text.size(), value, std::chars_format::general);
  if (error == std::errc::result_out_of_range) {
    value = overflows({first, static_cast<std::size_t>(last - first)}) ? HUGE_VAL : 0.0;
  } else if (error != std::errc{}) {
    value = 0.0;
  }
  return negative ? -value : value;
}

// "%.10f" in the C locale: fixed point, ten decimals, no grouping.
std::string fixedTenDecimals(double value) {
  char text[400];  // the largest double has 309 integer digits
  const auto [last, error] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 10);
  if (error != std::errc{}) {
    return {};
  }
  return {text, last};
}

// An input with a reading shows it in its colour; one without, in the default.
void paint(Controls& controls, int controlId, bool read, Rgb colour) {
  if (read) {
    controls.setTextColour(controlId, colour);
  } else {
    controls.resetTextColour(controlId);
  }
}

}  // namespace

std::string analogText(std::string_view replyText, double adcFactor, int roundingScale,
                       int shownChars) {
  // Line ends are dropped wherever they stand: "51\r\n2" is 512.
  std::string number;
  number.reserve(replyText.size());
  std::copy_if(replyText.begin(), replyText.end(), std::back_inserter(number),
               [](char c) { return c != '\r' && c != '\n'; });
  double value = parseDecimalPrefix(number) * adcFactor;
  // A scale of 0 would divide 0 by 0: it means no rounding at all.
  if (roundingScale != 0) {
    const double scale = roundingScale;
    value *= scale;
    value = value > 0 ? std::floor(value + 0.5) : std::ceil(value - 0.5);
    value /= scale;
  }
  if (value == 0.0) {
    value = 0.0;  // a negative zero shows without its sign
  }
  std::string text = fixedTenDecimals(value);
  text.resize(
      std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::max(shownChars, 0))));
  std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::string digitalStateFor(std::string_view replyText, const std::string& currentState,
                            const std::string& openText, const std::string& closedText) {
  const char first = replyText.empty() ? '\0' : replyText.front();
  if (first == '1') {
    return openText;
  }
  if (first >= '2' && first <= '9') {
    return currentState;
  }
  return closedText;
}

void takeReadings(const InputReadings& readings, InputDisplay& display,
                  const PanelSettings& settings) {
  static_assert(std::tuple_size_v<decltype(readings.analog)> ==
                std::tuple_size_v<decltype(readings.digital)>);
  for (std::size_t row = 0; row < readings.analog.size(); ++row) {
    const Reading& analog = readings.analog[row];
    const Reading& digital = readings.digital[row];
    display.analogValue[row] =
        analog ? analogText(*analog, settings.adcFactor[row], settings.roundingScale[row],
                            settings.shownChars[row])
               : noAnalogReading;
    display.digitalState[row] =
        digital ? digitalStateFor(*digital, display.digitalState[row], display.openText[row],
                                  display.closedText[row])
                : noDigitalReading;
  }
}

void showReadings(const InputReadings& readings, InputDisplay& display,
                  const PanelSettings& settings, Controls& controls) {
  // The new texts first (the rules have no side effects), then the controls
  // in the order a query has always written them: analog, then digital.
  takeReadings(readings, display, settings);
  for (std::size_t row = 0; row < analogValueIds.size(); ++row) {
    // Rows 3 and 4 are never read, yet every query paints them like a reading.
    const bool unread = row < readings.analog.size() && !readings.analog[row];
    paint(controls, analogValueIds[row], !unread, settings.colourOther);
  }
  for (std::size_t row = 0; row < analogValueIds.size(); ++row) {
    controls.setText(analogValueIds[row], display.analogValue[row]);
  }

  for (std::size_t row = 0; row < readings.digital.size(); ++row) {
    const bool closed = display.digitalState[row] == display.closedText[row];
    paint(controls, digitalStateIds[row], readings.digital[row].has_value(),
          closed ? settings.colourClosed : settings.colourOther);
    controls.setText(digitalStateIds[row], display.digitalState[row]);
  }
}

}  // namespace tastomat
