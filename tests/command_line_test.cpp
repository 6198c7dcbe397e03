// How the tool reads its command line: which form, which operands, and the
// usage errors, without starting it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/command_line.h"

namespace zelvane {
namespace tool {
namespace {

// The operands of a reading, as text, e.g. "a.bmp b.bmp > out" (inputs,
// then the output or directory after '>').
std::string Describe(const CommandLine& line, const std::vector<const char*>& argv) {
  std::string text;
  for (const Operand& o : line.inputs) text += std::string(argv[o.index] + o.offset) + " ";
  if (line.output.index >= 0)
    text += "> " + std::string(argv[line.output.index] + line.output.offset);
  return text;
}

// Reads `args` as the tool would, where "dir" and "c" are the directories
// there are; *argv receives the whole argument vector.
CommandLine Read(const std::vector<const char*>& args, std::vector<const char*>* argv) {
  *argv = {"bmpcharcoal"};
  // The program name fills slot 0, so the first operand has index 1. Only pointers are copied: the
  // strings in `args` must outlive the use of *argv.
  argv->insert(argv->end(), args.begin(), args.end());
  // The last argument answers whether argv[i] is a directory, so the cases need no real folders
  // and do not depend on the current one.
  return ReadCommandLine(static_cast<int>(argv->size()), argv->data(), [argv](int i) {
    // Wrapped in std::string to compare the text; == on two char pointers would compare addresses.
    return std::string((*argv)[i]) == "dir" || std::string((*argv)[i]) == "c";
  });
}

// Labels a failing row with its arguments; the row without arguments gets an empty label.
std::string Joined(const std::vector<const char*>& args) {
  std::string text;
  for (const char* a : args) text += std::string(a) + " ";
  return text;
}

TEST(CommandLine, FormsOperandsAndOptions) {
  struct Case {
    std::vector<const char*> args;
    Form form;
    // Compared exactly with what Describe returns, including the trailing space of the in-place
    // rows.
    std::string operands;
    // 0 stands for no jobs option given; it cannot be mistaken for a request, since "-j0" is a
    // usage error.
    unsigned jobs;
    bool progress;
  } cases[] = {
      {{"in.bmp", "out.bmp"}, Form::kOneFile, "in.bmp > out.bmp", 0, true},
      {{"-", "-"}, Form::kOneFile, "- > -", 0, true},
      {{"--", "-i", "-o"}, Form::kOneFile, "-i > -o", 0, true},  // -- ends the options
      {{"a.bmp", "dir"}, Form::kIntoDirectory, "a.bmp > dir", 0, true},
      {{"a.bmp", "b.bmp", "c"}, Form::kIntoDirectory, "a.bmp b.bmp > c", 0, true},
      {{"-o", "out", "a.bmp", "b.bmp"}, Form::kIntoDirectory, "a.bmp b.bmp > out", 0, true},
      {{"-oout", "a.bmp"}, Form::kIntoDirectory, "a.bmp > out", 0, true},
      {{"a.bmp", "--output-dir=out"}, Form::kIntoDirectory, "a.bmp > out", 0, true},
      {{"--output-dir", "out", "a.bmp"}, Form::kIntoDirectory, "a.bmp > out", 0, true},
      {{"-i", "a.bmp"}, Form::kInPlace, "a.bmp ", 0, true},
      {{"a.bmp", "--in-place", "b.bmp"}, Form::kInPlace, "a.bmp b.bmp ", 0, true},
      {{"-j4", "-i", "a.bmp"}, Form::kInPlace, "a.bmp ", 4, true},
      {{"-ij", "12", "a.bmp"}, Form::kInPlace, "a.bmp ", 12, true},  // grouped, value apart
      {{"--jobs=3", "-i", "a.bmp"}, Form::kInPlace, "a.bmp ", 3, true},
      {{"--jobs", "2", "--no-progress", "-i", "a.bmp"}, Form::kInPlace, "a.bmp ", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    // Kept beside `line` because Describe looks the operands up in it.
    std::vector<const char*> argv;
    const CommandLine line = Read(c.args, &argv);
    // A row that is not read as a run ends the whole test here, showing the error text, since its
    // other fields would mean little.
    ASSERT_EQ(line.action, Action::kRun) << line.error;
    EXPECT_EQ(line.form, c.form);
    EXPECT_EQ(Describe(line, argv), c.operands);
    EXPECT_EQ(line.jobs, c.jobs);
    EXPECT_EQ(line.progress, c.progress);
  }
}

TEST(CommandLine, UsageErrorsAndTheirReasons) {
  struct Case {
    std::vector<const char*> args;
    Action action;
    std::string error;
  } cases[] = {
      {{}, Action::kUsageError, "expected INPUT and OUTPUT"},
      {{"one.bmp"}, Action::kUsageError, "expected INPUT and OUTPUT"},
      {{"-o", "out"}, Action::kUsageError, "no input files"},
      {{"-i"}, Action::kUsageError, "no input files"},
      {{"-o", "out", "-i", "a.bmp"}, Action::kUsageError, "-o and -i cannot be used together"},
      {{"-j0", "a", "b"}, Action::kUsageError, "--jobs takes a whole number of at least 1, not '0'"},
      {{"--jobs=-2", "a", "b"},
       Action::kUsageError,
       "--jobs takes a whole number of at least 1, not '-2'"},
      {{"-j", "2.5", "a", "b"},
       Action::kUsageError,
       "--jobs takes a whole number of at least 1, not '2.5'"},
      {{"-j"}, Action::kUsageError, "option '-j' needs a number"},
      {{"a", "-o"}, Action::kUsageError, "option '-o' needs a directory"},
      {{"-x", "a", "b"}, Action::kUsageError, "unknown option -x"},
      {{"--frobnicate", "a", "b"}, Action::kUsageError, "unknown option --frobnicate"},
      {{"--in-place=yes", "a"}, Action::kUsageError, "unknown option --in-place=yes"},
      // Standard input and output have no file name to write under, and
      // only one of each exists.
      {{"-", "a", "c"},
       Action::kUsageError,
       "'-' (standard input or output) is only taken in the form INPUT OUTPUT"},
      {{"-", "dir"},
       Action::kUsageError,
       "'-' (standard input or output) is only taken in the form INPUT OUTPUT"},
      {{"a", "b", "-"},
       Action::kUsageError,
       "'-' (standard input or output) is only taken in the form INPUT OUTPUT"},
      {{"-i", "-"},
       Action::kUsageError,
       "'-' (standard input or output) is only taken in the form INPUT OUTPUT"},
      {{"-o", "out", "-"},
       Action::kUsageError,
       "'-' (standard input or output) is only taken in the form INPUT OUTPUT"},
      // Help and version win wherever they are.
      {{"a", "--help", "-x"}, Action::kHelp, ""},
      {{"-ih"}, Action::kHelp, ""},
      {{"--version", "a"}, Action::kVersion, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Joined(c.args));
    std::vector<const char*> argv;
    const CommandLine line = Read(c.args, &argv);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.error, c.error);
  }
}

}  // namespace
}  // namespace tool
}  // namespace zelvane
