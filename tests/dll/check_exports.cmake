# The export table of setuplib.dll against setuplib.h: every function the header
# declares is exported by its plain name, nothing else is, and the DLL needs no
# runtime DLL beside it.
#   cmake -DOBJDUMP=... -DDLL=setuplib.dll -DSOURCE=<source folder> -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/api_names.cmake)

norvek_header_functions(${SOURCE}/setuplib/setuplib.h functions)
list(LENGTH functions count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} functions found in setuplib.h: the parser is off")
endif()

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

# "[Ordinal/Name Pointer] Table" lists the names: "[   0] Name". Brackets
# become <> first: CMake's lists don't split inside brackets.
string(REPLACE "[" "<" dump "${dump}")
string(REPLACE "]" ">" dump "${dump}")
string(REGEX MATCH "<Ordinal/Name Pointer> Table[^\n]*\n(([ \t]+< *[0-9]+> [^\n]*\n)*)"
       table "${dump}")
string(REGEX MATCHALL "> [^\n]+" entries "${CMAKE_MATCH_1}")
set(exports "")
foreach(e IN LISTS entries)
  string(REGEX REPLACE "^> " "" name "${e}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
norvek_expect_same("exports of setuplib.dll against setuplib.h" "${functions}" "${exports}")

# Only the platform's own DLLs are imported (static runtime).
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(i IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" name "${i}")
  string(TOLOWER "${name}" lower)
  if(lower MATCHES "^lib")
    message(FATAL_ERROR "setuplib.dll imports ${name}: the runtime is not linked in")
  endif()
  list(APPEND dlls "${name}")
endforeach()

message(STATUS "${count} functions in setuplib.h, ${count} exports: ${exports}")
message(STATUS "imports: ${dlls}")
