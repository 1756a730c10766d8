// SPDX-License-Identifier: MIT
// The inputs for a script: lines a person reads, or JSON (nlohmann/json) a program reads.
#include "ctl/companion_output.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "panel/input_display.h"

namespace tastomat {
namespace {

// Indices below this are the two analog inputs and the rest are digital, matching the order of the
// shown texts; both functions below split on it.
constexpr std::size_t analogInputs = 2;

// "2,50" as 2.5; none for no reading (or anything that is not a number).
std::optional<double> voltsOf(std::string text) {
  // The panel shows volts with a decimal comma, but from_chars only accepts a point, so "2,50"
  // becomes "2.50" before parsing.
  std::replace(text.begin(), text.end(), ',', '.');
  double volts = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, error] = std::from_chars(text.data(), end, volts);
  // A partial parse counts as no reading: any text left after the number leaves ptr short of end.
  // An empty text is rejected as well.
  if (text.empty() || error != std::errc{} || ptr != end) {
    return std::nullopt;
  }
  return volts;
}

}  // namespace

std::string inputsLines(const std::array<std::string, 4>& shown) {
  std::string lines;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const bool analog = i < analogInputs;
    // Numbering restarts for each kind: index 2 becomes "Digitaleingang 1" and index 3 becomes
    // "Digitaleingang 2".
    const std::size_t number = (analog ? i : i - analogInputs) + 1;
    lines += (analog ? "Analogeingang " : "Digitaleingang ") + std::to_string(number) + ": " +
             shown[i] + (analog ? " V" : "") + "\n";
  }
  return lines;
}

std::string inputsJson(const std::array<std::string, 4>& shown) {
  nlohmann::json analog = nlohmann::json::array();
  nlohmann::json digital = nlohmann::json::array();
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i < analogInputs) {
      const std::optional<double> volts = voltsOf(shown[i]);
      // An analog value becomes a JSON number, or null where its text does not parse as one.
      analog.push_back(volts ? nlohmann::json(*volts) : nlohmann::json(nullptr));
    } else {
      // A digital state stays a string, and only the noDigitalReading placeholder becomes null.
      digital.push_back(shown[i] == noDigitalReading ? nlohmann::json(nullptr)
                                                     : nlohmann::json(shown[i]));
    }
  }
  const nlohmann::json inputs{{"analog", analog}, {"digital", digital}};
  // dump() without indent writes the object on one line, and the newline ends it for line-reading
  // scripts.
  return inputs.dump() + "\n";
}

}  // namespace tastomat
