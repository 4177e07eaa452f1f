# Installs the build into a fresh prefix, checks what lands there, and builds
# and runs the C host against the installed copy: once as a CMake project that
# calls find_package(VyrSdFile), once compiled with the flags of pkg-config.
# Arguments (-D): BUILD_DIR SOURCE_DIR WORK_DIR GENERATOR C_COMPILER LIBDIR
# INCLUDEDIR and SANITIZER (may be empty).
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
run_step("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(header VyrSdFile.h VyrUtil.h VyrPort.h VyrKxutil.h VyrPlatformExport.h)
  if(NOT EXISTS ${prefix}/${INCLUDEDIR}/${header})
    message(FATAL_ERROR "not installed: ${INCLUDEDIR}/${header}")
  endif()
endforeach()
foreach(library VyrSdFile VyrUtil VyrPort VyrKxutil)
  if(NOT EXISTS ${prefix}/${LIBDIR}/lib${library}.so)
    message(FATAL_ERROR "not installed: ${LIBDIR}/lib${library}.so")
  endif()
endforeach()
foreach(file cmake/VyrSdFile/VyrSdFileConfig.cmake cmake/VyrSdFile/VyrSdFileConfigVersion.cmake
             cmake/VyrSdFile/VyrSdFileTargets.cmake pkgconfig/vyrsdfile.pc)
  if(NOT EXISTS ${prefix}/${LIBDIR}/${file})
    message(FATAL_ERROR "not installed: ${LIBDIR}/${file}")
  endif()
endforeach()

# A sanitizer build's libraries need the host built the same way.
set(sanitize "")
if(SANITIZER)
  set(sanitize -fsanitize=${SANITIZER})
endif()

run_step("the CMake host project"
  ${CMAKE_CTEST_COMMAND} --build-and-test ${SOURCE_DIR}/tests/install ${WORK_DIR}/cmake-host
  --build-generator ${GENERATOR}
  --build-options -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
                  "-DCMAKE_C_FLAGS=${sanitize}" "-DCMAKE_EXE_LINKER_FLAGS=${sanitize}"
  --test-command ${CMAKE_CTEST_COMMAND} --output-on-failure)

execute_process(
  COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
          pkg-config --cflags --libs vyrsdfile
  RESULT_VARIABLE result OUTPUT_VARIABLE flags ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "pkg-config failed: ${err}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run_step("compiling the host with the pkg-config flags"
  ${C_COMPILER} ${sanitize} -std=c11 -Wall -Wextra -pedantic -Werror ${SOURCE_DIR}/tests/install/host.c
  ${flags} -Wl,-rpath,${prefix}/${LIBDIR} -o ${WORK_DIR}/pc-host)
run_step("the pkg-config host" ${WORK_DIR}/pc-host ${WORK_DIR}/pc-host.txt)
