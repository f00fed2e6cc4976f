; CRC-32 (the reflected polynomial EDB88320h) of an 8 KB buffer by table, with 32-bit
; registers, MOVZX and scaled-index addressing; the buffer changes every round by the
; round's CRC. "CRC32 N" runs N rounds and prints the checksum of all of them.
        cpu     386
        org     100h

kBytes  equ     8192

start:
%include "rounds.inc"
        ; the table: for each byte, eight shifts with the polynomial
        xor     ebx, ebx
make_entry:
        mov     eax, ebx
        mov     cx, 8
make_bit:
        shr     eax, 1
        jnc     no_poly
        xor     eax, 0EDB88320h
no_poly:
        loop    make_bit
        mov     [table + ebx * 4], eax
        inc     bx
        cmp     bx, 256
        jb      make_entry
        ; the buffer: a pattern of its own offsets
        xor     ebx, ebx
fill:
        lea     eax, [ebx * 8 + ebx]
        xor     al, bh
        mov     [buffer + ebx], al
        inc     ebx
        cmp     ebx, kBytes
        jb      fill
        xor     ebp, ebp
outer:
        mov     eax, 0FFFFFFFFh
        mov     esi, buffer
        mov     ecx, kBytes
crc_byte:
        movzx   ebx, byte [esi]
        xor     bl, al
        shr     eax, 8
        xor     eax, [table + ebx * 4]
        inc     esi
        dec     ecx
        jnz     crc_byte
        not     eax
        xor     ebp, eax
        rol     ebp, 1
        mov     [buffer], eax
%include "round_end.inc"

        align   4
table:  times   256 dd 0
buffer: times   kBytes db 0
