# cmake -DOBJDUMP=... -DLIBRARY=... -P check_soft_float.cmake
# On 32-bit ARM without floating-point hardware, every double operation of
# the charcoal formula is a call into the run-time's routines: the library
# holds no VFP or NEON instruction, and calls the conversions, the
# multiplication and the addition.
include(${CMAKE_CURRENT_LIST_DIR}/library_listing.cmake)
disassembly(listing lines)

# VFP and NEON mnemonics start with v in unified syntax (vmul.f64, vldr,
# vmov), and with f in the older one (fmuld, fldd, fsitod, fmrx).
instructions_matching("${lines}"
  "^(v[a-z]|f(ld|st|add|sub|mul|div|cpy|cmp|sito|uito|tosi|toui|mdrr|mrrd|mdhr|mdlr|mrdh|mrdl|msr|mrs|mxr|mrx|neg|abs|sqrt|mac|msc|nmul|nmac|nmsc))"
  fp_instructions)
fail_on_instructions("${fp_instructions}" "floating-point instructions")

# i2d or ui2d: a byte to double; d2iz or d2uiz: truncation to an integer.
foreach(routine "__aeabi_u?i2d" "__aeabi_dmul" "__aeabi_dadd" "__aeabi_d2u?iz")
  if(NOT listing MATCHES "<${routine}(@plt)?>")
    message(FATAL_ERROR "${LIBRARY} never calls ${routine}")
  endif()
endforeach()
message(STATUS "no floating-point instructions; double arithmetic through __aeabi_* calls")
