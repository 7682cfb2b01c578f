# log_message for the DOS build, in place of the portable intercept/log_message.cpp
# (see intercept/log_sink_parts.h):
#
#   void log_message(const char* format, const uint16_t* words, text_word_set text_words)
#
# It takes the commonest way itself: folding off, no failed open pending, nothing
# held, DOS not busy, and the log file opens. The message goes out inside the
# critical-error guard with the steps and calls of sink_message and format_to_file:
# the guard, the open, the expansion into a 256-byte chunk on this stack (the fast
# path, and the scan for what it leaves), the chunk to the stream, the close, the
# guard taken down. A message whose file does not open, or of which nothing reached
# the kept file, is held by hold_message, after note_failed_open or note_failed_try. Everything else (held text to write first, the DOS flags not
# looked up yet, DOS busy, no log file, opens failing) goes to sink_message, which
# takes the whole way.
#
# With folding on, a message is expanded into a text area on this stack and compared
# with the kept one: a repeat is counted and goes on as an empty format (no file
# call unless text is held); any other message goes to fold_new_message and then
# on as without folding. It is 16-bit code because it runs at every examined call.
#
# Compiled code calls it with calll, the arguments in EAX, EDX, ECX; it returns with
# retl and keeps EBX, ESI, EDI and EBP (it changes only their low halves, so
# it saves only those). DS = ES = SS; FS is free to change.
.code16
.section .text.log_message,"ax"

# format_output and word_list (intercept/formatter_fast.h)
.set OUT_PLACE, 0
.set OUT_ROOM, 4
.set OUT_COUNT, 6
.set OUT_REFUSED, 8
.set OUT_STREAM, 12
.set OUT_CHUNK, 16
.set OUT_STREAM_FAILED, 20
.set LIST_WORDS, 0
.set LIST_NEXT, 4
.set LIST_TEXT_WORDS, 8
.set CHUNK_SIZE, 256

# Locals, below BP.
.set CHUNK, -256
.set OUT, -280
.set LIST, -292
.set FORMAT, -294                   # kept for hold_message: expand_message moves SI on
.set LOCALS, 294

# intercept/log_sink_parts.h and platform/platform.h
.set SINK_FOLDING, 1
.set LOG_NOTHING_WRITTEN, 1
.set FOLD_KEEP, 192

# The folding way's locals, below BP: the text area (FOLD_KEEP characters) and the
# formatter's records.
.set FOLD_TEXT, -FOLD_KEEP
.set FOLD_OUT, FOLD_TEXT - 24
.set FOLD_LIST, FOLD_OUT - 12
.set FOLD_LOCALS, -FOLD_LIST

# The format in register \format expanded through the output record at \out(%bp)
# with the operand list at \list(%bp): the fast path, then the general scan for
# what it left. Leaves SI at what the fast path left.
.macro expand_message out, list, format
    leaw \out(%bp), %ax
    movzwl %ax, %eax
    movzwl \format, %edx
    leaw \list(%bp), %cx
    movzwl %cx, %ecx
    calll expand_fast
    movw %ax, %si
    cmpb $0, (%si)
    je 9f
    leaw \out(%bp), %ax             # what the fast path left
    movzwl %ax, %eax
    movzwl %si, %edx
    leaw \list(%bp), %cx
    movzwl %cx, %ecx
    calll format_rest
9:
.endm

.globl _Z11log_messagePKcPKth
_Z11log_messagePKcPKth:
    cmpb $0, sink_ways
    jne other_ways                  # folding, or opens failing
unfolded:
    cmpb $0, pending_buffer
    jne sink_message                # held text goes first: the whole way
    pushw %bx
    movw %ax, %bx
    cmpb $0, (%bx)
    je 2f                           # an empty format, nothing held: nothing to do
    cmpl $0, log_file_name
    je 1f
    cmpl $0, indos_flag
    je 1f                           # the flags are looked up the whole way
    movw indos_flag+2, %bx          # DOS busy: its InDOS or critical-error byte set
    movw %bx, %fs
    movw indos_flag, %bx
    movb %fs:(%bx), %bl
    pushw %si
    movw critical_error_flag+2, %si
    movw %si, %fs
    movw critical_error_flag, %si
    orb %fs:(%si), %bl
    popw %si
    jz written
1:  popw %bx
    jmp sink_message
2:  popw %bx
    retl

written:
    pushw %si
    pushw %di
    pushw %bp
    movw %sp, %bp
    subw $LOCALS, %sp
    movw %ax, %si                   # the format
    movw %ax, FORMAT(%bp)
    movw %dx, %di                   # the words
    movzwl %dx, %edx
    movl %edx, LIST+LIST_WORDS(%bp)
    movl $0, LIST+LIST_NEXT(%bp)
    movb %cl, LIST+LIST_TEXT_WORDS(%bp)
    calll guard_critical_errors     # a failing drive must not prompt, or end the child
    movl log_file_name, %eax
    calll _Z15log_stream_openPKc
    testw %ax, %ax
    jz not_opened
    movw %ax, %bx                   # the stream
    leaw CHUNK(%bp), %ax
    movzwl %ax, %eax
    movl %eax, OUT+OUT_PLACE(%bp)
    movl %eax, OUT+OUT_CHUNK(%bp)
    movl $CHUNK_SIZE, OUT+OUT_ROOM(%bp)   # the room, and a count of 0
    movb $0, OUT+OUT_REFUSED(%bp)
    movzwl %bx, %eax
    movl %eax, OUT+OUT_STREAM(%bp)
    movb $0, OUT+OUT_STREAM_FAILED(%bp)
    expand_message OUT, LIST, %si
    cmpb $0, OUT+OUT_STREAM_FAILED(%bp)
    jne 2f
    leaw CHUNK(%bp), %dx            # the chunk's bytes to the stream
    movw OUT+OUT_PLACE(%bp), %cx
    subw %dx, %cx
    jz 2f
    movzwl %bx, %eax
    movzwl %dx, %edx
    movzwl %cx, %ecx
    calll _Z12stream_writeP11text_streamPKct
2:  movzwl %bx, %eax
    calll _Z16log_stream_closeP11text_stream
    movb %al, %bl                   # a log_close_result
    calll unguard_critical_errors
    testb %bl, %bl
    jz 3f                           # written
    calll _Z14bios_tick_wordv       # the try began about now: no wait of its own to count
    calll note_failed_try
    cmpb $LOG_NOTHING_WRITTEN, %bl
    jne 3f                          # partly written: the rest is lost
    jmp hold
not_opened:
    calll unguard_critical_errors
    calll _Z14bios_tick_wordv       # the open began about now: no wait of its own to count
    calll note_failed_open
hold:
    movzwl FORMAT(%bp), %eax
    movzwl %di, %edx
    movzbl LIST+LIST_TEXT_WORDS(%bp), %ecx
    calll hold_message
3:  movw %bp, %sp
    popw %bp
    popw %di
    popw %si
    popw %bx
    retl

other_ways:
    testb $SINK_FOLDING, sink_ways
    jz sink_message                 # opens failing: the whole way counts the tries
    pushw %bx
    movw %ax, %bx                   # the format
    cmpb $0, (%bx)
    je 4f                           # an empty format: held text only, if any
    pushw %si
    pushw %di
    pushw %bp
    movw %sp, %bp
    subw $FOLD_LOCALS, %sp
    movzwl %dx, %edx                # the expansion into the text area, as format_to_buffer
    movl %edx, FOLD_LIST+LIST_WORDS(%bp)   # makes it (no NUL needed; the stream fields
    movl $0, FOLD_LIST+LIST_NEXT(%bp)      # are not read without a stream)
    movb %cl, FOLD_LIST+LIST_TEXT_WORDS(%bp)
    leaw FOLD_TEXT(%bp), %ax
    movzwl %ax, %eax
    movl %eax, FOLD_OUT+OUT_PLACE(%bp)
    movl $FOLD_KEEP, FOLD_OUT+OUT_ROOM(%bp)   # the room, and a count of 0
    movb $0, FOLD_OUT+OUT_REFUSED(%bp)
    movl $0, FOLD_OUT+OUT_STREAM(%bp)
    expand_message FOLD_OUT, FOLD_LIST, %bx
    movw FOLD_OUT+OUT_COUNT(%bp), %ax
    testw %ax, %ax                  # the count: -1 when too long to keep
    jle not_a_repeat                # too long to keep, or no characters
    cmpw fold_kept_length, %ax
    jne not_a_repeat
    leaw FOLD_TEXT(%bp), %si
    movw $fold_kept, %di
    movw %ax, %cx
    shrw $2, %cx                    # ZF set when there is no whole double word
    repe cmpsl
    jne not_a_repeat
    movw %ax, %cx
    andw $3, %cx
    repe cmpsb
    jne not_a_repeat
    addl $1, fold_repeats           # a repeat: counted, and stays at its top
    sbbl $0, fold_repeats
    cmpb $0, pending_buffer
    je 5f
    movw $empty_format, %bx         # held text goes as a call that logs nothing sends it
    jmp 3f
not_a_repeat:
    movswl %ax, %edx
    leaw FOLD_TEXT(%bp), %ax
    movzwl %ax, %eax
    calll fold_new_message          # then the message goes as without folding
3:  movzwl %bx, %eax
    movl FOLD_LIST+LIST_WORDS(%bp), %edx
    movzbl FOLD_LIST+LIST_TEXT_WORDS(%bp), %ecx
    movw %bp, %sp
    popw %bp
    popw %di
    popw %si
4:  popw %bx
    jmp unfolded
5:  movw %bp, %sp
    popw %bp
    popw %di
    popw %si
    popw %bx
    retl

.section .rodata.log_message,"a"
empty_format:
    .byte 0
