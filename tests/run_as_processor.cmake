# Runs the kernel tests under qemu-user as another x86-64 processor, so that
# the run-time choice is made, and held to the formula, where the machine
# running the tests has more than that processor:
#   cmake -DQEMU=... -DCPU=Haswell -DPROGRAM=... -DEXPECTED=avx2_integer
#         [-DEXPECTED_32=...] [-DKERNEL=... -DEXPECTED_REFUSAL=...] -DFILTER=...
#         -P run_as_processor.cmake
# KERNEL is what ZELVANE_KERNEL asks for, EXPECTED_REFUSAL a part of the
# refusal the choice must then give.
# Skipped (CTest matches "Kernel choice test skipped:") where qemu-x86_64 is
# missing, failed instead when ZELVANE_REQUIRE_ALL=1 (CI).
if(NOT QEMU OR NOT EXISTS "${QEMU}")
  if("$ENV{ZELVANE_REQUIRE_ALL}" STREQUAL "1")
    message(FATAL_ERROR "The kernel choice test needs qemu-x86_64 (Debian: qemu-user), which is not installed")
  endif()
  message("Kernel choice test skipped: qemu-x86_64 (Debian: qemu-user) is not installed")
  return()
endif()
set(ENV{ZELVANE_EXPECTED_CHOICE} "${EXPECTED}")
set(ENV{ZELVANE_EXPECTED_CHOICE_32} "${EXPECTED_32}")
set(ENV{ZELVANE_KERNEL} "${KERNEL}")
set(ENV{ZELVANE_EXPECTED_REFUSAL} "${EXPECTED_REFUSAL}")
execute_process(COMMAND "${QEMU}" -cpu "${CPU}" "${PROGRAM}" "--gtest_filter=${FILTER}"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the kernel tests failed as a ${CPU} processor (${result})")
endif()
