/* Small-model MZ executable: the code segment at offset 0, then the data segment
   (guard, read-only data, data, BSS, stack, heap) at offset 0 of its own segment.
   The header is emitted here; no relocations are needed because SS is relative to
   the load segment and the start-up copies SS into DS and ES. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
STACK_SIZE = 16000;
MIN_HEAP = 2048;

SECTIONS {
  .header 0 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__file_size % 512)
    SHORT((__file_size + 511) / 512)
    SHORT(0)
    SHORT(2)
    SHORT((__heap_start - __data_file_size + MIN_HEAP + 15) / 16)
    SHORT(0xFFFF)
    SHORT(__code_paras)
    SHORT(__stack_end)
    SHORT(0)
    SHORT(_start)
    SHORT(0)
    SHORT(0x1C)
    SHORT(0)
    SHORT(0) SHORT(0)
  }

  .text 0 : AT(32) {
    KEEP(*(.text.start))
    *(.text .text.*)
    . = ALIGN(16);
  }
  __code_paras = SIZEOF(.text) / 16;

  .data 0 : AT(32 + SIZEOF(.text)) {
    /* Offset 0 is the null pointer: no object may live there. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *(.rodata .rodata.*)
    *(.data .data.*)
    __init_array_start = .;
    *(.init_array .init_array.* .ctors .ctors.*)
    __init_array_end = .;
    . = ALIGN(2);
  }
  __data_file_size = SIZEOF(.data);

  .bss (NOLOAD) : {
    __bss_start = .;
    *(.bss .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    . += STACK_SIZE;
    __stack_end = .;
    . = ALIGN(16);
    __heap_start = .;
  }

  __file_size = 32 + SIZEOF(.text) + SIZEOF(.data);

  ASSERT(SIZEOF(.text) <= 0x10000, "code does not fit 64 KB")
  ASSERT(__heap_start + MIN_HEAP <= 0x10000, "data, stack and minimum heap do not fit 64 KB")
  ASSERT(__init_array_start == __init_array_end, "global constructors are not supported")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) *(.debug*) *(.fini_array*) *(.dtors*) }
}
