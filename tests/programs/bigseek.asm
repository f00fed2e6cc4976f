; BIGSEEK.COM: creates Z:\TEMP\A and writes at file positions near 4 GiB, where the
; end of the write does not fit 32 bits, then at the start. A full disk takes nothing
; and says so with a short write (carry clear, AX below CX). Return code 0 when all
; went so, else the number of the step that did not.
bits 16
cpu 8086
org 100h
        mov     ah, 3Ch                 ; 1: create
        xor     cx, cx
        mov     dx, name
        int     21h
        mov     bl, 1
        jc      fail
        mov     [handle], ax
        mov     cx, 0FFFFh              ; 2: two bytes at FFFFFFFFh write nothing
        mov     dx, 0FFFFh
        mov     ax, 2
        mov     bl, 2
        call    seek_write
        jc      fail
        test    ax, ax
        jnz     fail
        mov     cx, 0FFF0h              ; 3: one byte at FFF00000h writes nothing
        xor     dx, dx
        mov     ax, 1
        mov     bl, 3
        call    seek_write
        jc      fail
        test    ax, ax
        jnz     fail
        xor     cx, cx                  ; 4: two bytes at 0 are written
        xor     dx, dx
        mov     ax, 2
        mov     bl, 4
        call    seek_write
        jc      fail
        cmp     ax, 2
        jne     fail
        mov     ax, 4202h               ; 5: and the file holds just them
        mov     bx, [handle]
        xor     cx, cx
        xor     dx, dx
        int     21h
        mov     bl, 5
        jc      fail
        cmp     ax, 2
        jne     fail
        test    dx, dx
        jnz     fail
        mov     ax, 4C00h
        int     21h
fail:   mov     al, bl
        mov     ah, 4Ch
        int     21h

; Seeks the file to CX:DX and writes AX bytes; returns the write's AX and carry.
seek_write:
        push    bx
        push    ax
        mov     ax, 4200h
        mov     bx, [handle]
        int     21h
        pop     cx
        jc      .done
        mov     ah, 40h
        mov     dx, data
        int     21h
.done:  pop     bx
        ret

name    db      'Z:\TEMP\A', 0
data    db      'ab'
handle  dw      0
