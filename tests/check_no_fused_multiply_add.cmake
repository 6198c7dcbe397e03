# cmake -DOBJDUMP=... -DLIBRARY=... -P check_no_fused_multiply_add.cmake
# On AArch64, GCC fuses a * b + c into one rounding unless told not to, and
# the charcoal formula is defined with a rounding after each operation: the
# library holds no fused multiply-add, scalar or vector, and does hold the
# formula's multiplications (so that the listing was read at all).
include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)
disassembly(listing lines)
instructions_matching("${lines}" "^(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)$" fused)
fail_on_instructions("${fused}" "fused multiply-adds")
instructions_matching("${lines}" "^fmul$" fmuls)
list(LENGTH fmuls multiplications)
if(multiplications EQUAL 0)
  message(FATAL_ERROR "no fmul in ${LIBRARY}: not the code this check expects")
endif()
message(STATUS "no fused multiply-add; ${multiplications} separate multiplications")
