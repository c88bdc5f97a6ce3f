# docs/api.md and the DLL's C header against setuplib.h: every result code of
# setuplib/codes.h is in the reference with its value, every function has its
# section (a wide variant's may lie inside its ANSI form's), Inno Setup
# declaration and NSIS line, the C header declares the same functions, and both
# headers take their constants from codes.h alone.
#   cmake -DSOURCE=<source folder> -P check_reference.cmake
include(${CMAKE_CURRENT_LIST_DIR}/api_names.cmake)

set(header ${SOURCE}/setuplib/setuplib.h)
set(dll_header ${SOURCE}/setuplib/dll/setuplib_dll.h)
set(codes_header ${SOURCE}/setuplib/codes.h)
file(READ ${SOURCE}/docs/api.md doc)

norvek_header_functions(${header} functions)
norvek_defined_constants(${codes_header} constants)
list(LENGTH constants nc)
if(nc LESS 30)
  message(FATAL_ERROR "only ${nc} constants found in codes.h: the parser is off")
endif()

set(problems "")
set(codes 0)
foreach(pair IN LISTS constants)
  string(REGEX REPLACE "=.*" "" name "${pair}")
  string(REGEX REPLACE ".*=" "" value "${pair}")
  if(NOT name MATCHES "^ERR_")
    continue()
  endif()
  math(EXPR codes "${codes} + 1")
  string(FIND "${doc}" "${name}" at)
  if(at EQUAL -1)
    list(APPEND problems "result code ${name} is not in docs/api.md")
  endif()
  norvek_hex(${value} hex)
  string(FIND "${doc}" "${hex}" at)
  if(at EQUAL -1)
    list(APPEND problems "the value ${hex} of ${name} is not in docs/api.md")
  endif()
endforeach()

foreach(f IN LISTS functions)
  # A section of its own, or (a wide variant) one inside its ANSI form's.
  if(NOT doc MATCHES "\n####? ${f}\n")
    list(APPEND problems "docs/api.md lacks a heading ### ${f} or #### ${f}")
  endif()
  foreach(needle "external '${f}@files:setuplib.dll stdcall'" "setuplib::${f}(")
    string(FIND "${doc}" "${needle}" at)
    if(at EQUAL -1)
      list(APPEND problems "docs/api.md lacks: ${needle}")
    endif()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "docs/api.md:\n  ${text}")
endif()

norvek_dll_header_functions(${dll_header} dll_functions)
norvek_expect_same("functions of setuplib_dll.h against setuplib.h" "${functions}" "${dll_functions}")
foreach(h IN ITEMS ${header} ${dll_header})
  file(READ ${h} text)
  if(NOT text MATCHES "\n#include \"(setuplib/|\\.\\./)codes\\.h\"")
    message(FATAL_ERROR "${h} does not include setuplib/codes.h")
  endif()
  norvek_defined_constants(${h} own)
  string(REGEX MATCHALL "constexpr [a-z ]+ (ERR|COPY|OSKIND)_[A-Z0-9_]+" own_constexpr "${text}")
  if(own OR own_constexpr)
    message(FATAL_ERROR "${h} defines constants of its own: ${own} ${own_constexpr}")
  endif()
endforeach()

list(LENGTH functions nf)
message(STATUS "${codes} result codes and ${nf} functions documented; ${nf} functions alike in setuplib_dll.h; ${nc} constants in codes.h, included by both headers")
