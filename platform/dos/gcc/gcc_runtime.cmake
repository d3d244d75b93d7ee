# The C++ runtime for the DOS program, built for a 386 from GCC's own
# sources (Debian's gcc-12-source): the exception support and type
# information (libsupc++), the unwinder (libgcc's unwind-dw2), and the few
# pieces of libstdc++ the program calls out of line. The system's 32-bit
# libraries are built for a 686 (cmov, and endbr32 before every function),
# which a 386 does not run.
set(VORTLING_GCC_SOURCE_TARBALL "/usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz" CACHE FILEPATH
  "GCC's sources (package gcc-12-source), for the DOS program's C++ runtime")
set(gcc_root "${CMAKE_BINARY_DIR}/gcc-runtime-source/gcc-12.2.0")
set(gcc_members
  "gcc-12.2.0/libgcc/unwind*"
  "gcc-12.2.0/libgcc/gthr*"
  "gcc-12.2.0/include/dwarf2.*"
  "gcc-12.2.0/include/ansidecl.h"
  "gcc-12.2.0/libstdc++-v3/libsupc++/*"
  "gcc-12.2.0/libstdc++-v3/src/c++11/*"
  "gcc-12.2.0/libstdc++-v3/src/c++98/stdexcept.cc")
if(NOT EXISTS "${gcc_root}/libgcc/unwind-dw2.c")
  if(NOT EXISTS "${VORTLING_GCC_SOURCE_TARBALL}")
    message(FATAL_ERROR "The DOS program's C++ runtime is built from GCC's sources, "
                        "${VORTLING_GCC_SOURCE_TARBALL} (package gcc-12-source)")
  endif()
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/gcc-runtime-source")
  execute_process(
    COMMAND tar -xJf "${VORTLING_GCC_SOURCE_TARBALL}" --wildcards ${gcc_members}
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/gcc-runtime-source"
    RESULT_VARIABLE extracted)
  if(NOT extracted EQUAL 0)
    message(FATAL_ERROR "Could not unpack GCC's runtime sources from ${VORTLING_GCC_SOURCE_TARBALL}")
  endif()
endif()
# The unwinder's public header is generated from unwind-generic.h.
configure_file("${gcc_root}/libgcc/unwind-generic.h" "${CMAKE_BINARY_DIR}/gcc-runtime-include/unwind.h" COPYONLY)

set(supc "${gcc_root}/libstdc++-v3/libsupc++")
file(GLOB supc_sources "${supc}/*.cc")
# Not built: the verbose terminate handler (the runtime has its own), ARM's
# and transactional memory's pieces, and the demangler.
list(FILTER supc_sources EXCLUDE REGEX "/(vterminate|eh_arm|eh_tm|vtv_stubs|cp-demangle)\\.cc$")
set(libstdcxx_sources)
foreach(name functexcept cow-stdexcept cxx11-stdexcept sso_string string-inst cow-string-inst
             system_error functional snprintf_lite chrono thread condition_variable)
  list(APPEND libstdcxx_sources "${gcc_root}/libstdc++-v3/src/c++11/${name}.cc")
endforeach()
set(unwind_sources "${gcc_root}/libgcc/unwind-dw2.c" "${gcc_root}/libgcc/unwind-dw2-fde.c")

add_library(vortling_gcc_runtime STATIC ${unwind_sources} ${supc_sources} ${libstdcxx_sources}
                                        "${gcc_root}/libstdc++-v3/src/c++98/stdexcept.cc")
# GCC's sources, compiled as GCC's build compiles them, without this
# project's warnings.
target_compile_options(vortling_gcc_runtime PRIVATE -w
  $<$<COMPILE_LANGUAGE:C>:-fbuilding-libgcc -fexceptions -DIN_LIBGCC2 -DHIDE_EXPORTS>)
target_include_directories(vortling_gcc_runtime PRIVATE
  "${CMAKE_CURRENT_SOURCE_DIR}/platform/dos/gcc" "${CMAKE_BINARY_DIR}/gcc-runtime-include"
  "${gcc_root}/libgcc" "${gcc_root}/include" "${supc}" "${gcc_root}/libstdc++-v3/src/c++11")
set_source_files_properties(${supc_sources} ${libstdcxx_sources} PROPERTIES
  COMPILE_OPTIONS "-std=gnu++17")
set_source_files_properties("${gcc_root}/libstdc++-v3/src/c++98/stdexcept.cc" PROPERTIES
  COMPILE_OPTIONS "-std=gnu++98")
# The runtime's exception globals: one set, for the one thread.
set_source_files_properties("${supc}/eh_globals.cc" PROPERTIES
  COMPILE_OPTIONS "-std=gnu++17;-D__thread=")
