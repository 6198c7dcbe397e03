// What the bmpcharcoal command line asks for, read by GNU conventions:
// options anywhere before `--`, short ones grouped (`-ij4`), a value joined
// or apart (`-j4`, `-j 4`, `--jobs=4`, `--jobs 4`), and `-` an operand.
#ifndef ZELVANE_TOOLS_COMMAND_LINE_H
#define ZELVANE_TOOLS_COMMAND_LINE_H

#include <functional>
#include <string>
#include <vector>

namespace zelvane {
namespace tool {

enum class Action { kRun, kHelp, kVersion, kUsageError };

// How the operands are read: INPUT OUTPUT; INPUTs into a directory (the
// last operand, or -o); or every INPUT replaced by its result (-i).
enum class Form { kOneFile, kIntoDirectory, kInPlace };

// An operand: argv[index] from its `offset`-th character on, which is not
// 0 for a value joined to its option (-oDIR, --output-dir=DIR). The option
// is ASCII, so the offset is the same in every encoding of the argument.
struct Operand {
  int index = -1;
  size_t offset = 0;
};

struct CommandLine {
  Action action = Action::kRun;
  std::string error;  // for kUsageError: what is wrong, without the program's name
  Form form = Form::kOneFile;
  std::vector<Operand> inputs;
  Operand output;     // OUTPUT, or the directory; none (index -1) with -i
  unsigned jobs = 0;  // 0: as many as there are processors to use
  bool progress = true;
};

// `isDirectory(i)` says whether argv[i] names an existing directory; it is
// asked only of a last operand that would otherwise be OUTPUT.
CommandLine ReadCommandLine(int argc, const char* const* argv,
                            const std::function<bool(int)>& isDirectory);

// True for the operand that stands for standard input or output.
bool IsStandardStream(const char* operand);

extern const char kHelp[];

}  // namespace tool
}  // namespace zelvane

#endif
