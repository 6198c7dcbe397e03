#include "tools/command_line.h"

#include <cstring>

namespace zelvane {
namespace tool {

// A const at namespace scope is local to its source file by default; the extern declaration in the
// header is what lets other files link to this one.
const char kHelp[] =
    "Usage: bmpcharcoal [OPTION]... INPUT OUTPUT\n"
    "  or:  bmpcharcoal [OPTION]... INPUT... DIRECTORY\n"
    "  or:  bmpcharcoal [OPTION]... -o DIRECTORY INPUT...\n"
    "  or:  bmpcharcoal [OPTION]... -i INPUT...\n"
    "Replace every colour of each BMP file INPUT by the inverted gray value\n"
    "of its brightness: write the result to OUTPUT, into DIRECTORY under the\n"
    "INPUT's own file name, or (-i) over INPUT itself.\n"
    "\n"
    "An output is replaced only once the new file is complete; on any failure\n"
    "it is left as it was. INPUT and OUTPUT may be the same file. In the first\n"
    "form, INPUT - reads standard input (a pipe too) and OUTPUT - writes\n"
    "standard output, which must not be a terminal.\n"
    "\n"
    "  -o, --output-dir=DIRECTORY  write each INPUT into DIRECTORY\n"
    "  -i, --in-place              replace each INPUT by its result\n"
    "  -j, --jobs=N                files processed at once (N >= 1); default: the\n"
    "                              processors this process may use\n"
    "      --no-progress           never show the progress line\n"
    "  -h, --help                  show this help and exit\n"
    "      --version               show the version and exit\n"
    "\n"
    "With several files, a failure prints one line and the others go on; a\n"
    "progress line is shown when standard error is a terminal. Interrupted\n"
    "(Ctrl-C), the tool finishes no more files and leaves every output whole.\n"
    "\n"
    "Exit status: 0 on success, 1 if any file could not be processed,\n"
    "2 on a usage error.\n";

// Only the exact text "-" matches, so a file of that name can still be given as "./-".
bool IsStandardStream(const char* operand) { return std::strcmp(operand, "-") == 0; }

namespace {

// A whole number of at least 1, in decimal and without sign or spaces.
bool ReadJobs(const char* text, unsigned* jobs) {
  if (*text == '\0') return false;
  unsigned long value = 0;
  for (const char* at = text; *at; ++at) {
    if (*at < '0' || *at > '9') return false;
    value = value * 10 + static_cast<unsigned long>(*at - '0');
    // Tested after each digit, so value is at most 1000000 before the next step and 10000009 after
    // it, which fits even a 32-bit unsigned long however long the text is.
    if (value > 1000000) return false;  // far past any useful count
  }
  // Zero is refused, "000" included, because jobs == 0 already means that no count was given.
  if (value == 0) return false;
  *jobs = static_cast<unsigned>(value);
  return true;
}

CommandLine UsageError(std::string what) {
  CommandLine line;
  line.action = Action::kUsageError;
  line.error = std::move(what);
  return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv,
                            const std::function<bool(int)>& isDirectory) {
  CommandLine line;
  std::vector<Operand> operands;
  Operand directory;  // -o's value
  bool inPlace = false;
  bool optionsEnded = false;
  // The value of the option ending at argv[*i] + offset: the rest of the
  // argument, or else the next one.
  auto value = [&](int* i, size_t offset, Operand* out) {
    if (argv[*i][offset] != '\0') {
      *out = {*i, offset};
      return true;
    }
    if (*i + 1 >= argc) return false;
    *out = {++*i, 0};
    return true;
  };
  auto jobs = [&](const Operand& at) {
    const char* text = argv[at.index] + at.offset;
    return ReadJobs(text, &line.jobs)
               ? CommandLine{}
               : UsageError("--jobs takes a whole number of at least 1, not '" + std::string(text) +
                            "'");
  };
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
      operands.push_back({i, 0});
      continue;
    }
    if (arg[1] == '-') {
      const char* name = arg + 2;
      const char* equals = std::strchr(name, '=');
      const std::string key = equals ? std::string(name, equals) : std::string(name);
      const size_t valueAt = equals ? static_cast<size_t>(equals + 1 - arg) : std::strlen(arg);
      Operand at;
      if (key.empty() && !equals) {
        optionsEnded = true;
      } else if (key == "help" && !equals) {
        line.action = Action::kHelp;
        return line;
      } else if (key == "version" && !equals) {
        line.action = Action::kVersion;
        return line;
      } else if (key == "in-place" && !equals) {
        inPlace = true;
      } else if (key == "no-progress" && !equals) {
        line.progress = false;
      } else if (key == "jobs") {
        if (!(equals ? (at = {i, valueAt}, true) : value(&i, valueAt, &at))) {
          return UsageError("option '--jobs' needs a number");
        }
        CommandLine wrong = jobs(at);
        if (wrong.action == Action::kUsageError) return wrong;
      } else if (key == "output-dir") {
        if (!(equals ? (at = {i, valueAt}, true) : value(&i, valueAt, &at))) {
          return UsageError("option '--output-dir' needs a directory");
        }
        directory = at;
      } else {
        return UsageError("unknown option " + std::string(arg));
      }
      continue;
    }
    for (size_t k = 1; arg[k] != '\0'; ++k) {
      const char c = arg[k];
      if (c == 'h') {
        line.action = Action::kHelp;
        return line;
      } else if (c == 'i') {
        inPlace = true;
      } else if (c == 'j' || c == 'o') {
        Operand at;
        if (!value(&i, k + 1, &at)) {
          return UsageError(std::string("option '-") + c + "' needs " +
                            (c == 'j' ? "a number" : "a directory"));
        }
        if (c == 'o') {
          directory = at;
        } else {
          CommandLine wrong = jobs(at);
          if (wrong.action == Action::kUsageError) return wrong;
        }
        break;  // the rest of the argument was the value
      } else {
        return UsageError(std::string("unknown option -") + c);
      }
    }
  }

  auto anyStandard = [&]() {
    for (const Operand& o : operands) {
      if (o.offset == 0 && IsStandardStream(argv[o.index])) return true;
    }
    return false;
  };
  const char* const kStandardOnlyAlone =
      "'-' (standard input or output) is only taken in the form INPUT OUTPUT";
  if (inPlace || directory.index >= 0) {
    if (inPlace && directory.index >= 0) return UsageError("-o and -i cannot be used together");
    if (operands.empty()) return UsageError("no input files");
    if (anyStandard()) return UsageError(kStandardOnlyAlone);
    line.form = inPlace ? Form::kInPlace : Form::kIntoDirectory;
    line.inputs = operands;
    line.output = directory;
    return line;
  }
  if (operands.size() < 2) return UsageError("expected INPUT and OUTPUT");
  const Operand last = operands.back();
  operands.pop_back();
  const bool lastIsStandard = IsStandardStream(argv[last.index]);
  if (operands.size() > 1 || (!lastIsStandard && isDirectory(last.index))) {
    if (lastIsStandard || anyStandard()) return UsageError(kStandardOnlyAlone);
    line.form = Form::kIntoDirectory;
  }
  line.inputs = operands;
  line.output = last;
  return line;
}

}  // namespace tool
}  // namespace zelvane
