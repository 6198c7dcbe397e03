# cmake -DOBJDUMP=... -DLIBRARY=... -P check_soft_float.cmake
# On 32-bit ARM without floating-point hardware, every double operation of
# the charcoal formula is a call into the run-time's routines: the library
# holds no VFP or NEON instruction, and calls the conversions, the
# multiplication and the addition.
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${LIBRARY}")
endif()

# Instruction lines read "  addr:\tmnemonic\toperands". VFP and NEON
# mnemonics start with v in unified syntax (vmul.f64, vldr, vmov), and with
# f in the older one (fmuld, fldd, fsitod, fmrx).
string(REPLACE "\n" ";" lines "${listing}")
set(fp_instructions)
foreach(line IN LISTS lines)
  if(line MATCHES "^ *[0-9a-f]+:\t([a-z0-9.]+)")
    set(mnemonic ${CMAKE_MATCH_1})
    if(mnemonic MATCHES "^v[a-z]" OR
       mnemonic MATCHES "^f(ld|st|add|sub|mul|div|cpy|cmp|sito|uito|tosi|toui|mdrr|mrrd|mdhr|mdlr|mrdh|mrdl|msr|mrs|mxr|mrx|neg|abs|sqrt|mac|msc|nmul|nmac|nmsc)")
      list(APPEND fp_instructions "${line}")
    endif()
  endif()
endforeach()
if(fp_instructions)
  list(LENGTH fp_instructions count)
  list(SUBLIST fp_instructions 0 10 first)
  string(REPLACE ";" "\n" first "${first}")
  message(FATAL_ERROR "${count} floating-point instructions in ${LIBRARY}, e.g.\n${first}")
endif()

# i2d or ui2d: a byte to double; d2iz or d2uiz: truncation to an integer.
foreach(routine "__aeabi_u?i2d" "__aeabi_dmul" "__aeabi_dadd" "__aeabi_d2u?iz")
  if(NOT listing MATCHES "<${routine}(@plt)?>")
    message(FATAL_ERROR "${LIBRARY} never calls ${routine}")
  endif()
endforeach()
message(STATUS "no floating-point instructions; double arithmetic through __aeabi_* calls")
