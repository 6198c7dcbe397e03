// The one status table (lib/format/status.h) against the two places that
// restate it for readers: zelvane.h's numbers and docs/api.md's table. A
// new status is a row of the table; these say what else to write.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/format/status.h"

namespace zelvane {
namespace {

// A file that cannot be opened gives an empty string, which the searches in the tests then report.
// Binary mode keeps the line ends as stored, and the docs test looks for a bare \n.
std::string ReadText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<const StatusRow*> RowsByCode() {
  std::vector<const StatusRow*> rows;
  for (const StatusRow& row : kStatusRows) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(),
            [](const StatusRow* a, const StatusRow* b) { return a->code < b->code; });
  return rows;
}

const char* SubjectWord(StatusSubject subject) {
  switch (subject) {
    case StatusSubject::kInput: return "input";
    case StatusSubject::kOutput: return "output";
    case StatusSubject::kNone: break;
  }
  return "none";
}

TEST(StatusTable, TheHeaderDefinesEachNumberAsTheTableGivesIt) {
  const std::string header = ReadText(ZELVANE_SOURCE_DIR "/include/zelvane.h");
  // Only the text between these two markers is searched, so a ZV_ number defined elsewhere in the
  // header is not taken for a status.
  const size_t from = header.find("typedef int32_t ZvStatus;");
  const size_t to = header.find("#define ZV_STATUS_IS_DAMAGED");
  ASSERT_NE(from, std::string::npos);
  ASSERT_NE(to, std::string::npos);
  const std::string statuses = header.substr(from, to - from);
  std::map<std::string, long> defined;
  const std::regex define(R"(#define (ZV_[A-Z0-9_]+) (-?[0-9]+))");
  for (auto it = std::sregex_iterator(statuses.begin(), statuses.end(), define);
       it != std::sregex_iterator(); ++it) {
    defined[(*it)[1]] = std::stol((*it)[2]);
  }
  for (const StatusRow& row : kStatusRows) {
    SCOPED_TRACE(row.name);
    // The count is checked before defined[row.name] is read, because operator[] would quietly add
    // a missing name with the value 0.
    ASSERT_EQ(defined.count(row.name), 1u) << "zelvane.h does not define it";
    EXPECT_EQ(defined[row.name], row.code);
    // Names matched to a row are dropped, so whatever is left after the loop is in the header
    // only. A second row of the same name would fail the count above.
    defined.erase(row.name);
  }
  for (const auto& [name, code] : defined) ADD_FAILURE() << name << " " << code << " has no row";
}

TEST(StatusTable, TheDocsListEachStatusAsTheTableGivesIt) {
  const std::string docs = ReadText(ZELVANE_SOURCE_DIR "/docs/api.md");
  std::string expected =
      "| number | status | subject | reason (ZvStatusText) |\n|---|---|---|---|\n";
  for (const StatusRow* row : RowsByCode()) {
    expected += "| " + std::to_string(row->code) + " | `" + row->name + "` | " +
                SubjectWord(row->subject) + " | " + row->reason + " |\n";
  }
  EXPECT_NE(docs.find(expected), std::string::npos)
      << "docs/api.md must hold the statuses' table as the status table gives it:\n"
      << expected;
}

}  // namespace
}  // namespace zelvane
