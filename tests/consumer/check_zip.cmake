# Makes the Windows build's ZIP with cpack and checks that it holds the DLL, its
# import library, the static library, the headers, the tool and the reference.
#   cmake -DBUILD=<windows build folder> -P check_zip.cmake
file(REMOVE_RECURSE ${BUILD}/package)
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G ZIP --config ${BUILD}/CPackConfig.cmake
                        -B ${BUILD}/package
                WORKING_DIRECTORY ${BUILD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed:\n${out}")
endif()
file(GLOB zips ${BUILD}/package/NorvekSetup-*.zip)
list(LENGTH zips n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "expected one archive in ${BUILD}/package, found: ${zips}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zips} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "can't list ${zips}")
endif()
foreach(f bin/setuplib.dll lib/libsetuplib.dll.a lib/libsetuplib.a include/setuplib/setuplib.h
          include/setuplib/codes.h
          include/setuplib/dll/setuplib_dll.h include/platform/platform.h bin/NorvekShortcut.exe
          share/doc/NorvekSetup/api.md lib/cmake/NorvekSetup/NorvekSetupConfig.cmake)
  string(REGEX MATCH "[^\n]*/${f}\n" hit "${listing}")
  if(NOT hit)
    message(FATAL_ERROR "${zips} lacks ${f}:\n${listing}")
  endif()
endforeach()
string(REGEX MATCHALL "\n" lines "\n${listing}")
list(LENGTH lines count)
message(STATUS "${zips}: ${count} entries, every expected file present")
