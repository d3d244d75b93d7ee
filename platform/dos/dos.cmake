# The DOS program: VORTLING.EXE, the stub (stub.S) and the 32-bit part
# linked into one file by vortling.ld, with the runtime of its own
# (libc.cc, dos_call.cc, start.S) and GCC's C++ runtime built for a 386
# (gcc_runtime.cmake). Its tests run it in DOSBox (tests/dos/).
enable_language(C ASM)
include(${CMAKE_CURRENT_LIST_DIR}/gcc/gcc_runtime.cmake)

add_library(vortling_dos_libc STATIC platform/dos/libc.cc)
# The library the compiler's own calls end in: no exceptions through it,
# and no loop turned into a call of memset or memcpy, which it defines.
target_compile_options(vortling_dos_libc PRIVATE -ffreestanding -fno-exceptions
                                                 -fno-tree-loop-distribute-patterns)
target_include_directories(vortling_dos_libc PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

function(vortling_dos_program)
  add_executable(vortling app/main.cc platform/dos/stub.S platform/dos/start.S)
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/platform/dos/vortling.ld)
  set_target_properties(vortling PROPERTIES OUTPUT_NAME vortling.elf LINK_DEPENDS ${script})
  target_link_options(vortling PRIVATE -Wl,-T,${script} -Wl,-Map=${CMAKE_BINARY_DIR}/vortling.map)
  target_link_libraries(vortling PRIVATE vortling_core -Wl,--start-group vortling_gcc_runtime
                                         vortling_dos_libc -Wl,--end-group)
  add_custom_command(TARGET vortling POST_BUILD
    COMMAND objcopy -O binary $<TARGET_FILE:vortling> ${CMAKE_BINARY_DIR}/VORTLING.EXE
    COMMENT "VORTLING.EXE")
endfunction()

# The end-to-end tests in DOSBox, against the POSIX program built from the
# same sources (VORTLING_DOS_REFERENCE_PROGRAM).
set(VORTLING_DOS_REFERENCE_PROGRAM "" CACHE FILEPATH
  "The POSIX program whose output the DOS program's is compared with")
enable_testing()
set(screen_com ${CMAKE_BINARY_DIR}/SCREEN.COM)
add_custom_command(OUTPUT ${screen_com}
  COMMAND ${CMAKE_C_COMPILER} -m32 -c ${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/screen.S -o screen.o
  COMMAND ld -m elf_i386 -T ${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/com.ld screen.o -o ${screen_com}
  DEPENDS tests/dos/screen.S tests/dos/com.ld
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
add_custom_target(screen_com ALL DEPENDS ${screen_com})
foreach(case conversion screen_rows start_screen_quit)
  add_test(NAME dos_${case}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/dos_test.sh ${case}
            ${CMAKE_BINARY_DIR}/VORTLING.EXE ${screen_com} ${VORTLING_DOS_REFERENCE_PROGRAM}
            ${CMAKE_BINARY_DIR}/dos-test-scratch)
endforeach()
