// The real-mode part of VORTLING.EXE: the MZ header, the processor check,
// the extended memory, the switch to 32-bit protected mode and the way back
// to real mode for each call of DOS or the BIOS, and the exit to DOS.
//
// The program's 32-bit part (start.S and everything compiled in C++) runs
// in flat protected mode with interrupts disabled: its code and data
// segments start at the extended memory block the XMS driver gives it (the
// program is linked at address 0 there) and reach 4 GiB, so that
// conventional memory is reached by wrapping round (the linear address
// minus the block's). For a call of DOS it far-calls stub_call, which goes
// back to real mode, issues the interrupt with the registers in stub_regs,
// takes the hardware interrupts that waited, and returns in protected mode.
//
// Everything up to the processor check uses only instructions an 8086 runs.

  .code16
  .set SEL_CODE32, 0x08
  .set SEL_DATA32, 0x10
  .set SEL_CODE16, 0x18
  .set SEL_DATA16, 0x20
  // Extended memory taken at least, in KiB: the program, its buffers and
  // its heap.
  .set MIN_KIB, 4096
  // The transfer buffer after the load image, in paragraphs (60 KiB).
  .set TRANSFER_PARAGRAPHS, 0xF00

// The MZ header: no relocations, 2 paragraphs; DOS loads the stub and the
// 32-bit part behind it into conventional memory, and gives the program
// at least the transfer buffer after them.
  .section .mzheader, "a"
  .ascii "MZ"
  .word mz_last_page_bytes
  .word mz_pages
  .word 0
  .word 2
  .word TRANSFER_PARAGRAPHS
  .word 0xffff
  .word 0
  .word stub_stack_top
  .word 0
  .word stub_entry
  .word 0
  .word 0x1c
  .word 0
  .word 0, 0

  .section .stub, "awx"
  .globl stub_entry
stub_entry:
  mov %cs, %ax
  mov %ax, %ds
  mov %es, psp_segment
  mov %ax, %ss
  mov $stub_stack_top, %sp

  // An 8086 or 80186 keeps flags 12 to 15 set.
  pushf
  pop %ax
  and $0x0fff, %ax
  push %ax
  popf
  pushf
  pop %ax
  and $0xf000, %ax
  cmp $0xf000, %ax
  je not_386
  // From here a 286 at least: its machine status word tells whether a
  // memory manager runs DOS in virtual 8086 mode.
  smsw %ax
  test $1, %al
  jnz in_v86
  // A 286 in real mode keeps flags 12 to 14 clear.
  pushf
  pop %ax
  or $0x7000, %ax
  push %ax
  popf
  pushf
  pop %ax
  test $0x7000, %ax
  jz not_386

  // The stub's and the transfer buffer's linear addresses.
  movzwl %sp, %esp
  xor %eax, %eax
  mov %cs, %ax
  mov %ax, stub_segment
  shl $4, %eax
  mov %eax, stub_linear
  mov $image_end_paragraphs, %bx
  add stub_segment, %bx
  mov %bx, transfer_segment
  xor %eax, %eax
  mov psp_segment, %ax
  shl $4, %eax
  mov %eax, psp_linear

  // The XMS driver, its largest free block, locked, and the A20 line.
  mov $0x4300, %ax
  int $0x2f
  cmp $0x80, %al
  jne no_xms
  push %es
  mov $0x4310, %ax
  int $0x2f
  mov %bx, xms_entry
  mov %es, xms_entry+2
  pop %es
  mov $0x08, %ah
  lcall *xms_entry
  cmp $MIN_KIB, %ax
  jb no_xms
  mov %ax, block_kib
  mov %ax, %dx
  mov $0x09, %ah
  lcall *xms_entry
  test %ax, %ax
  jz no_xms
  mov %dx, xms_handle
  movb $1, xms_allocated
  mov $0x0c, %ah
  lcall *xms_entry
  test %ax, %ax
  jz no_xms
  mov %bx, block_linear
  mov %dx, block_linear+2
  movb $1, xms_locked
  mov $0x05, %ah
  lcall *xms_entry
  test %ax, %ax
  jz no_a20
  movb $1, a20_enabled

  // The 32-bit part, as DOS loaded it behind the stub, into the block.
  mov $image_start_paragraphs, %ax
  add stub_segment, %ax
  mov %ax, move_source+2
  mov xms_handle, %ax
  mov %ax, move_target_handle
  mov $move_length, %si
  mov $0x0b, %ah
  lcall *xms_entry
  test %ax, %ax
  jz no_xms

  // The descriptors' bases: the block for the 32-bit segments, the stub
  // for the 16-bit ones.
  mov block_linear, %eax
  mov $gdt + SEL_CODE32, %bx
  call set_base
  mov $gdt + SEL_DATA32, %bx
  call set_base
  mov stub_linear, %eax
  mov $gdt + SEL_CODE16, %bx
  call set_base
  mov $gdt + SEL_DATA16, %bx
  call set_base
  mov stub_linear, %eax
  add $gdt, %eax
  mov %eax, gdtr+2
  mov stub_linear, %eax
  add $idt, %eax
  mov %eax, pm_idtr+2
  // One interrupt gate for each processor exception, to a 16-byte entry
  // of exception_entries (start.S).
  mov $exception_entries, %eax
  mov $idt, %di
  mov $32, %cx
1:
  mov %ax, (%di)
  movw $SEL_CODE32, 2(%di)
  movw $0x8e00, 4(%di)
  mov %eax, %edx
  shr $16, %edx
  mov %dx, 6(%di)
  add $16, %eax
  add $8, %di
  loop 1b
  mov stub_segment, %ax
  mov %ax, real_mode_call+2
  mov %ax, real_mode_exit+2

  // However DOS ends the program (its exit, or an Abort of a critical
  // error), it continues at the PSP's termination address: there the stub
  // gives back what it took (on_terminated) before the parent goes on.
  mov psp_segment, %bx
  mov stub_segment, %dx
  push %ds
  mov %bx, %ds
  mov 0x0a, %ax
  mov 0x0c, %cx
  movw $on_terminated, 0x0a
  mov %dx, 0x0c
  pop %ds
  mov %ax, parent_return
  mov %cx, parent_return+2

  // Ctrl+C and Ctrl+Break are noted, never answered by DOS ending the
  // program while its memory is taken; a critical error fails the call.
  // DOS sets int 23h and 24h back at the exit itself; int 1Bh (the BIOS's
  // Ctrl+Break) is set back by the stub.
  mov $0x2523, %ax
  mov $on_break, %dx
  int $0x21
  mov $0x2524, %ax
  mov $on_critical_error, %dx
  int $0x21
  push %es
  mov $0x351b, %ax
  int $0x21
  mov %bx, old_int1b
  mov %es, old_int1b+2
  pop %es
  mov $0x251b, %ax
  mov $on_ctrl_break, %dx
  int $0x21
  movb $1, int1b_taken
  // DOS looks for Ctrl+C itself in every call while BREAK is on, and in
  // every output to the console in its cooked mode, writing "^C" where the
  // cursor is: BREAK goes off and the console (standard input and output,
  // when they are it) into raw mode for the run, and back at its end. The
  // program looks for the key itself (platform/dos/dos_call.cc).
  mov $0x3300, %ax
  int $0x21
  mov %dl, break_state
  mov $0x3301, %ax
  xor %dl, %dl
  int $0x21
  movb $1, break_taken
  xor %bx, %bx
  call console_to_raw
  mov $1, %bx
  call console_to_raw

  // Into protected mode, with what the 32-bit part needs in registers:
  // EBX the block's linear address, ECX its size, EDX the stub's linear
  // address, ESI the transfer buffer's, EDI the PSP's.
  cli
  lgdtl gdtr
  lidtl pm_idtr
  movzwl block_kib, %ecx
  shl $10, %ecx
  mov block_linear, %ebx
  mov stub_linear, %edx
  movzwl transfer_segment, %esi
  shl $4, %esi
  mov psp_linear, %edi
  mov %cr0, %eax
  or $1, %eax
  mov %eax, %cr0
  ljmpl $SEL_CODE32, $start32

// Puts handle BX into raw mode when it is the console (a device that is
// the standard input or output), keeping its device word in
// console_modes.
console_to_raw:
  mov $0x4400, %ax
  int $0x21
  jc 1f
  test $0x80, %dl
  jz 1f
  test $0x03, %dl
  jz 1f
  mov %bx, %si
  shl $1, %si
  mov %dx, console_modes(%si)
  xor %dh, %dh
  or $0x20, %dl
  mov $0x4401, %ax
  int $0x21
1:
  ret

// Sets the base of the descriptor at DS:BX to EAX.
set_base:
  push %eax
  mov %ax, 2(%bx)
  shr $16, %eax
  mov %al, 4(%bx)
  mov %ah, 7(%bx)
  pop %eax
  ret

// From protected mode back to real mode, in the stub's segment, with the
// stub's stack: entered with CS the 16-bit code selector.
.macro to_real_mode target
  mov $SEL_DATA16, %ax
  mov %ax, %ds
  mov %esp, saved_esp
  mov %ax, %es
  mov %ax, %fs
  mov %ax, %gs
  mov %ax, %ss
  mov $stub_stack_top, %esp
  mov %cr0, %eax
  and $0xfffffffe, %eax
  mov %eax, %cr0
  ljmp *\target
.endm

// Far-called by the 32-bit part (a 32-bit far call): issues the interrupt
// whose number stands in stub_vector with the registers of stub_regs, and
// puts the registers and flags it returned with there.
  .globl stub_call
stub_call:
  to_real_mode real_mode_call
call_in_real_mode:
  mov %cs, %ax
  mov %ax, %ds
  mov %ax, %es
  mov %ax, %ss
  lidtl real_mode_idtr
  sti
  mov stub_regs+0, %eax
  mov stub_regs+4, %ebx
  mov stub_regs+8, %ecx
  mov stub_regs+12, %edx
  mov stub_regs+16, %esi
  mov stub_regs+20, %edi
  mov stub_regs+24, %ebp
  push stub_regs+28
  mov stub_regs+30, %es
  pop %ds
  .byte 0xcd
  .globl stub_vector
stub_vector:
  .byte 0x21
  pushf
  mov %eax, %cs:stub_regs+0
  mov %ebx, %cs:stub_regs+4
  mov %ecx, %cs:stub_regs+8
  mov %edx, %cs:stub_regs+12
  mov %esi, %cs:stub_regs+16
  mov %edi, %cs:stub_regs+20
  mov %ebp, %cs:stub_regs+24
  mov %ds, %cs:stub_regs+28
  mov %es, %cs:stub_regs+30
  popw %cs:stub_regs+32
  cli
  mov %cs, %ax
  mov %ax, %ds
  lidtl pm_idtr
  mov %cr0, %eax
  or $1, %eax
  mov %eax, %cr0
  ljmp $SEL_CODE16, $back_in_protected_mode
back_in_protected_mode:
  mov $SEL_DATA16, %ax
  mov %ax, %ds
  mov $SEL_DATA32, %ax
  mov %ax, %ss
  mov saved_esp, %esp
  mov %ax, %es
  mov %ax, %fs
  mov %ax, %gs
  mov %ax, %ds
  lretl

// Jumped to by the 32-bit part to end the program with the status in
// stub_exit_status.
  .globl stub_exit
stub_exit:
  to_real_mode real_mode_exit
exit_in_real_mode:
  mov %cs, %ax
  mov %ax, %ds
  mov %ax, %ss
  lidtl real_mode_idtr
  sti
  mov stub_exit_status, %al
  mov %al, exit_status
  jmp release

not_386:
  mov $not_386_text, %dx
  jmp fail
in_v86:
  mov $v86_text, %dx
  jmp fail
no_a20:
no_xms:
  mov $no_xms_text, %dx
fail:
  mov $0x09, %ah
  int $0x21
  movb $1, exit_status
// Gives back what was taken and ends with exit_status.
release:
  call give_back
  mov exit_status, %al
  mov $0x4c, %ah
  int $0x21

// DOS's termination address while the program runs: DOS has ended it
// (freed its memory, set int 22h to 24h back) and continues here on the
// parent's stack. After an Abort nothing was given back yet.
on_terminated:
  pushf
  push %ax
  push %bx
  push %cx
  push %dx
  push %si
  push %ds
  push %es
  mov %cs, %ax
  mov %ax, %ds
  call give_back
  pop %es
  pop %ds
  pop %si
  pop %dx
  pop %cx
  pop %bx
  pop %ax
  popf
  ljmp *%cs:parent_return

// Gives back, once and in reverse, what the stub took: the console's mode,
// BREAK, int 1Bh, the A20 line and the extended memory. DS is the stub's.
give_back:
  cmpb $0, given_back
  jne 9f
  movb $1, given_back
  mov $1, %bx
  call console_back
  xor %bx, %bx
  call console_back
  cmpb $0, break_taken
  je 1f
  mov $0x3301, %ax
  mov break_state, %dl
  int $0x21
1:
  cmpb $0, int1b_taken
  je 1f
  push %ds
  mov $0x251b, %ax
  lds old_int1b, %dx
  int $0x21
  pop %ds
1:
  cmpb $0, a20_enabled
  je 1f
  mov $0x06, %ah
  lcall *xms_entry
1:
  cmpb $0, xms_locked
  je 1f
  mov $0x0d, %ah
  mov xms_handle, %dx
  lcall *xms_entry
1:
  cmpb $0, xms_allocated
  je 9f
  mov $0x0a, %ah
  mov xms_handle, %dx
  lcall *xms_entry
9:
  ret

// Sets handle BX's device word back when console_to_raw changed it.
console_back:
  mov %bx, %si
  shl $1, %si
  mov console_modes(%si), %dx
  test %dx, %dx
  jz 1f
  xor %dh, %dh
  mov $0x4401, %ax
  int $0x21
1:
  ret

// Ctrl+C or Ctrl+Break: noted for the 32-bit part, which ends the program
// once nothing must be left half done; the interrupted call goes on.
on_break:
  movb $1, %cs:stub_break
  iret

// Ctrl+Break, as the BIOS's keyboard handler tells it: noted as Ctrl+C is.
on_ctrl_break:
  movb $1, %cs:stub_break
  iret

// A critical error (a write-protected disk, a drive not ready, a sector
// that cannot be read) fails the call that met it, with error 83, instead
// of asking "Abort, Retry, Fail?"; its code (DI's low byte) is kept for
// the program to tell which failure it was. Where DOS allows no Fail, the
// answer is Abort: DOS ends the program as a crash would, and the stub
// gives back what it took (on_terminated).
on_critical_error:
  push %ax
  mov %di, %ax
  mov %al, %cs:stub_critical_code
  movb $1, %cs:stub_critical
  pop %ax
  mov $3, %al
  test $0x08, %ah
  jnz 1f
  mov $2, %al
1:
  iret

  .balign 4
  .globl stub_regs
// eax ebx ecx edx esi edi ebp (4 bytes each), ds es flags (2 each)
stub_regs:
  .space 36
  .globl stub_break
stub_break:
  .byte 0
  .globl stub_exit_status
stub_exit_status:
  .byte 0
  .globl stub_critical
// Set by a critical error, with its code; cleared by the program.
stub_critical:
  .byte 0
  .globl stub_critical_code
stub_critical_code:
  .byte 0
given_back:
  .byte 0
int1b_taken:
  .byte 0
break_taken:
  .byte 0
break_state:
  .byte 0
  .balign 2
// The device words of handles 0 and 1 before raw mode, 0 where unchanged.
console_modes:
  .word 0, 0
old_int1b:
  .word 0, 0
parent_return:
  .word 0, 0
exit_status:
  .byte 0
xms_allocated:
  .byte 0
xms_locked:
  .byte 0
a20_enabled:
  .byte 0
  .balign 4
saved_esp:
  .long 0
xms_entry:
  .long 0
xms_handle:
  .word 0
block_kib:
  .word 0
block_linear:
  .long 0
stub_segment:
  .word 0
transfer_segment:
  .word 0
psp_segment:
  .word 0
  .balign 4
stub_linear:
  .long 0
psp_linear:
  .long 0
real_mode_call:
  .word call_in_real_mode, 0
real_mode_exit:
  .word exit_in_real_mode, 0
// The XMS move of the 32-bit part: length, source (handle 0: a real-mode
// address), target (the block, from its start).
move_length:
  .long image_file_size_even
  .word 0
move_source:
  .word 0, 0
move_target_handle:
  .word 0
  .long 0

  .balign 8
gdt:
  .quad 0
  .word 0xffff, 0
  .byte 0, 0x9a, 0xcf, 0
  .word 0xffff, 0
  .byte 0, 0x92, 0xcf, 0
  .word 0xffff, 0
  .byte 0, 0x9a, 0x00, 0
  .word 0xffff, 0
  .byte 0, 0x92, 0x00, 0
gdt_end:
gdtr:
  .word gdt_end - gdt - 1
  .long 0
  .balign 4
pm_idtr:
  .word 32 * 8 - 1
  .long 0
  .balign 4
real_mode_idtr:
  .word 0x3ff
  .long 0
  .balign 8
idt:
  .space 32 * 8

not_386_text:
  .ascii "VORTLING needs a 386 or later processor.\r\n$"
v86_text:
  .ascii "VORTLING cannot run while a memory manager (such as EMM386) keeps the processor in\r\n"
  .ascii "virtual 8086 mode: start DOS without it, with HIMEM.SYS only.\r\n$"
no_xms_text:
  .ascii "VORTLING needs an XMS driver (such as HIMEM.SYS) with 4 MiB of free extended memory.\r\n$"

  .balign 16
stub_stack:
  .space 2048
stub_stack_top:
