# cmake -DOBJDUMP=... -DLIBRARY=... -P check_no_fused_multiply_add.cmake
# On AArch64, GCC fuses a * b + c into one rounding unless told not to, and
# the charcoal formula is defined with a rounding after each operation: the
# library holds no fused multiply-add, scalar or vector, and does hold the
# formula's multiplications (so that the listing was read at all).
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

# Instruction lines read "  addr:\tmnemonic\toperands".
string(REPLACE "\n" ";" lines "${listing}")
set(fused)
set(multiplications 0)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9a-f]+:\t([a-z0-9.]+)")
    set(mnemonic ${CMAKE_MATCH_1})
    if(mnemonic MATCHES "^(fmadd|fmsub|fnmadd|fnmsub|fmla|fmls)$")
      list(APPEND fused "${line}")
    elseif(mnemonic STREQUAL "fmul")
      math(EXPR multiplications "${multiplications} + 1")
    endif()
  endif()
endforeach()
if(fused)
  list(LENGTH fused count)
  list(SUBLIST fused 0 10 first)
  string(REPLACE ";" "\n" first "${first}")
  message(FATAL_ERROR "${count} fused multiply-adds in ${LIBRARY}, e.g.\n${first}")
endif()
if(multiplications EQUAL 0)
  message(FATAL_ERROR "no fmul in ${LIBRARY}: not the code this check expects")
endif()
message(STATUS "no fused multiply-add; ${multiplications} separate multiplications")
