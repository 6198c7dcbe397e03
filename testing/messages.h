// The lines BMPCharcoal prints, as the tests expect them.
#ifndef ZELVANE_TESTING_MESSAGES_H
#define ZELVANE_TESTING_MESSAGES_H

namespace zvtest {
inline namespace messages {

constexpr char kDone[] = "Charcoal effect applied and saved to output.bmp\n";
constexpr char kOpenInput[] = "Failed to open input file.\n";
constexpr char kUnsupported[] = "Input file is not a supported BMP.\n";
constexpr char kReadInput[] = "Failed to read input file.\n";
constexpr char kOpenOutput[] = "Failed to open output file.\n";
constexpr char kWriteOutput[] = "Failed to write output file.\n";

}  // namespace messages
}  // namespace zvtest

#endif
