# cmake -DWORD=<text> -DROOTS=<dir;dir> -P FindWordInSources.cmake
# Fails when WORD occurs in any C++ source or header under ROOTS, naming each
# place; fails too when it finds no sources at all, so a wrong path cannot
# pass unnoticed.
if(NOT WORD OR NOT ROOTS)
  message(FATAL_ERROR "usage: cmake -DWORD=<text> -DROOTS=<dir;dir> -P FindWordInSources.cmake")
endif()

set(scanned 0)
set(found "")
foreach(root IN LISTS ROOTS)
  file(GLOB_RECURSE sources "${root}/*.cpp" "${root}/*.h" "${root}/*.hpp" "${root}/*.cc")
  foreach(source IN LISTS sources)
    math(EXPR scanned "${scanned} + 1")
    file(STRINGS "${source}" hits REGEX "${WORD}")
    foreach(hit IN LISTS hits)
      string(STRIP "${hit}" hit)
      list(APPEND found "${source}: ${hit}")
    endforeach()
  endforeach()
endforeach()

if(scanned EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOTS}")
endif()
if(found)
  list(JOIN found "\n  " places)
  message(FATAL_ERROR "'${WORD}' must not occur here:\n  ${places}")
endif()
message(STATUS "'${WORD}' occurs in none of ${scanned} sources")
