// SPDX-License-Identifier: MIT
// The benchmark's one table: each figure as median, min and max, beside its goal.
#include "bench/report.h"

#include <algorithm>
#include <cstdio>

#include "bench/stats.h"

namespace tastomat::bench {
namespace {

// Equality counts as met in both directions: an atLeast goal needs value >= limit, any other goal
// needs value <= limit.
bool meets(const Goal& goal, double value) {
  return goal.atLeast ? value >= goal.limit : value <= goal.limit;
}

std::string number(double value, const std::string& unit) {
  char text[64];
  const char* format = unit == "MB" || unit == "x" ? "%.1f %s" : "%.3f %s";
  std::snprintf(text, sizeof text, format, value, unit.c_str());
  return text;
}

// Every problem of the whole process; problems() hands out this same vector, so a reference taken
// earlier also sees later entries.
std::vector<std::string> noted;

}  // namespace

void progress(const std::string& text) {
  std::fprintf(stderr, "bench: %s\n", text.c_str());
}

void problem(const std::string& text) {
  noted.push_back(text);
  progress("PROBLEM: " + text);
}

const std::vector<std::string>& problems() {
  return noted;
}

std::string verdict(const Row& row) {
  if (!row.goal || row.samples.empty()) {
    return "";
  }
  // For samples 4, 5 and 20 against "at most 10", two meet; the median 5 still meets, so the
  // verdict is "mostly (2 of 3)".
  const auto met = std::count_if(row.samples.begin(), row.samples.end(),
                                 [&](double v) { return meets(*row.goal, v); });
  const auto n = static_cast<long>(row.samples.size());
  if (met == n) {
    return "yes";
  }
  if (meets(*row.goal, spreadOf(row.samples).median)) {
    return "mostly (" + std::to_string(met) + " of " + std::to_string(n) + ")";
  }
  return "no";
}

std::string renderTable(const std::vector<Row>& rows) {
  std::string out =
      "| figure | median | min | max | samples | goal | met |\n"
      "|---|---:|---:|---:|---|---|---|\n";
  for (const Row& row : rows) {
    const std::string goal = row.goal ? row.goal->text : "";
    // A row without samples shows its note in the median column and gets no verdict, because there
    // is nothing to compute a spread from.
    if (row.samples.empty()) {
      out += "| " + row.figure + " | " + row.note + " | | | | " + goal + " | |\n";
      continue;
    }
    const Spread spread = spreadOf(row.samples);
    // The samples column joins the run count with what one sample is, for example "12 presses".
    out += "| " + row.figure + " | " + number(spread.median, row.unit) + " | " +
           number(spread.min, row.unit) + " | " + number(spread.max, row.unit) + " | " +
           std::to_string(spread.runs) + " " + row.over + " | " + goal + " | " + verdict(row) +
           " |\n";
  }
  return out;
}

}  // namespace tastomat::bench
