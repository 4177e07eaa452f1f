# Flags every target of the project takes, through one interface target, so
# that they are set on targets and not globally.
add_library(vyr_build_flags INTERFACE)
target_compile_options(vyr_build_flags INTERFACE
  $<$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>>:-Wall -Wextra>
  $<$<BOOL:${VYR_WERROR}>:-Werror>)
if(NOT WIN32)
  # Positions past 2 GiB on 32-bit Linux, so that they are seen and refused.
  target_compile_definitions(vyr_build_flags INTERFACE _FILE_OFFSET_BITS=64)
endif()
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i.86|x86_64|AMD64)$")
  # 32-bit x86: doubles in SSE2 registers, not the x87 stack whose 80-bit
  # intermediates round differently (1020 * 1.4 + 20 truncates to 1447 there,
  # to 1448 in double), so that results match the 64-bit builds.
  target_compile_options(vyr_build_flags INTERFACE
    $<$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>>:-msse2 -mfpmath=sse>)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT WIN32
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i.86|x86_64|AMD64)$")
  # The per-thread buffers through TLS descriptors: in a shared library each
  # access then costs a few instructions once the library is loaded, where
  # the default dialect calls __tls_get_addr on every field read. A library
  # loaded later with dlopen still gets its blocks as usual.
  target_compile_options(vyr_build_flags INTERFACE -mtls-dialect=gnu2)
endif()
if(MINGW)
  # C99 printf (mingw's own) so that numbers format as on Linux, not msvcrt's.
  target_compile_definitions(vyr_build_flags INTERFACE __USE_MINGW_ANSI_STDIO=1)
  # One C runtime, msvcrt, for the DLLs and their hosts, so that a host's free
  # releases what the library allocated; libgcc, libstdc++ and winpthread are
  # linked in, so no mingw DLL has to travel with ours.
  target_link_options(vyr_build_flags INTERFACE -static-libgcc -static-libstdc++ -static)
  # The destructors of thread_local objects (a thread's value text) through the
  # thread-exit callback of the C runtime (libmingw32), which runs at the end
  # of every thread; libstdc++'s own, through winpthread's keys, left them
  # undone for threads from CreateThread once a std::thread had used the DLL.
  # Named here, before the libraries that the compiler adds, libmingw32's
  # __cxa_thread_atexit is the one linked.
  target_link_libraries(vyr_build_flags INTERFACE mingw32)
endif()
if(VYR_SANITIZER)
  target_compile_options(vyr_build_flags INTERFACE -fsanitize=${VYR_SANITIZER} -fno-omit-frame-pointer
                                                   -fno-sanitize-recover=all)
  target_link_options(vyr_build_flags INTERFACE -fsanitize=${VYR_SANITIZER})
endif()

# A shared library that exports only what its headers mark for export.
function(vyr_hidden_visibility target)
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON)
endfunction()

# Code behind the C interface: no exception may cross it, so the compiler
# refuses any throw, try or catch there.
function(vyr_no_exceptions target)
  target_compile_options(${target} PRIVATE
    $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<OR:$<CXX_COMPILER_ID:GNU>,$<CXX_COMPILER_ID:Clang>>>:-fno-exceptions>)
endfunction()

# A shared library that exports exactly the names of its export list (one a
# line): a .def file on Windows, a version script elsewhere.
function(vyr_limit_exports target list_file)
  file(STRINGS ${list_file} names)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${list_file})
  if(WIN32)
    set(def_text "LIBRARY ${target}\nEXPORTS\n")
    foreach(name IN LISTS names)
      string(APPEND def_text "    ${name}\n")
    endforeach()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}.def "${def_text}")
    target_sources(${target} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${target}.def)
  else()
    set(script_text "{\n  global:\n")
    foreach(name IN LISTS names)
      string(APPEND script_text "    ${name};\n")
    endforeach()
    string(APPEND script_text "  local:\n    *;\n};\n")
    set(map ${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
    file(WRITE ${map} "${script_text}")
    target_link_options(${target} PRIVATE -Wl,--version-script=${map} -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${map})
  endif()
endfunction()
