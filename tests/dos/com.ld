/* A .COM program: one segment, loaded at offset 0x100. */
OUTPUT_FORMAT(binary)
SECTIONS { . = 0x100; .text : { *(.text*) *(.data*) *(.rodata*) } /DISCARD/ : { *(.note*) } }
