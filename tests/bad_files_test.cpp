// Hostile input: the named bad files, every prefix of valid files and
// every header byte flipped. Each must be refused with result 1 and no
// output, or give a correct output; never crash or touch another file.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "lib/format/status.h"
#include "testing/bmp_builder.h"
#include "testing/broken_files.h"
#include "testing/charcoal_oracle.h"
#include "tests/reliability_support.h"

namespace {

using zvtest::Bytes;
using zvtest::TempDir;

Bytes Seed(const std::string& name) { return zvtest::ReadFileOrDie(ZELVANE_SEED_FILES "/" + name); }

// Judges one input both ways: in memory by the oracle, and as a file through
// BMPCharcoal over an existing output. The two must agree; a refusal must
// leave both files as they were, a success must write exactly the oracle's
// output. Gives the result.
int ExpectSafe(const Bytes& input) {
  zelvane::fuzz::MemoryOutcome memory =
      zelvane::fuzz::CheckCharcoalMemory(input.data(), input.size());
  EXPECT_EQ(memory.fault, "");

  TempDir dir;
  zvtest::WriteFile(dir / "in.bmp", input);
  zvtest::WriteFile(dir / "out.bmp", {'o', 'l', 'd'});
  const zvtest::Tree before = zvtest::TreeOf(dir.path());
  const std::string said = zvtest::CallText(dir / "in.bmp", dir / "out.bmp");
  if (memory.status == zelvane::Status::kOk) {
    EXPECT_EQ(said, zvtest::Said(999, zvtest::kDone));
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / "out.bmp"), memory.output);
    EXPECT_EQ(zvtest::ReadFileOrDie(dir / "in.bmp"), input);
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.bmp", "out.bmp"}));
    return 999;
  }
  EXPECT_EQ(said, zvtest::Said(1, zelvane::StatusMessage(memory.status)));
  EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), "");
  return 1;
}

std::string BadFile(const std::string& name) { return ZELVANE_BAD_FILES "/" + name; }

// The folder holds what the table (testing/broken_files.cpp) makes, file
// for file, and the manifest it writes for readers.
TEST(BadFiles, TheManifestNamesEveryFileOnce) {
  ASSERT_FALSE(zvtest::BrokenFiles().empty());
  std::set<std::string> named;
  for (const zvtest::BrokenFile& broken : zvtest::BrokenFiles()) {
    EXPECT_TRUE(named.insert(broken.name).second) << broken.name << " is named twice";
    Bytes stored;
    EXPECT_TRUE(zvtest::ReadFile(BadFile(broken.name), &stored)) << broken.name;
    EXPECT_TRUE(stored == zvtest::Broken(broken)) << broken.name << " is not what the table makes";
  }
  for (const auto& [file, what] : zvtest::TreeOf(ZELVANE_BAD_FILES)) {
    if (file != "manifest.txt") {
      EXPECT_EQ(named.count(file), 1u) << file << " is not in the table";
    }
  }
  const Bytes manifest = zvtest::ReadFileOrDie(BadFile("manifest.txt"));
  EXPECT_EQ(std::string(manifest.begin(), manifest.end()), zvtest::BadFilesManifest());
}

TEST(BadFiles, EachIsRefusedWithItsMessageAndNothingWritten) {
  for (const zvtest::BrokenFile& broken : zvtest::BrokenFiles()) {
    SCOPED_TRACE(broken.name);
    const Bytes input = zvtest::ReadFileOrDie(BadFile(broken.name));
    const std::string message = zelvane::StatusMessage(broken.status);

    zelvane::fuzz::MemoryOutcome memory =
        zelvane::fuzz::CheckCharcoalMemory(input.data(), input.size());
    EXPECT_EQ(memory.fault, "");
    EXPECT_EQ(memory.status, broken.status) << zelvane::StatusText(memory.status);

    TempDir dir;
    zvtest::WriteFile(dir / "in.bmp", input);
    zvtest::WriteFile(dir / "old.bmp", {'o', 'l', 'd'});
    const zvtest::Tree before = zvtest::TreeOf(dir.path());
    const std::string refused = zvtest::Said(1, message);
    EXPECT_EQ(zvtest::CallText(dir / "in.bmp", dir / "new.bmp"), refused);
    EXPECT_EQ(zvtest::CallText(dir / "in.bmp", dir / "old.bmp"), refused);
    EXPECT_EQ(zvtest::CallText(dir / "in.bmp", dir / "in.bmp"), refused);
    EXPECT_EQ(zvtest::TreeDiff(before, zvtest::TreeOf(dir.path())), "");
  }
}

// Valid files of several layouts, which must be accepted whole, and one
// whose larger header holds filler that a reader may take as fields.
const char* const kSweepFiles[] = {"f-fixture.bmp",
                                   "top-down.bmp",
                                   "24-bit-os2.bmp",
                                   "8-bit-rle8.bmp",
                                   "16-bit-565-bit-fields.bmp",
                                   "32-bit-bgra-v5-profile.bmp",
                                   "v5-header-and-gap.bmp"};
bool MustBeAccepted(const std::string& name) { return name != "v5-header-and-gap.bmp"; }

TEST(BadFiles, EveryPrefixOfAValidFileIsRefusedUntilItIsWhole) {
  for (const char* name : kSweepFiles) {
    const Bytes whole = Seed(name);
    for (size_t length = 0; length <= whole.size(); ++length) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(length) + " bytes");
      const int result = ExpectSafe(Bytes(whole.begin(), whole.begin() + length));
      if (length < whole.size()) {
        EXPECT_EQ(result, 1);
      } else if (MustBeAccepted(name)) {
        EXPECT_EQ(result, 999);
      }
      if (HasFailure()) return;
    }
  }
}

TEST(BadFiles, EveryHeaderByteFlippedIsRefusedOrProcessedCorrectly) {
  for (const char* name : kSweepFiles) {
    const Bytes valid = Seed(name);
    const size_t offBits = zvtest::Le32(valid, 10);
    int accepted = 0, refused = 0;
    for (size_t at = 0; at < offBits; ++at) {
      SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at) + " flipped");
      Bytes flipped = valid;
      flipped[at] = static_cast<uint8_t>(~flipped[at]);
      (ExpectSafe(flipped) == 999 ? accepted : refused) += 1;
      if (HasFailure()) return;
    }
    // Both kinds occur (a flipped signature is refused, a flipped
    // resolution is not), so the sweep exercises both paths.
    EXPECT_GT(accepted, 0) << name;
    EXPECT_GT(refused, 0) << name;
  }
}

}  // namespace
