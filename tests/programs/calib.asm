; CALIB.COM: calibrates a delay loop by the BIOS tick as the compilers' runtime
; libraries of the 8088's time did: counts the turns of a loop in one tick (55 ms) into
; a doubleword, then divides it by 55 for the turns in a millisecond. The quotient must
; fit a word, so on a machine fast enough to turn the loop 55 x 65,536 times in a tick
; the division raises a divide error, as those runtimes did. Prints "loops a ms N" and
; ends with 0 otherwise.
bits 16
cpu 8086
org 100h
        mov     ax, 40h
        mov     es, ax
        mov     bl, [es:6Ch]
.edge:  cmp     bl, [es:6Ch]            ; start on a tick's edge
        je      .edge
        mov     bl, [es:6Ch]
        xor     ax, ax
        xor     dx, dx
.count: add     ax, 1
        adc     dx, 0
        cmp     bl, [es:6Ch]
        je      .count
        mov     cx, 55
        div     cx
        push    ax
        mov     ah, 09h
        mov     dx, label
        int     21h
        pop     ax
        call    decimal
        mov     ah, 09h
        mov     dx, crlf
        int     21h
        mov     ax, 4C00h
        int     21h

; Prints AX in decimal.
decimal:
        mov     bx, 10
        xor     cx, cx
.split: xor     dx, dx
        div     bx
        push    dx
        inc     cx
        test    ax, ax
        jnz     .split
.print: pop     dx
        add     dl, '0'
        mov     ah, 02h
        int     21h
        loop    .print
        ret

label   db      'loops a ms $'
crlf    db      13, 10, '$'
