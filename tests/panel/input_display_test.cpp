// SPDX-License-Identifier: MIT
// The input displays: the analog text, the digital state rule, and readings turned into controls.
#include "panel/input_display.h"

#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <locale>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scripted/scripted_platform.h"

namespace tastomat {
namespace {

struct AnalogCase {
  std::string reply;
  std::string shown;
};

// Default settings: 0.0048828 V per count, rounded to 1/1000, four characters.
const std::vector<AnalogCase>& analogCases() {
  static const std::vector<AnalogCase> cases = {
      {"0", "0,00"},
      {"1", "0,00"},
      {"2", "0,01"},
      {"10", "0,04"},  // 0.049: the last decimal is cut, not rounded
      {"205", "1,00"},
      {"511", "2,49"},
      {"512", "2,50"},
      {"1023", "4,99"},
      {"1024", "5,00"},
      {"2048", "10,0"},
      {"20480", "100,"},
      {"512\r\n", "2,50"},
      {"51\r\n2", "2,50"},  // line ends go before the number is read
      {"512\r\n3\r\n", "25,0"},
      {"\r\n\r\n1023", "4,99"},
      {"511,7", "2,49"},  // a comma ends the number
      {"511.7", "2,49"},
      {"ERR", "0,00"},
      {"", "0,00"},
      {"-5", "-0,0"},  // the sign is one of the four characters
      {"-0", "0,00"},  // a negative zero shows without its sign
      {"-1", "-0,0"},  // -0.0048828 rounds away from zero to -0.005
      {" 512", "2,50"},
      {"\t\v\f 512", "2,50"},
      {"+512", "2,50"},
      {"512abc", "2,50"},
      {"5.12e2", "2,50"},
      {"5120E-1", "2,50"},
      {"512e", "2,50"},  // an exponent without digits is not part of the number
      {"512e+", "2,50"},
      {".5e3", "2,44"},
      {"512.", "2,50"},
      {".", "0,00"},
      {"-", "0,00"},
      {"+-512", "0,00"},
      {"0x200", "0,00"},  // no hexadecimal
      {"inf", "0,00"},    // no infinity or NaN words
      {"nan", "0,00"},
      {"INFINITY", "0,00"},
      {std::string("512\0"
                   "99",
                   6),
       "2,50"},  // a NUL byte ends the number, not the text
      {std::string("\0"
                   "512",
                   4),
       "0,00"},
      {"\xa0"
       "512",
       "0,00"},           // a byte above 127 is no white space
      {"1e300", "4882"},  // 309 integer digits: cut, no overflow of any buffer
      {"1e400", "inf"},   // past the range of double, as strtod reads it
      {"-1e400", "-inf"},
      {"1e-400", "0,00"},
      {"1e9223372036854775807", "inf"},   // an exponent as large as a long holds
      {"1e99999999999999999999", "inf"},  // and larger
      {"1e-9223372036854775808", "0,00"},
      {"0.000000000000000000001e-400", "0,00"},
      {std::string(400, '9'), "inf"},
  };
  return cases;
}

TEST(AnalogText, DefaultSettingsTable) {
  for (const auto& c : analogCases()) {
    EXPECT_EQ(analogText(c.reply, 0.0048828, 1000, 4), c.shown) << '"' << c.reply << '"';
  }
}

TEST(AnalogText, OtherSettings) {
  struct Case {
    std::string reply;
    double factor;
    int scale;
    int chars;
    std::string shown;
  };
  const Case cases[] = {
      {"512", 0.0048828, 1000, 12, "2,5000000000"},
      {"512", 0.0048828, 1000, 100, "2,5000000000"},
      {"-512", 0.0048828, 1000, 100, "-2,5000000000"},
      {"512", 0.0048828, 1000, 0, ""},
      {"512", 0.0048828, 1000, -3, ""},
      {"512", 0.0048828, 10, 12, "2,5000000000"},
      {"511", 0.0048828, 100, 12, "2,5000000000"},  // 249.51 rounds up
      {"5", 0.1, 1, 12, "1,0000000000"},            // 0.5 rounds away from zero
      {"-5", 0.1, 1, 20, "-1,0000000000"},
      {"511", 0.0048828, -1000, 12, "2,4950000000"},
      {"511", 0.0048828, 0, 12, "2,4951108000"},  // no scale: no rounding
      {"512", 0.0, 1000, 12, "0,0000000000"},
      {"512", -0.0048828, 1000, 4, "-2,5"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(analogText(c.reply, c.factor, c.scale, c.chars), c.shown)
        << '"' << c.reply << "\" " << c.factor << ' ' << c.scale << ' ' << c.chars;
  }
}

// A C locale whose decimal point is ',' for the test's length: the system's
// German one if installed, else one compiled into a temporary folder from the
// system's locale sources (the `locales` package), else none.
class GermanCLocale {
 public:
  GermanCLocale() : before_(std::setlocale(LC_ALL, nullptr)) {
    // The last is Windows' name for it.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE"}) {
      if (std::setlocale(LC_ALL, name) != nullptr) {
        name_ = name;
        return;
      }
    }
#ifndef _WIN32
    folder_ =
        std::filesystem::temp_directory_path() / ("tastomat-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (folder_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) == 0) {
      ::setenv("LOCPATH", folder_.c_str(), 1);
      if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr) {
        name_ = "de_DE.UTF-8, compiled for the test";
      }
    }
#endif
  }
  ~GermanCLocale() {
    std::setlocale(LC_ALL, before_.c_str());
    if (!folder_.empty()) {
#ifndef _WIN32
      ::unsetenv("LOCPATH");
#endif
      std::error_code ignored;
      std::filesystem::remove_all(folder_, ignored);
    }
  }
  const std::string& name() const {
    return name_;
  }

 private:
  std::string before_;
  std::string name_;
  std::filesystem::path folder_;
};

// A numpunct facet with a decimal comma, for the C++ side of the locale.
struct CommaPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(AnalogText, IgnoresTheProcessLocale) {
  const GermanCLocale german;
  // An unnamed C++ locale leaves the C locale as it is.
  const std::locale previous =
      std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
  if (!german.name().empty()) {
    EXPECT_STREQ(std::localeconv()->decimal_point, ",") << german.name();
    EXPECT_EQ(std::strtod("2,5", nullptr), 2.5) << "strtod follows " << german.name();
  } else {
    std::cout << "no German C locale available: checking under the C++ locale only\n";
  }
  for (const auto& c : analogCases()) {
    EXPECT_EQ(analogText(c.reply, 0.0048828, 1000, 4), c.shown) << '"' << c.reply << '"';
  }
  EXPECT_EQ(analogText("1234567", 1.0, 1000, 100), "1234567,0000000000");  // no grouping
  std::locale::global(previous);
}

TEST(DigitalState, FirstCharacterDecides) {
  const std::string open = "OFFEN";
  const std::string closed = "GESCHLOSSEN";
  struct Case {
    std::string reply;
    std::string current;
    std::string state;
  };
  const Case cases[] = {
      {"1\r\n", "---", open},
      {"10", "---", open},
      {"1", "GESCHLOSSEN", open},
      {"0\r\n", "OFFEN", closed},
      {"", "OFFEN", closed},
      {" 1", "OFFEN", closed},
      {"\r\n1", "OFFEN", closed},
      {"\t1", "OFFEN", closed},
      {"+1", "OFFEN", closed},
      {"-1", "OFFEN", closed},
      {"$", "OFFEN", closed},
      {"%", "OFFEN", closed},
      {"x", "OFFEN", closed},
      {std::string("\0"
                   "1",
                   2),
       "OFFEN", closed},
      {"\xb9", "OFFEN", closed},  // superscript one in Latin-1: no digit
      {"\xff", "OFFEN", closed},
      {"2", "---", "---"},
      {"5", "OFFEN", "OFFEN"},
      {"7", "---", "---"},
      {"9\r\n", "GESCHLOSSEN", "GESCHLOSSEN"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(digitalStateFor(c.reply, c.current, open, closed), c.state)
        << '"' << c.reply << "\" from " << c.current;
  }
}

// The display calls of one query, in order: the four analog colours, the four
// analog texts, then colour and text of digital rows 1 and 2. "default" stands
// for the reset to the default colour.
std::vector<std::string> displayCalls(const std::string& colour36, const std::string& a1,
                                      const std::string& colour37, const std::string& a2,
                                      const std::string& colour28, const std::string& d1,
                                      const std::string& colour29, const std::string& d2) {
  const auto colour = [](int id, const std::string& c) {
    if (c == "default") {
      return "resetTextColour " + std::to_string(id);
    }
    return "setTextColour " + std::to_string(id) + (c == "red" ? " 255,0,0" : " 0,0,255");
  };
  return {colour(36, colour36),      colour(37, colour37),      colour(38, "blue"),
          colour(39, "blue"),        "setText 36 '" + a1 + "'", "setText 37 '" + a2 + "'",
          "setText 38 '--.--'",      "setText 39 '--.--'",      colour(28, colour28),
          "setText 28 '" + d1 + "'", colour(29, colour29),      "setText 29 '" + d2 + "'"};
}

InputReadings answered(Reading a1, Reading a2, Reading d1, Reading d2) {
  InputReadings r;
  r.analog = {std::move(a1), std::move(a2)};
  r.digital = {std::move(d1), std::move(d2)};
  r.reached = r.analog[0] && r.analog[1] && r.digital[0] && r.digital[1];
  return r;
}

struct DisplayRig {
  InputDisplay display;
  PanelSettings settings;
  test::ScriptedPlatform controls;

  std::vector<std::string> show(const InputReadings& readings) {
    controls.calls.clear();
    showReadings(readings, display, settings, controls);
    return controls.calls;
  }
};

TEST(ShowReadings, RepliesFollowTheRulesAndStatesCarryOver) {
  DisplayRig rig;
  // A shorter second reply shows only its own digits.
  EXPECT_EQ(rig.show(answered("1023", "5", "1\r\n", "0\r\n")),
            displayCalls("blue", "4,99", "blue", "0,02", "blue", "OFFEN", "red", "GESCHLOSSEN"));
  // Digits 2 to 9 keep what the row showed, now in blue; ERR shows 0,00.
  EXPECT_EQ(rig.show(answered("512\r\n", "ERR", "7", "5")),
            displayCalls("blue", "2,50", "blue", "0,00", "blue", "OFFEN", "red", "GESCHLOSSEN"));
  EXPECT_EQ(rig.display.digitalState[0], "OFFEN");
  EXPECT_EQ(rig.display.analogValue[2], "--.--");
  EXPECT_EQ(rig.display.digitalState[2], "---");
  // A 7 on the very first reading leaves "---", now in blue.
  DisplayRig fresh;
  EXPECT_EQ(fresh.show(answered("0", "0", "7", "2\r\n")),
            displayCalls("blue", "0,00", "blue", "0,00", "blue", "---", "blue", "---"));
}

// An input whose reply never came shows what it showed before the first query,
// in the default colour: never 0,00 or GESCHLOSSEN for a reply nobody read.
TEST(ShowReadings, NoReplyShowsNoReading) {
  DisplayRig rig;
  rig.show(answered("1023", "1023", "0", "1"));
  EXPECT_EQ(rig.show(answered("512", std::nullopt, "1", std::nullopt)),
            displayCalls("blue", "2,50", "default", "--.--", "blue", "OFFEN", "default", "---"));
  EXPECT_EQ(rig.show(InputReadings{}), displayCalls("default", "--.--", "default", "--.--",
                                                    "default", "---", "default", "---"));
  // The rule "2 to 9 keep the state" starts again from "---".
  EXPECT_EQ(rig.show(answered("0", "0", "5", "9")),
            displayCalls("blue", "0,00", "blue", "0,00", "blue", "---", "blue", "---"));
}

}  // namespace
}  // namespace tastomat
