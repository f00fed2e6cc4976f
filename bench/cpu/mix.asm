; The benchmark's instruction mix: register and memory ALU work over the ModRM
; addressing forms, jumps, LOOP, CALL/RET, PUSH/POP, an occasional MUL and DIV and a
; short REP MOVSW. Loaded as a .COM (CS = DS = ES = SS). The command tail gives the
; number of rounds in decimal ("MIX 3000"); the program then ends with INT 21h 4Ch.
; Without a number (an empty tail, or no PSP at all) it loops for ever.
        cpu     8086
        org     100h

kTailLength     equ     80h
kTailText       equ     81h

start:
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        mov     ss, ax
        mov     sp, 0FFFEh
        cld

        ; rounds = the decimal number in the tail; 0 means no end
        xor     ax, ax
        mov     si, kTailText
        mov     cl, [kTailLength]
        xor     ch, ch
        jcxz    have_rounds
parse:
        mov     bl, [si]
        inc     si
        sub     bl, '0'
        cmp     bl, 9
        ja      next_char
        mov     dx, 10
        mul     dx
        xor     bh, bh
        add     ax, bx
next_char:
        loop    parse
have_rounds:
        mov     [rounds], ax

outer:
        mov     cx, 256
        mov     bx, table
        mov     bp, table
        xor     si, si
        xor     di, di
inner:
        ; register ALU work
        add     ax, cx
        sub     dx, ax
        xor     dx, 5A5Ah
        and     ax, 7FFFh
        or      dl, ah
        inc     si
        dec     di
        mov     ax, dx
        shl     ax, 1
        ; memory ALU work through the addressing forms
        and     si, 0Eh
        and     di, 0Eh
        add     [bx+si], ax
        sub     dx, [bp+di+2]
        adc     word [bx+di+16], 3
        cmp     al, [si+table]
        mov     [bp+si+32], dx
        mov     ax, [table+4]
        xor     [bx], al
        inc     word [di+table+48]
        ; stack and calls
        push    ax
        push    bx
        call    helper
        pop     bx
        pop     ax
        ; jumps
        test    cl, 1
        jz      even
        add     ax, 3
        jmp     short joined
even:
        sub     ax, 1
joined:
        cmp     cx, 128
        jne     no_math
        ; an occasional multiply and divide
        mov     ax, 1234
        mov     dx, 0
        mov     di, 77
        mul     di
        div     di
        xor     di, di
no_math:
        loop    inner

        ; a short block copy
        mov     si, table
        mov     di, copy
        mov     cx, 32
        rep     movsw
        mov     ax, [rounds]
        test    ax, ax
        jz      outer
        dec     ax
        mov     [rounds], ax
        jnz     outer
        mov     ax, 4C00h
        int     21h

helper:
        mov     dx, [bx+2]
        add     dx, ax
        ret

        align   2
rounds: dw      0
table:  times   64 dw 0
copy:   times   64 dw 0
