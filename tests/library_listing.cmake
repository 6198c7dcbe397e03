# What the checks that read a built library (check_*.cmake) share: its
# symbols, export table and machine code as the binutils list them. Every
# function reads ${LIBRARY}, with ${NM} or ${OBJDUMP}, and fails the check
# when the tool does.

# <var>: the names of the dynamic symbols a shared object defines.
function(defined_dynamic_symbols var)
  execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
  endif()
  string(REGEX REPLACE "\n$" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^.* " "" name "${line}")
    list(APPEND names "${name}")
  endforeach()
  set(${var} "${names}" PARENT_SCOPE)
endfunction()

# <var>: objdump -p of a DLL, its headers, import and export tables.
function(pe_headers var)
  execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${LIBRARY}")
  endif()
  set(${var} "${listing}" PARENT_SCOPE)
endfunction()

# <var>: the entries of the export names in pe_headers' <listing>, "[index]
# name" each: they follow "[Ordinal/Name Pointer] Table", one a line.
function(pe_export_name_entries listing var)
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+\\[[^\n]*\n)*)" table "${listing}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" entries "${CMAKE_MATCH_1}")
  set(${var} "${entries}" PARENT_SCOPE)
endfunction()

# <listing_var>: objdump -d of the library; <lines_var>: the same, a list
# of its lines.
function(disassembly listing_var lines_var)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${LIBRARY}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "objdump failed on ${LIBRARY}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(${listing_var} "${listing}" PARENT_SCOPE)
  set(${lines_var} "${lines}" PARENT_SCOPE)
endfunction()

# <var>: those of disassembly's <lines> that are instructions, which read
# "  addr:\tmnemonic\toperands", whose mnemonic matches <regex>.
function(instructions_matching lines regex var)
  set(found)
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9a-f]+:\t([a-z0-9.]+)" AND CMAKE_MATCH_1 MATCHES "${regex}")
      list(APPEND found "${line}")
    endif()
  endforeach()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# Fails when <instructions> (from instructions_matching) is not empty,
# counting them as <what> and showing the first ten.
function(fail_on_instructions instructions what)
  if(instructions)
    list(LENGTH instructions count)
    list(SUBLIST instructions 0 10 first)
    string(REPLACE ";" "\n" first "${first}")
    message(FATAL_ERROR "${count} ${what} in ${LIBRARY}, e.g.\n${first}")
  endif()
endfunction()
