# A .COM child: prints "COM child" and ends with exit code 3.
.code16
.text
.globl _start
_start:
    movw $message, %dx
    movb $0x09, %ah
    int $0x21
    movw $0x4C03, %ax
    int $0x21
message:
    .ascii "COM child\r\n$"
