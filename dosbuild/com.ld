/* Memory image of a tiny-model .COM: one 64 KiB segment whose first 256 bytes are the PSP;
   the file holds the image from offset 100h (start-up first) to the end of .data; .bss and
   the stack follow it in memory only. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(start)

/* STACK_BYTES comes from the link's --defsym (dosbuild/DosProgram.cmake): a default
   assigned here from DEFINED(STACK_BYTES) won over --defsym in the pass that places the
   stack. */

SECTIONS
{
  . = 0x100;
  .text : {
    KEEP(*(.dos_start))
    *(.text .text.*)
  }
  .rodata : {
    *(.rodata .rodata.*)
  }
  .init_array : {
    __init_array_start = .;
    KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
    KEEP(*(.init_array .ctors))
    __init_array_end = .;
  }
  .data : {
    *(.data .data.*)
    /* One byte at least, so that the file runs to the end of .data. */
    BYTE(0)
  }
  __file_end = .;
  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.* COMMON)
    . = ALIGN(16);
    __bss_end = .;
  }
  __stack_bottom = .;
  . += STACK_BYTES;
  __stack_top = .;
  __program_paragraphs = (__stack_top + 15) / 16;

  /DISCARD/ : {
    *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) *(.group)
  }
}

ASSERT(__stack_top <= 0xFFF0, "the program, its data and its stack do not fit in 64 KiB")
ASSERT(SIZEOF(.init_array) % 4 == 0, "constructor table entries are 4 bytes")
