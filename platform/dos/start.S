// The start of the 32-bit part, the processor exceptions' entries and the
// far calls into the stub (stub.S), which runs in real mode below 1 MiB.

  .code32
  .set SEL_CODE16, 0x18
  .set SEL_DATA32, 0x10

  .section .text.start, "ax"
  .globl start32
// Jumped to by the stub, in protected mode with interrupts disabled: EBX
// the block's linear address, ECX its size, EDX the stub's linear address,
// ESI the transfer buffer's, EDI the PSP's. The stack starts at the
// block's end; .bss is zeroed before any C++ code runs.
start32:
  mov $SEL_DATA32, %ax
  mov %ax, %ds
  mov %ax, %es
  mov %ax, %fs
  mov %ax, %gs
  mov %ax, %ss
  mov %ecx, %esp
  and $-16, %esp
  push %edi
  push %esi
  push %edx
  push %ecx
  push %ebx
  mov $__bss_start, %edi
  mov $_end, %ecx
  sub %edi, %ecx
  xor %eax, %eax
  cld
  rep stosb
  call dos_start
  hlt

  .text
  .globl dos_far_call
// void dos_far_call(void): the stub's stub_call, with stub_regs and
// stub_vector set.
dos_far_call:
  push %ebp
  push %ebx
  push %esi
  push %edi
  lcall *stub_call_pointer
  cld
  pop %edi
  pop %esi
  pop %ebx
  pop %ebp
  ret

  .globl dos_far_exit
// void dos_far_exit(void), never returning: the stub's stub_exit.
dos_far_exit:
  ljmp *stub_exit_pointer

  .balign 16
  .globl exception_entries
// One 16-byte entry per processor exception 0 to 31.
exception_entries:
  .set vector, 0
  .rept 32
  .balign 16
  push $vector
  jmp exception_common
  .set vector, vector + 1
  .endr

exception_common:
  mov $SEL_DATA32, %ax
  mov %ax, %ds
  mov %ax, %es
  mov %ax, %ss
  pop %eax
  mov $exception_stack_top, %esp
  push %eax
  call dos_cpu_exception
  hlt

  .data
  .balign 4
stub_call_pointer:
  .long stub_call
  .word SEL_CODE16
  .balign 4
stub_exit_pointer:
  .long stub_exit
  .word SEL_CODE16

  .bss
  .balign 16
exception_stack:
  .space 8192
exception_stack_top:
