# Builds VORTLING.EXE for DOS on a 386 or later with the system's GCC
# (Debian's g++ with g++-multilib): 32-bit code for a 386, run in
# protected mode by the program's own DOS extender (platform/dos/).
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(VORTLING_DOS ON)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_ASM_COMPILER gcc)
# No position-independent code, no stack protector, no endbr32 (a 386 has
# no such instruction); every function in a section of its own, so that
# the link keeps only what is called.
set(dos_flags "-m32 -march=i386 -fno-pic -fno-pie -fno-stack-protector -fcf-protection=none -ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${dos_flags}")
set(CMAKE_CXX_FLAGS_INIT "${dos_flags}")
set(CMAKE_ASM_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32 -nostdlib -static -no-pie -Wl,--gc-sections -Wl,--no-check-sections -Wl,-z,noexecstack -Wl,--no-warn-rwx-segments")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
