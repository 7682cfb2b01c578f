# stream_write for the DOS streams (platform.h): the bytes in order, LF as CR LF,
# false at the first byte not taken. It carries every logged message into the log
# file's buffer, so it is 16-bit code:
#
#   bool stream_write(text_stream* s, const char* text, uint16_t length)
#
# Runs without a line feed go into the buffer in one copy each, and the line feed
# that ends a run goes in with it as CR LF. With less than two bytes of room left,
# bytes go one by one through stream_put, so that the buffer is written out between
# a CR and its LF when it must be.
#
# Compiled code calls it with calll, the arguments in EAX, EDX, ECX; it returns in
# AL with retl and keeps EBX, ESI, EDI and EBP (it changes only their low halves, so
# it saves only those). DS = ES and the direction flag is clear.
.code16
.section .text.stream_write,"ax"

# text_stream (dos_streams.h)
.set FAILED, 5
.set LENGTH, 6
.set CAPACITY, 10
.set BUFFER, 12

.globl _Z12stream_writeP11text_streamPKct
_Z12stream_writeP11text_streamPKct:
    pushw %bp
    pushw %di
    pushw %si
    pushw %bx
    movw %ax, %bx                  # the stream
    movw %dx, %si                  # the text
    movw %cx, %bp                  # bytes left
next_run:
    testw %bp, %bp
    jz written
    cmpb $0, FAILED(%bx)
    jne refused
    movw CAPACITY(%bx), %dx
    subw LENGTH(%bx), %dx          # room
    cmpw $2, %dx
    jb one_byte
    movw %bp, %cx
    cmpw %cx, %dx
    jae 1f
    movw %dx, %cx                  # the run: what is left, or the room
1:  movw BUFFER(%bx), %di
    addw LENGTH(%bx), %di
    pushw %di
    movw %si, %di
    movb $'\n', %al
    repne scasb
    jne 2f
    decw %di                       # the run ends before the line feed
2:  movw %di, %ax
    subw %si, %ax
    popw %di
    movw %ax, %cx
    rep movsb
    subw %ax, %bp
    addw %ax, LENGTH(%bx)
    subw %ax, %dx                  # room after the run
    testw %bp, %bp
    jz written
    cmpb $'\n', (%si)
    jne next_run                   # the room ended the run
    cmpw $2, %dx
    jb next_run                    # no room for CR LF: byte by byte
    movw $0x0A0D, %ax
    stosw
    addw $2, LENGTH(%bx)
    incw %si
    decw %bp
    jmp next_run

one_byte:
    movzwl %bx, %eax
    movsbl (%si), %edx
    calll _Z10stream_putP11text_streamc
    testb %al, %al
    jz refused
    incw %si
    decw %bp
    jmp next_run

written:
    movb $1, %al
    jmp 1f
refused:
    xorb %al, %al
1:  popw %bx
    popw %si
    popw %di
    popw %bp
    retl
