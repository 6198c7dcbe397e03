# The library's exports, in the order of their ordinals in zelvane.def
# (BMPCharcoal is 1): what check_exports.cmake and check_pe_exports.cmake
# expect, and nothing else.
set(zelvane_public_calls
  BMPCharcoal
  ZvStatusText
  ZvStatusSubject
  ZvVersion
  ZvCharcoalFile
  ZvCharcoalFileW
  ZvCharcoalMemory
  ZvCharcoalStream
  ZvCharcoalPixels)
