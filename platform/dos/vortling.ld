/* VORTLING.EXE: the MZ header, the real-mode stub (stub.S), then the
   32-bit part, linked at address 0 of the extended memory block it is
   copied to. The stub and the 32-bit part both start at address 0, each
   in its own segment; the file holds them one after the other. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(stub_entry)
SECTIONS {
  .mzheader 0 : AT(0) { KEEP(*(.mzheader)) }
  .stub 0 : AT(32) { KEEP(*(.stub)) . = ALIGN(16); }
  stub_size = SIZEOF(.stub);
  image_start_paragraphs = stub_size / 16;

  .text 0 : AT(32 + stub_size) {
    KEEP(*(.text.start))
    *(.text .text.*)
  }
  .rodata : { *(.rodata .rodata.*) }
  .eh_frame : {
    __EH_FRAME_BEGIN__ = .;
    KEEP(*(.eh_frame))
    LONG(0)
  }
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : { *(.data .data.*) . = ALIGN(16); }
  image_file_size = .;
  image_file_size_even = (image_file_size + 1) & ~1;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    _end = .;
  }
  image_end_paragraphs = (stub_size + image_file_size + 15) / 16;
  mz_file_size = 32 + stub_size + image_file_size;
  mz_last_page_bytes = mz_file_size % 512;
  mz_pages = (mz_file_size + 511) / 512;
  /DISCARD/ : { *(.note .note.*) *(.comment) *(.eh_frame_hdr) }
}
