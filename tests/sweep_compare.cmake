# The failure sweep on the two platforms, case by case: every case of one is a
# case of the other with the same result code and outcome, except the known
# differences below, each of which must still be seen.
#   cmake -DWINE=<windows build>/sweep-results.txt -DSTANDIN=<native build>/sweep-results.txt
#         -P sweep_compare.cmake
# Lines are "operation|call|n|kind|result|outcome" (tests/sweep_test.cpp).

# Known differences: a pattern of "operation|call|n|kind", and why.
set(known
  "^CopyFilesTo (listed|patterns|all files|tree)\\|(GetFileAttributesW|SetFileAttributesW|MoveFileExW)\\|"
  "replacing the read-only dest\\c.dll by a rename: Wine (as root) replaces it, Windows refuses (5) and the library clears the mark and renames again, so the stand-in has one more attribute read and set and one more rename, and those after them come later"
  "^GetOsKind(Ex)?\\|"
  "the release: the stand-in machine reports XP SP3 (0x204), Wine's prefix a later release (0)")

if(NOT EXISTS "${WINE}")
  message("no Windows results at ${WINE}: run the Windows build's tests first")
  return()
endif()

function(read_results file prefix)
  file(STRINGS "${file}" lines)
  set(keys "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^|]+\\|[^|]+\\|[^|]+\\|[^|]+)\\|([^|]+\\|[^|]+)$")
      message(FATAL_ERROR "${file}: not a result line: ${line}")
    endif()
    string(MD5 id "${CMAKE_MATCH_1}")
    set(${prefix}_${id} "${CMAKE_MATCH_2}" PARENT_SCOPE)
    list(APPEND keys "${CMAKE_MATCH_1}")
  endforeach()
  set(${prefix}_keys "${keys}" PARENT_SCOPE)
endfunction()

read_results("${WINE}" wine)
read_results("${STANDIN}" standin)
list(LENGTH wine_keys wineCount)
list(LENGTH standin_keys standinCount)
if(wineCount EQUAL 0 OR standinCount EQUAL 0)
  message(FATAL_ERROR "no cases: ${wineCount} under Wine, ${standinCount} on the stand-in")
endif()

# Every difference as "key: Wine's / the stand-in's".
set(differences "")
set(all ${wine_keys} ${standin_keys})
list(REMOVE_DUPLICATES all)
foreach(key IN LISTS all)
  string(MD5 id "${key}")
  set(w "${wine_${id}}")
  set(s "${standin_${id}}")
  if(w STREQUAL "")
    set(w "(no case)")
  endif()
  if(s STREQUAL "")
    set(s "(no case)")
  endif()
  if(NOT w STREQUAL s)
    list(APPEND differences "${key}: ${w} under Wine, ${s} on the stand-in")
  endif()
endforeach()

list(LENGTH known knownLength)
math(EXPR lastKnown "${knownLength} - 2")
set(unknown "")
set(explained 0)
foreach(d IN LISTS differences)
  set(found FALSE)
  foreach(i RANGE 0 ${lastKnown} 2)
    list(GET known ${i} pattern)
    if(d MATCHES "${pattern}")
      set(found TRUE)
      set(seen_${i} TRUE)
    endif()
  endforeach()
  if(found)
    math(EXPR explained "${explained} + 1")
  else()
    list(APPEND unknown "${d}")
  endif()
endforeach()

set(failed FALSE)
if(unknown)
  string(REPLACE ";" "\n  " text "${unknown}")
  message("differences between Wine and the stand-in not known:\n  ${text}")
  set(failed TRUE)
endif()
foreach(i RANGE 0 ${lastKnown} 2)
  if(NOT seen_${i})
    math(EXPR r "${i} + 1")
    list(GET known ${i} pattern)
    list(GET known ${r} reason)
    message("known difference no longer seen: ${pattern} (${reason})")
    set(failed TRUE)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "the sweep differs between the platforms")
endif()
math(EXPR kinds "${knownLength} / 2")
message("sweep compared: ${wineCount} results under Wine, ${standinCount} on the stand-in (cases and runs without faults), "
        "${explained} differences, all of the ${kinds} known ones")
