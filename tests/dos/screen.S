// SCREEN.COM: writes the text screen as it stands (B800:0000, 80 columns
// by 25 rows, a character and its colour each) to D:\SCREEN.DAT, for the
// tests to read back what the program showed.
  .code16
  .section .text
  .globl _start
_start:
  mov $0x3c00, %ax
  xor %cx, %cx
  mov $name, %dx
  int $0x21
  jc 1f
  mov %ax, %bx
  push %ds
  mov $0xb800, %ax
  mov %ax, %ds
  xor %dx, %dx
  mov $4000, %cx
  mov $0x40, %ah
  int $0x21
  pop %ds
  mov $0x3e, %ah
  int $0x21
1:
  mov $0x4c00, %ax
  int $0x21
name:
  .asciz "D:\\SCREEN.DAT"
