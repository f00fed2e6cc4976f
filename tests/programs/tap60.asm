; TAP60.COM: a game's keyboard reading, reduced to it: once a timer tick it reads port
; 60h, the last byte the keyboard sent, and ends with return code 1 once that byte is
; the press of A (make code 1Eh); after ten seconds without one it ends with 2.
bits 16
cpu 8086
org 100h
        mov     ah, 09h
        mov     dx, ready
        int     21h
        mov     ax, 40h
        mov     es, ax
        mov     cx, 182
        mov     dx, [es:6Ch]
tick:   cmp     [es:6Ch], dx
        je      tick
        mov     dx, [es:6Ch]
        in      al, 60h
        cmp     al, 1Eh
        je      seen
        loop    tick
        mov     ax, 4C02h
        int     21h
seen:   mov     ah, 09h
        mov     dx, pressed
        int     21h
        mov     ax, 4C01h
        int     21h
ready   db      'ready', 13, 10, '$'
pressed db      'pressed', 13, 10, '$'
