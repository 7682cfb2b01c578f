# An interactive .COM child: prints "Press a key" on standard output, writes
# "KEYWAIT is waiting for a key" on the screen through the BIOS (so that it shows in
# a window whatever standard output is), waits for a key (INT 21h 08h, no echo) and
# ends with the key's character code as its exit code.
.code16
.text
.globl _start
_start:
    movw $message, %dx
    movb $0x09, %ah
    int $0x21
    movw $screen_text, %si
    cld
1:  lodsb
    testb %al, %al
    jz 2f
    movb $0x0E, %ah                 # teletype output, page 0, grey
    movw $0x0007, %bx
    int $0x10
    jmp 1b
2:  movb $0x08, %ah
    int $0x21
    movb $0x4C, %ah
    int $0x21
message:
    .ascii "Press a key\r\n$"
screen_text:
    .asciz "KEYWAIT is waiting for a key\r\n"
