# Compiles SOURCE twice with COMPILER: once as it stands, which must succeed
# (so a failure below is not a wrong flag or path), and once with DEFINE set,
# which must fail with a diagnostic that contains EXPECTED.
# cmake -DCOMPILER=... -DSOURCE=... -DINCLUDE=... -DDEFINE=... -DEXPECTED=... -P ExpectCompileError.cmake
foreach(variable COMPILER SOURCE INCLUDE DEFINE EXPECTED)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "${variable} is not set")
  endif()
endforeach()

set(flags -std=c++17 -fsyntax-only -Wall -Wextra -I${INCLUDE})
execute_process(COMMAND ${COMPILER} ${flags} ${SOURCE}
  RESULT_VARIABLE plain_result ERROR_VARIABLE plain_errors)
if(NOT plain_result EQUAL 0)
  message(FATAL_ERROR "the control compile failed:\n${plain_errors}")
endif()

execute_process(COMMAND ${COMPILER} ${flags} -D${DEFINE} ${SOURCE}
  RESULT_VARIABLE refused_result ERROR_VARIABLE refused_errors)
if(refused_result EQUAL 0)
  message(FATAL_ERROR "compiled with ${DEFINE}, but it must not")
endif()
string(FIND "${refused_errors}" "${EXPECTED}" found)
if(found EQUAL -1)
  message(FATAL_ERROR "refused, but without \"${EXPECTED}\":\n${refused_errors}")
endif()
