# An interactive .COM child: prints "Press a key", waits for one (INT 21h 08h, no
# echo) and ends with the key's character code as its exit code.
.code16
.text
.globl _start
_start:
    movw $message, %dx
    movb $0x09, %ah
    int $0x21
    movb $0x08, %ah
    int $0x21
    movb $0x4C, %ah
    int $0x21
message:
    .ascii "Press a key\r\n$"
