; BARELF.COM: line ends without CR, written twice: through the console device (INT 21h
; AH=09h) and through the BIOS teletype (INT 10h AH=0Eh), then ends.
bits 16
cpu 8086
org 100h
        mov     ah, 09h
        mov     dx, console_text
        int     21h
        mov     si, bios_text
.next:  lodsb
        or      al, al
        jz      .done
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        jmp     .next
.done:  mov     ax, 4C00h
        int     21h
console_text    db      'AB', 10, 'CD', 13, 10, '$'
bios_text       db      'EF', 10, 'GH', 0
