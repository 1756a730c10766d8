// SPDX-License-Identifier: MIT
// boardsim's settings: command line, control file, and the fault switches.
#include "sim/options.h"

#include <arpa/inet.h>
#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace tastomat::sim {
namespace {

using FlagField = bool& (*)(SimOptions&);
using NumberField = int& (*)(SimOptions&);
using TextField = std::string& (*)(SimOptions&);

// Where a setting may be given: on the command line only, also in the control
// file while running, or in the control file only, as a one-shot request.
enum class Where { CommandLine, Live, ControlOnly };

// One row per setting: the command line and the control file share these names.
struct Setting {
  // Passed to getopt_long through data(), so it relies on pointing at a NUL-terminated literal, as
  // every row's does; it is also the control-file key that findSetting matches.
  std::string_view name;
  Where where;
  // At most one of flag, number and text is set in a row; assign tries text first, then flag, then
  // number. One-shot rows set none of them and carry an action instead.
  FlagField flag;
  NumberField number;
  TextField text;
  // Inclusive range checked by readNumber. Flag rows use 0..1, so "--verbose=2" is refused; text
  // rows leave both at 0 and never reach readNumber.
  int min;
  int max;
  // Printed after the option name by usageText; empty for flags and one-shot rows, which then show
  // the name alone.
  std::string_view valueName;
  std::string_view help;
  // Set only on ControlOnly rows: applyControlText counts such lines instead of keeping a value
  // for them.
  std::optional<ControlAction> action = std::nullopt;
};

// Upper bound, 1048576, for the per-connection command counts, whose lower bound -1 switches them
// off.
constexpr int manyBytes = 1 << 20;
// 600000 ms, the cap for every gap, delay and lateness setting.
constexpr int longMs = 600'000;
constexpr Where cli = Where::CommandLine;
constexpr Where live = Where::Live;
constexpr Where once = Where::ControlOnly;

// clang-format off
const Setting settings[] = {
  {"listen", cli, nullptr, nullptr, [](SimOptions& o) -> std::string& { return o.listenAddress; }, 0, 0,
   "ADDR", "address to listen on, 127.0.0.0/8 only (127.0.0.1)"},
  {"port", cli, nullptr, [](SimOptions& o) -> int& { return o.port; }, nullptr, 0, 65535,
   "N", "TCP port, 0 = any free one (0)"},
  {"port-file", cli, nullptr, nullptr, [](SimOptions& o) -> std::string& { return o.portFile; }, 0, 0,
   "FILE", "write the port there (atomically) once listening"},
  {"log", cli, nullptr, nullptr, [](SimOptions& o) -> std::string& { return o.logFile; }, 0, 0,
   "FILE", "one line per command and event: <usec> <text>"},
  {"control", cli, nullptr, nullptr, [](SimOptions& o) -> std::string& { return o.controlFile; }, 0, 0,
   "FILE", "key=value lines, re-read when the file changes"},
  {"verbose", cli, [](SimOptions& o) -> bool& { return o.verbose; }, nullptr, nullptr, 0, 1,
   "", "print every command and reply"},
  {"window", cli, [](SimOptions& o) -> bool& { return o.window; }, nullptr, nullptr, 0, 1,
   "", "show the board in a window: outputs, sockets, inputs, commands, faults"},
  {"strict-segments", cli, [](SimOptions& o) -> bool& { return o.strictSegments; }, nullptr, nullptr, 0, 1,
   "", "parse each received segment once, as the board does: only its first command runs"},
  {"max-seconds", cli, nullptr, [](SimOptions& o) -> int& { return o.maxSeconds; }, nullptr, 1, 86400,
   "N", "exit by itself after N seconds (600)"},
  {"exit-with-parent", cli, [](SimOptions& o) -> bool& { return o.exitWithParent; }, nullptr, nullptr, 0, 1,
   "", "exit when the process that started boardsim ends"},
  {"adc1", live, nullptr, [](SimOptions& o) -> int& { return o.inputs.adc1; }, nullptr, 0, 1023,
   "N", "GETADC 1 reports N (0)"},
  {"adc2", live, nullptr, [](SimOptions& o) -> int& { return o.inputs.adc2; }, nullptr, 0, 1023,
   "N", "GETADC 2 reports N (0)"},
  {"port1", live, nullptr, [](SimOptions& o) -> int& { return o.inputs.port1; }, nullptr, 0, 1,
   "0|1", "GETPORT 1 reports it (1: nothing wired)"},
  {"port2", live, nullptr, [](SimOptions& o) -> int& { return o.inputs.port2; }, nullptr, 0, 1,
   "0|1", "GETPORT 2 reports it (1: nothing wired)"},
  {"silent", live, [](SimOptions& o) -> bool& { return o.faults.silent; }, nullptr, nullptr, 0, 1,
   "", "never answer"},
  {"silent-after", live, nullptr, [](SimOptions& o) -> int& { return o.faults.silentAfter; }, nullptr, -1, manyBytes,
   "N", "answer N commands per connection, then none"},
  {"close-after", live, nullptr, [](SimOptions& o) -> int& { return o.faults.closeAfter; }, nullptr, -1, manyBytes,
   "N", "close on the N-th command without answering or carrying it out; 0 = at accept"},
  {"reset-after", live, nullptr, [](SimOptions& o) -> int& { return o.faults.resetAfter; }, nullptr, -1, manyBytes,
   "N", "as close-after, but reset the connection (RST)"},
  {"restart-after", live, nullptr, [](SimOptions& o) -> int& { return o.faults.restartAfter; }, nullptr, -1, manyBytes,
   "N", "once per run, as a rebooting board: reset on the N-th command, unanswered, then accept the next"},
  {"split", live, [](SimOptions& o) -> bool& { return o.faults.split; }, nullptr, nullptr, 0, 1,
   "", "send every reply one byte per send"},
  {"split-gap-ms", live, nullptr, [](SimOptions& o) -> int& { return o.faults.splitGapMs; }, nullptr, 0, longMs,
   "N", "pause between split bytes (2)"},
  {"piece-gap-ms", live, nullptr, [](SimOptions& o) -> int& { return o.faults.pieceGapMs; }, nullptr, 0, longMs,
   "N", "send every reply in two pieces, its first byte and then the rest N ms later (0: off)"},
  {"oversize", live, nullptr, [](SimOptions& o) -> int& { return o.faults.oversize; }, nullptr, 0, 65536,
   "N", "every reply exactly N bytes: the reply, then 'x' filler"},
  {"junk", live, [](SimOptions& o) -> bool& { return o.faults.junk; }, nullptr, nullptr, 0, 1,
   "", "answer with binary junk (zero bytes, bytes > 127)"},
  {"seed", live, nullptr, [](SimOptions& o) -> int& { return o.faults.seed; }, nullptr, 0, 1 << 30,
   "N", "junk seed (1), restarted per connection"},
  {"delay-ms", live, nullptr, [](SimOptions& o) -> int& { return o.faults.delayMs; }, nullptr, 0, longMs,
   "N", "answer N ms after the command arrived"},
  {"late-reply", live, nullptr, [](SimOptions& o) -> int& { return o.faults.lateReply; }, nullptr, -1, manyBytes,
   "N", "answer the N-th command of a connection late-ms after it arrived; later replies as usual"},
  {"late-ms", live, nullptr, [](SimOptions& o) -> int& { return o.faults.lateMs; }, nullptr, 0, longMs,
   "N", "how late a late reply leaves (4000)"},
  {"refuse", live, nullptr, nullptr, [](SimOptions& o) -> std::string& { return o.faults.refuse; }, 0, 0,
   "TEXT", "refuse every command with this text, any case ('setport 4.0'): NAK COMMAND, not carried out; empty: off"},
  {"refuse-at", live, nullptr, [](SimOptions& o) -> int& { return o.faults.refuseAt; }, nullptr, -1, manyBytes,
   "N", "refuse the N-th command of each connection: NAK COMMAND, not carried out"},
  {"unplugged", live, [](SimOptions& o) -> bool& { return o.faults.unplugged; }, nullptr, nullptr, 0, 1,
   "", "drop the client and stop listening (connects are refused); 0 listens again"},
  {"no-accept", cli, [](SimOptions& o) -> bool& { return o.faults.noAccept; }, nullptr, nullptr, 0, 1,
   "", "listen but never accept (connects succeed)"},
  {"backlog-full", cli, [](SimOptions& o) -> bool& { return o.faults.backlogFull; }, nullptr, nullptr, 0, 1,
   "", "never accept, listen queue kept full: connects hang"},
  {"restart", once, nullptr, nullptr, nullptr, 0, 1,
   "", "reset the current connection now, then accept the next", ControlAction::Restart},
  {"late-next", once, nullptr, nullptr, nullptr, 0, 1,
   "", "the next command's reply leaves late-ms after it arrived", ControlAction::LateNext},
  {"refuse-next", once, nullptr, nullptr, nullptr, 0, 1,
   "", "refuse the next command: NAK COMMAND, not carried out", ControlAction::RefuseNext},
};
// clang-format on

constexpr int firstSettingCode = 256;  // getopt_long's codes for long options, above any char

// Linear scan with an exact, case-sensitive match, so a control key must be written in lowercase
// as listed here; an unknown name gives nullptr. The pointer is into the static table and stays
// valid.
const Setting* findSetting(std::string_view name) {
  for (const Setting& setting : settings) {
    if (setting.name == name) {
      return &setting;
    }
  }
  return nullptr;
}

// Strips spaces, tabs and CR, so a control file with CRLF line endings still yields clean keys and
// values; other whitespace is kept.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) {
    s.remove_prefix(1);
  }
  while (!s.empty() && blank(s.back())) {
    s.remove_suffix(1);
  }
  return s;
}

// Reads a number within the setting's range, or gives an error text.
std::string readNumber(const Setting& setting, std::string_view value, int& number) {
  // from_chars takes a leading minus, which the -1 "off" value needs, but rejects '+', leading
  // blanks and an empty value. The end check refuses trailing text such as "12x", and overflow
  // sets ec. Example: port=70000 gives "port: '70000' is not a number from 0 to 65535".
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (ec != std::errc() || end != value.data() + value.size() || number < setting.min ||
      number > setting.max) {
    return std::string(setting.name) + ": '" + std::string(value) + "' is not a number from " +
           std::to_string(setting.min) + " to " + std::to_string(setting.max);
  }
  return {};
}

// Gives an error text, or empty when the value was taken.
std::string assign(SimOptions& options, const Setting& setting, std::string_view value) {
  // Text settings take any value verbatim, empty included (refuse= turns refusal off), with no
  // range check.
  if (setting.text != nullptr) {
    setting.text(options) = std::string(value);
    return {};
  }
  int number = 0;
  // Flags pass through readNumber too; their 0..1 range means only "0" or "1" is accepted before
  // the flag becomes number != 0.
  if (std::string error = readNumber(setting, value, number); !error.empty()) {
    return error;
  }
  if (setting.flag != nullptr) {
    setting.flag(options) = number != 0;
  } else if (setting.number != nullptr) {
    setting.number(options) = number;
  }
  return {};
}

}  // namespace

// The count is checked before the text, so refuseAt fires even while refuse is empty.
bool refuses(const Faults& faults, std::string_view commandText, int count) {
  if (count == faults.refuseAt) {
    return true;
  }
  // The whole trimmed text must match, ignoring case: " SETPORT 4.0" matches refuse "setport 4.0",
  // but "setport  4.0" with two spaces does not. An empty refuse matches nothing, not even an
  // empty command.
  const std::string_view text = trim(commandText);
  const std::string_view refused = trim(faults.refuse);
  return !refused.empty() && std::ranges::equal(text, refused, [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

bool isLoopbackAddress(const std::string& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) {
    return false;
  }
  return (ntohl(parsed.s_addr) >> 24) == 127;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  std::vector<option> longOptions;
  for (const Setting& setting : settings) {
    if (setting.where == Where::ControlOnly) {
      continue;
    }
    // Flags take no value, or "=0"/"=1".
    const int hasArg = setting.flag != nullptr ? optional_argument : required_argument;
    // The code is 256 plus the row's index in the whole table, skipped rows included, so code -
    // firstSettingCode indexes settings again in the loop below.
    const auto code = firstSettingCode + static_cast<int>(&setting - settings);
    longOptions.push_back({setting.name.data(), hasArg, nullptr, code});
  }
  longOptions.push_back({"help", no_argument, nullptr, 'h'});
  longOptions.push_back({nullptr, 0, nullptr, 0});

  // getopt skips argv[0], so a program name is put first. The char pointers point into argvText's
  // strings, which stay unchanged for the rest of the function; the trailing nullptr follows the
  // argv convention.
  std::vector<std::string> argvText = {"boardsim"};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(argvText.size() + 1);
  for (std::string& arg : argvText) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argvText.size());

  // "+": stop at the first argument that is not an option; ":": report a
  // missing value apart from an unknown option. optind 0 starts getopt afresh.
  optind = 0;
  // getopt prints nothing itself; every problem goes into result.error instead.
  opterr = 0;
  int code = 0;
  // The loop ends at the first error, so only the first problem is reported and later options are
  // not looked at.
  while (result.error.empty() &&
         (code = getopt_long(argc, argv.data(), "+:h", longOptions.data(), nullptr)) != -1) {
    if (code == 'h') {
      result.helpWanted = true;
      return result;
    }
    // The optstring "+:h" starts with ':' after '+', which makes getopt return ':' for a missing
    // value; argv[optind - 1] is the option that lacked it, e.g. a final "--port".
    if (code == ':') {
      result.error = std::string(argv[optind - 1]) + " needs a value";
    } else if (code < firstSettingCode) {
      result.error = "unknown or ambiguous option " + std::string(argv[optind - 1]);
    } else {
      const Setting& setting = settings[code - firstSettingCode];
      result.error = assign(result.options, setting, optarg != nullptr ? optarg : "1");
    }
  }
  // With "+", parsing stops at the first non-option. Example: "--port 5 extra" leaves optind at 3,
  // pointing at "extra".
  if (result.error.empty() && optind < argc) {
    result.error = "unexpected argument '" + argvText[static_cast<std::size_t>(optind)] + "'";
  }
  // Checked after all options, so only the last --listen counts; it is skipped when an earlier
  // error already stands.
  if (result.error.empty() && !isLoopbackAddress(result.options.listenAddress)) {
    result.error = "refusing to listen on '" + result.options.listenAddress +
                   "': only 127.0.0.0/8 addresses are allowed";
  }
  // A full queue implies no accepting, so backlogFull turns noAccept on; this happens even when an
  // error was found.
  if (result.options.faults.backlogFull) {
    result.options.faults.noAccept = true;
  }
  return result;
}

std::string usageText() {
  std::string text =
      "usage: boardsim [options]\n"
      "A stand-in AVR-NET-IO board on loopback: SETPORT n.v, GETADC n, GETPORT n.\n"
      "Three connections are served at once; a fourth connect gets no answer until one ends.\n"
      "Options (also --name=value; flags take no value, or =0/=1):\n";
  const auto line = [&text](const Setting& setting, std::string head, std::string_view mark) {
    head += std::string(setting.name);
    if (!setting.valueName.empty()) {
      head += " " + std::string(setting.valueName);
    }
    // Pads the name column to 24 characters, with at least one space: "  --port N" (10 characters)
    // gets 14 spaces.
    head.resize(std::max<std::size_t>(head.size() + 1, 24), ' ');
    text += head + std::string(mark) + std::string(setting.help) + "\n";
  };
  for (const Setting& setting : settings) {
    if (setting.where != Where::ControlOnly) {
      // "* " marks settings that the control file may also change.
      line(setting, "  --", setting.where == Where::Live ? "* " : "  ");
    }
  }
  text +=
      "* may also be set in the control file, as key=value lines (flags 0 or 1, counts -1 = "
      "off):\n ";
  for (const Setting& setting : settings) {
    if (setting.where == Where::Live) {
      text += " " + std::string(setting.name);
    }
  }
  text += "\nOne-shot requests, control file only (each new key=1 line acts once):\n";
  for (const Setting& setting : settings) {
    if (setting.where == Where::ControlOnly) {
      line(setting, "  ", "  ");
    }
  }
  return text;
}

// Two passes: the first validates every line, keeping the last value per key and firing actions as
// they are counted; the second takes only values that differ from memory. memory is then replaced,
// not merged, so a key dropped from the file is forgotten, and if it comes back with its old
// value, that value is applied again.
ControlResult applyControlText(SimOptions& options, std::string_view text, ControlMemory& memory) {
  ControlResult result;
  ControlMemory now;
  std::vector<std::pair<const Setting*, std::string>> values;  // by last line, in order
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    const std::string_view line = trim(text.substr(0, newline));
    // A last line without a newline is still read, because npos makes substr take the rest.
    text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
    // Only a whole line starting with '#' is a comment: in "adc1=5 # note" the value includes the
    // note and fails the number check.
    if (line.empty() || line.front() == '#') {
      continue;
    }
    const std::size_t eq = line.find('=');
    const std::string_view key = trim(line.substr(0, eq));
    const Setting* setting = findSetting(key);
    // A line without '=', with an unknown key, or with a command-line-only key such as "port=5" is
    // refused whole: "not a control setting: port=5".
    if (eq == std::string_view::npos || setting == nullptr ||
        setting->where == Where::CommandLine) {
      result.errors.push_back("not a control setting: " + std::string(line));
      continue;
    }
    const std::string_view value = trim(line.substr(eq + 1));
    int number = 0;
    // Validating into a throwaway copy lets a bad value be reported without touching options; text
    // values always pass.
    SimOptions scratch;  // checks the value without taking it yet
    std::string error =
        setting->action ? readNumber(*setting, value, number) : assign(scratch, *setting, value);
    if (!error.empty()) {
      result.errors.push_back(std::move(error));
      continue;
    }
    if (!setting->action) {
      // A repeated key keeps only its last line, and its entry moves to the end, so values are
      // applied in the order of their last lines.
      std::erase_if(values, [setting](const auto& v) { return v.first == setting; });
      values.emplace_back(setting, std::string(value));
      continue;
    }
    // "restart=0" is valid but is neither counted nor fired.
    if (number != 0) {
      int& count = now.actionLines[std::string(key)];
      const auto known = memory.actionLines.find(key);
      // Fires for each nonzero line beyond the remembered count. Example: with memory at 2 and
      // three restart=1 lines now, counts 1 and 2 are not above 2, and the third fires once. If
      // the file is cut to one line, memory drops to 1, so the next appended line fires.
      if (++count > (known == memory.actionLines.end() ? 0 : known->second)) {
        result.actions.push_back(*setting->action);
        result.applied.push_back(std::string(key) + "=" + std::string(value));
      }
    }
  }
  for (const auto& [setting, value] : values) {
    const std::string key(setting->name);
    now.values[key] = value;
    const auto known = memory.values.find(key);
    // Compared as text, so "adc1=05" after "adc1=5" counts as a change and is applied.
    if (known == memory.values.end() || known->second != value) {
      // The error is not checked here because this value already passed on scratch.
      assign(options, *setting, value);
      result.applied.push_back(key);
      result.applied.back().append("=").append(value);
    }
  }
  memory = std::move(now);
  return result;
}

}  // namespace tastomat::sim
