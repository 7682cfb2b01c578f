/* Small-model MZ executable: the code segment at offset 0, then the data segment
   (guard, read-only data, data, BSS, stack, heap) at offset 0 of its own segment.
   The header is emitted here; no relocations are needed because SS is relative to
   the load segment and the start-up copies SS into DS and ES.

   What only the start-up needs (processor check, command line, the stop's setting, profile reader and
   the reading of files, loaders, the results' preparations, the plan of where the resident part goes) is
   linked last in the code and first in the data, so that the resident part, which
   the run needs from the move on, is one stretch of code [0, __resident_code_end)
   and one of data [__resident_data_start, heap end); the move copies only those. The code that logs the results of calls ends
   the resident code and the names of the DOS errors begin the resident data
   ([__result_code_start, __resident_code_end) and [__resident_data_start,
   __result_data_end)): a run without result rules and without the "error"
   operand leaves them behind too. The code of the forms of data and answers
   (operand_forms.cpp and escape_bytes.S, then the file names and the marks of messages) ends the results' code, from __forms_code_start, and its
   data begins the results' data, up to __forms_data_end: a run whose rules name
   none of them leaves both behind. The file names' and the marks' code ends that,
   from __names_code_start, and their data begins it, up to __names_data_end: a run
   that names no file, no program, PSP, time or duration, and puts no mark, leaves
   them behind as well.
   Inline functions of headers are claimed for the resident code first, so that
   the one copy the linker keeps is never a start-up one. */
OUTPUT_FORMAT(binary)
ENTRY(_start)
STACK_SIZE = 13000;  /* the loading uses 9 356 bytes of it at most (bench/startup_profile.sh) */
MIN_HEAP = 2048;

SECTIONS {
  .header 0 : AT(0) {
    SHORT(0x5A4D)
    SHORT(__file_size % 512)
    SHORT((__file_size + 511) / 512)
    SHORT(0)
    SHORT(2)
    SHORT(__extra_paras)
    SHORT(__extra_paras)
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
    *(.text._Z11text_lengthPKc .text._Z13text_copy_cutPcPKct .text._Z11texts_equalPKcS0_)
    *(.text._Z15is_blank_or_tabc .text._Z11fold_letterc .text._Z14is_folded_namePKcS0_)
    *(EXCLUDE_FILE(*profile_reader.cpp.o *rule_table.cpp.o *setup_list.cpp.o *command_words.cpp.o *hex_reading.cpp.o *command_line.cpp.o *stop_setting.cpp.o *configuration_load.cpp.o *result_preparation.cpp.o *dos_startup.cpp.o *dos_residence.cpp.o *dos_stream_reading.cpp.o *dos_loading.cpp.o *processor_check.S.o *call_results.cpp.o *result_operands.cpp.o *operand_forms.cpp.o *file_names.cpp.o *message_marks.cpp.o *hook_results.cpp.o *error_names.cpp.o) .text EXCLUDE_FILE(*profile_reader.cpp.o *rule_table.cpp.o *setup_list.cpp.o *command_words.cpp.o *hex_reading.cpp.o *command_line.cpp.o *stop_setting.cpp.o *configuration_load.cpp.o *result_preparation.cpp.o *dos_startup.cpp.o *dos_residence.cpp.o *dos_stream_reading.cpp.o *dos_loading.cpp.o *processor_check.S.o *call_results.cpp.o *result_operands.cpp.o *operand_forms.cpp.o *file_names.cpp.o *message_marks.cpp.o *hook_results.cpp.o *error_names.cpp.o) .text.*)
    . = ALIGN(16);
    __result_code_start = .;
    *call_results.cpp.o(.text .text.*)
    *result_operands.cpp.o(.text .text.*)
    *hook_results.cpp.o(.text .text.*)
    *error_names.cpp.o(.text .text.*)
    *(.result_text)
    . = ALIGN(16);
    __forms_code_start = .;
    *operand_forms.cpp.o(.text .text.*)
    *(.forms_text)
    . = ALIGN(16);
    __names_code_start = .;
    *file_names.cpp.o(.text .text.*)
    *message_marks.cpp.o(.text .text.*)
    *(.marks_text)
    . = ALIGN(16);
    __resident_code_end = .;
    *(.text .text.*)
    . = ALIGN(16);
    __code_end = .;
  }
  __code_paras = SIZEOF(.text) / 16;

  /* An output section of its own, so that no resident string is merged into it. */
  .startup_data 0 : AT(32 + SIZEOF(.text)) {
    /* Offset 0 is the null pointer: no object may live there. */
    LONG(0) LONG(0) LONG(0) LONG(0)
    *profile_reader.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *rule_table.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *setup_list.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *command_words.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *hex_reading.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *command_line.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *stop_setting.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *configuration_load.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *result_preparation.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *dos_startup.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *dos_residence.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    *dos_loading.cpp.o(.rodata .rodata.* .data .data.* .bss .bss.*)
    . = ALIGN(16);
  }
  __resident_data_start = SIZEOF(.startup_data);

  .data __resident_data_start : AT(32 + SIZEOF(.text) + __resident_data_start) {
    *file_names.cpp.o(.rodata .rodata.*)
    *message_marks.cpp.o(.rodata .rodata.*)
    . = ALIGN(16);
    __names_data_end = .;
    *operand_forms.cpp.o(.rodata .rodata.* .data .data.*)
    . = ALIGN(16);
    __forms_data_end = .;
    *error_names.cpp.o(.rodata .rodata.*)
    *call_results.cpp.o(.rodata .rodata.*)
    *result_operands.cpp.o(.rodata .rodata.*)
    *hook_results.cpp.o(.rodata .rodata.*)
    . = ALIGN(16);
    __result_data_end = .;
    *(.rodata .rodata.*)
    *(.data .data.*)
    __init_array_start = .;
    *(.init_array .init_array.* .ctors .ctors.*)
    __init_array_end = .;
    . = ALIGN(2);
  }
  __data_file_size = __resident_data_start + SIZEOF(.data);

  /* The text slots share the deepest bytes of the program stack. A slot holds a
     text only inside an interception that examines a call, and calls are examined
     only from the start of the search for the child's program to the child's end;
     the program's own stack then holds about 8 700 of its 13 000 bytes at most,
     the private stack and the copy of the vector table that a stop puts back
     included, above the slots. The start-up and the end of
     the run, which may reach deeper, come before and after. The slots are not
     cleared at start: a slot is always filled before it is read. */
  .bss (NOLOAD) : {
    __bss_start = .;
    *(EXCLUDE_FILE(*text_slot_ring.cpp.o) .bss EXCLUDE_FILE(*text_slot_ring.cpp.o) .bss.*)
    *(COMMON)
    . = ALIGN(16);
    __bss_end = .;
    *text_slot_ring.cpp.o(.bss .bss.*)
    . = __bss_end + STACK_SIZE;
    __stack_end = .;
    . = ALIGN(16);
    __heap_start = .;
  }

  __file_size = 32 + SIZEOF(.text) + __data_file_size;
  __extra_paras = (__heap_start - __data_file_size + MIN_HEAP + 15) / 16;

  ASSERT(SIZEOF(.text) <= 0x10000, "code does not fit 64 KB")
  ASSERT(__heap_start + MIN_HEAP <= 0x10000, "data, stack and minimum heap do not fit 64 KB")
  ASSERT(SIZEOF(.bss) - (__bss_end - __bss_start) >= STACK_SIZE, "the text slots lie inside the stack")
  ASSERT(__init_array_start == __init_array_end, "global constructors are not supported")

  /DISCARD/ : { *(.eh_frame*) *(.comment) *(.note*) *(.gnu*) *(.debug*) *(.fini_array*) *(.dtors*) }
}
