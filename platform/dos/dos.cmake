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

# vortling_dos_executable(TARGET FILE [SOURCE...]): FILE, an MZ program
# of app/main.cc and the core, with SOURCE linked in too.
function(vortling_dos_executable target file)
  add_executable(${target} app/main.cc platform/dos/stub.S platform/dos/start.S ${ARGN})
  set(script ${CMAKE_CURRENT_SOURCE_DIR}/platform/dos/vortling.ld)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${target}.elf LINK_DEPENDS ${script})
  target_link_options(${target} PRIVATE -Wl,-T,${script} -Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map)
  target_link_libraries(${target} PRIVATE vortling_core -Wl,--start-group vortling_gcc_runtime
                                          vortling_dos_libc -Wl,--end-group)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND objcopy -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/${file}
    COMMENT "${file}")
endfunction()

function(vortling_dos_program)
  vortling_dos_executable(vortling VORTLING.EXE)
  # The same program with the tests' stop points around its calls of DOS
  # and the BIOS (tests/dos/stop_point.cc).
  vortling_dos_executable(vorttest VORTTEST.EXE tests/dos/stop_point.cc)
  target_link_options(vorttest PRIVATE -Wl,--wrap=_ZN8vortling3dos9interruptEhRNS0_9RegistersE)
  target_include_directories(vorttest PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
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
foreach(case ctrl_c_start ctrl_break_start ctrl_c_conversion ctrl_break_conversion
             critical_write_protected critical_not_ready critical_read_fault read_only_image
             read_only_log disk_full write_protected name_changed reset_record_begun
             reset_mid_image reset_image_written reset_logged power_cut_fat)
  add_test(NAME dos_${case}
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/dos_fault_test.sh ${case}
            ${CMAKE_BINARY_DIR}/VORTTEST.EXE ${screen_com} ${VORTLING_DOS_REFERENCE_PROGRAM}
            ${CMAKE_BINARY_DIR}/dos-test-scratch)
endforeach()
