; LOADRUN.COM: loads HELLO.COM with 4B01h as a debugger does, checks what DOS left
; (the child's PSP current, AX on the child's stack, CS:IP and SS:SP in the block), runs
; it from its entry with its terminate address pointed here, and prints what it ended
; with and whose PSP is current again.
bits 16
cpu 8086
org 100h
        mov     sp, stack_top
        mov     ah, 4Ah                 ; keep only our own image
        mov     bx, (image_end - $$ + 100h + 15) / 16
        int     21h
        mov     [params+4], cs
        mov     [params+8], cs
        mov     [params+12], cs
        mov     ax, 4B01h
        mov     dx, child_name
        mov     bx, params
        int     21h
        jnc     .loaded
        call    hexbyte
        mov     ax, 4C01h
        int     21h
.loaded:
        mov     dx, s_load
        call    puts
        mov     ah, 62h                 ; the child's PSP is current
        int     21h
        mov     [child], bx
        cmp     bx, [params+14h]        ; a .COM starts at its PSP:0100h
        mov     dl, 'n'
        jne     .psp
        mov     dl, 'y'
.psp:
        call    putc
        mov     ax, [params+12h]
        call    hexword
        mov     es, [params+10h]        ; AX for the child, on top of its stack
        mov     bx, [params+0Eh]
        mov     ax, [es:bx]
        call    hexword
        call    crlf
        mov     es, [child]
        mov     word [es:0Ah], child_done
        mov     [es:0Ch], cs
        cli
        mov     ss, [params+10h]
        mov     sp, [params+0Eh]
        sti
        pop     ax
        push    word [cs:params+14h]
        push    word [cs:params+12h]
        mov     ds, [cs:child]
        mov     es, [cs:child]
        retf
child_done:
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     dx, s_back
        call    puts
        mov     ah, 4Dh
        int     21h
        call    hexword
        mov     ah, 62h
        int     21h
        mov     ax, cs
        cmp     ax, bx
        mov     dl, 'n'
        jne     .ours
        mov     dl, 'y'
.ours:
        call    putc
        call    crlf
        mov     ax, 4C00h
        int     21h

hexword:
        push    ax
        mov     al, ah
        call    hexdigits
        pop     ax
hexbyte:
        call    hexdigits
        mov     dl, ' '
        jmp     putc
hexdigits:
        push    cx
        push    ax
        mov     cl, 4
        shr     al, cl
        call    digit
        pop     ax
        pop     cx
        and     al, 0Fh
digit:
        push    ax
        add     al, '0'
        cmp     al, '9'
        jbe     .out
        add     al, 7
.out:
        mov     dl, al
        call    putc
        pop     ax
        ret
putc:
        push    ax
        mov     ah, 02h
        int     21h
        pop     ax
        ret
puts:
        push    ax
        mov     ah, 09h
        int     21h
        pop     ax
        ret
crlf:
        mov     dx, s_crlf
        jmp     puts

child_name db 'HELLO.COM', 0
s_load  db 'load $'
s_back  db 'back $'
s_crlf  db 13, 10, '$'
tail    db 4, ' a:b', 13
fcb1    db 0, '           ', 0, 0, 0, 0
fcb2    db 0, '           ', 0, 0, 0, 0
params  dw 0, tail, 0, fcb1, 0, fcb2, 0
        dw 0, 0, 0, 0
child   dw 0
        times 256 db 0
stack_top:
image_end:
