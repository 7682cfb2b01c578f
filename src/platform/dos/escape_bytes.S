# The escaped form's text for the DOS build, in place of the portable
# intercept/escape_bytes.cpp, whose output it has to the byte (see
# intercept/operand_forms.h):
#
#   uint16_t escape_bytes(char* text, const uint8_t* bytes, uint16_t count)
#
# A read or write line of binary or text data escapes up to 32 bytes at every call,
# so the plain byte takes five instructions: a bit table says which bytes need more
# than a copy (controls, '"', '\\' and 7Fh-FFh).
#
# Compiled code calls it with calll, the arguments in EAX, EDX, ECX (text, bytes,
# count); it returns the length in EAX with retl and keeps EBX, ESI, EDI and EBP (it
# changes only their low halves, so it saves only those). DS = ES = SS and the
# direction flag is clear. Its code lies with the forms' code (platform/dos/mirvex.ld).
.code16
.section .forms_text,"ax"

.set SHOWN, 32          # escaped_bytes_shown

.globl _Z12escape_bytesPcPKht
_Z12escape_bytesPcPKht:
    pushw %bx
    pushw %si
    pushw %di
    pushw %bp
    movw %ax, %bp           # the text's start, for the length
    movw %ax, %di
    movw %dx, %si
    movw %cx, %bx           # the count, for the "..."
    cmpw $SHOWN, %cx
    jbe 1f
    movw $SHOWN, %cx
1:  movb $'"', %al
    stosb
    xorw %ax, %ax           # AH stays 0: AX is the bit's number in the table
    jcxz closing
plain:
    lodsb
    btw %ax, %cs:needs_escape
    jc escaped
    stosb
    loop plain
closing:
    movb $'"', %al
    stosb
    cmpw $SHOWN, %bx
    jbe 2f
    movw $('.' << 8 | '.'), %ax
    stosw
    stosb
2:  movb $0, (%di)
    movw %di, %ax
    subw %bp, %ax
    movzwl %ax, %eax
    popw %bp
    popw %di
    popw %si
    popw %bx
    retl

# AL: the byte; CX: the bytes left, this one included; SI: the next one.
escaped:
    movb %al, %dl
    movb $'\\', %al
    stosb
    movb %dl, %al
    cmpb $'"', %dl
    je named
    cmpb $'\\', %dl
    je named
    movb $'r', %al
    cmpb $'\r', %dl
    je named
    movb $'n', %al
    cmpb $'\n', %dl
    je named
    movb $'t', %al
    cmpb $'\t', %dl
    je named
    testb %dl, %dl
    jz nul
    movb $'x', %al
    stosb
    movb %dl, %al
    shrb $4, %al
    call hex_digit
    movb %dl, %al
    andb $0x0F, %al
    call hex_digit
    jmp next
# A NUL before an octal digit takes three digits, so that a C reader does not run
# the two together.
nul:
    movb $'0', %al
    stosb
    cmpw $1, %cx
    jbe next
    movb (%si), %dl
    cmpb $'0', %dl
    jb next
    cmpb $'7', %dl
    ja next
    movw $('0' << 8 | '0'), %ax
    stosw
    jmp next
named:
    stosb
next:
    xorw %ax, %ax
    decw %cx                # LOOP cannot reach back so far
    jnz plain
    jmp closing

# AL: 0-15 -> its lower-case digit, stored.
hex_digit:
    addb $'0', %al
    cmpb $'9', %al
    jbe 1f
    addb $'a' - '9' - 1, %al
1:  stosb
    ret

# One bit a byte value, set where the byte is not copied as it stands: 00h-1Fh,
# '"' (22h), '\\' (5Ch) and 7Fh-FFh.
needs_escape:
    .byte 0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0x80
    .fill 16, 1, 0xFF
