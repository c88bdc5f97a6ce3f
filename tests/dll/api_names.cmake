# Names read from the library's headers, for the checks of the DLL and of the
# reference: whatever setuplib.h declares is what they expect.

# Functions declared in setuplib.h: a declaration starts at the line's start
# with its return type and has the name right before "(".
function(norvek_header_functions header out)
  file(STRINGS ${header} lines REGEX "^[A-Za-z].*[ *]([A-Za-z_][A-Za-z0-9_]*)\\(")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^(static_assert|constexpr|inline|namespace|using|#)")
      continue()
    endif()
    string(REGEX MATCH "([A-Za-z_][A-Za-z0-9_]*)\\(" m "${line}")
    list(APPEND names "${CMAKE_MATCH_1}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Functions declared in the DLL's C header (after its calling-convention macro).
function(norvek_dll_header_functions header out)
  file(READ ${header} text)
  string(REGEX MATCHALL "SETUPLIB_CALL +[A-Za-z_][A-Za-z0-9_]*\\(" decls "${text}")
  set(names "")
  foreach(d IN LISTS decls)
    string(REGEX REPLACE "SETUPLIB_CALL +([A-Za-z_][A-Za-z0-9_]*)\\(" "\\1" name "${d}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# Constants a header defines (#define NAME VALUEu) as NAME=VALUE, the value in
# decimal: the codes of setuplib/codes.h, which both headers include.
function(norvek_defined_constants header out)
  file(STRINGS ${header} lines REGEX "^#define [A-Z0-9_]+ (0x[0-9A-Fa-f]+|[0-9]+)u")
  _norvek_pairs("^#define ([A-Z0-9_]+) (0x[0-9A-Fa-f]+|[0-9]+)u.*" "${lines}" pairs)
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

function(_norvek_pairs regex items out)
  set(pairs "")
  foreach(item IN LISTS items)
    string(REGEX REPLACE "${regex}" "\\1" name "${item}")
    string(REGEX REPLACE "${regex}" "\\2" value "${item}")
    math(EXPR value "${value}" OUTPUT_FORMAT DECIMAL)
    list(APPEND pairs "${name}=${value}")
  endforeach()
  list(SORT pairs)
  set(${out} "${pairs}" PARENT_SCOPE)
endfunction()

# The value as the reference writes it: 0x and eight upper-case digits.
function(norvek_hex decimal out)
  math(EXPR hex "${decimal}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${hex}" 2 -1 digits)
  string(TOUPPER "${digits}" digits)
  string(LENGTH "${digits}" n)
  while(n LESS 8)
    string(PREPEND digits "0")
    math(EXPR n "${n} + 1")
  endwhile()
  set(${out} "0x${digits}" PARENT_SCOPE)
endfunction()

# Fails with a message naming what one list has and the other lacks.
function(norvek_expect_same what expected actual)
  set(missing ${expected})
  set(extra ${actual})
  if(actual)
    list(REMOVE_ITEM missing ${actual})
  endif()
  if(expected)
    list(REMOVE_ITEM extra ${expected})
  endif()
  if(missing OR extra)
    message(FATAL_ERROR "${what}: missing [${missing}] unexpected [${extra}]")
  endif()
endfunction()
