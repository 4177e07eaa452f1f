# Installs the build into a fresh prefix, checks what lands there, and builds
# and runs the C host against the installed copy: once as a CMake project that
# calls find_package(VyrSdFile), once compiled with the flags of pkg-config;
# then the C example examples/read_molecule.c, compiled the same way.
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

# pkg-config as the README shows it, with the run-time path to a prefix that
# the loader does not search.
function(pkg_config out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_PATH=${prefix}/${LIBDIR}/pkgconfig
            pkg-config ${ARGN} vyrsdfile
    RESULT_VARIABLE result OUTPUT_VARIABLE text ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "pkg-config ${ARGN} failed: ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
pkg_config(flags --cflags --libs)
pkg_config(libdir --variable=libdir)
separate_arguments(flags UNIX_COMMAND "${flags}")
set(c_flags -std=c11 -Wall -Wextra -pedantic -Werror)
run_step("compiling the host with the pkg-config flags"
  ${C_COMPILER} ${sanitize} ${c_flags} ${SOURCE_DIR}/tests/install/host.c
  ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/pc-host)
run_step("the pkg-config host" ${WORK_DIR}/pc-host ${WORK_DIR}/pc-host.txt)

# The README's C example: molecule 2 of the bundled example file.
run_step("compiling examples/read_molecule.c"
  ${C_COMPILER} ${sanitize} ${c_flags} ${SOURCE_DIR}/examples/read_molecule.c
  ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/read_molecule)
execute_process(COMMAND ${WORK_DIR}/read_molecule ${SOURCE_DIR}/examples/example.sdf 2
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(expected "sodium acetate\n5 atoms, 3 bonds\nID: VX-0002\nFORMULA: C2H3NaO2\nMW: 82.03\n"
             "NOTES: salt, \"anhydrous\"\n")
string(JOIN "" expected ${expected})
if(NOT result EQUAL 0 OR NOT out STREQUAL expected OR NOT err STREQUAL "")
  message(FATAL_ERROR "read_molecule (${result}) printed:\n${out}\n${err}\nnot:\n${expected}")
endif()
