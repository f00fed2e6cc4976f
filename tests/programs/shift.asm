; SHIFT.COM: a game steered by a held Shift key, reduced to its steering: waits until
; the left Shift key is held (INT 16h service 02h), shows "held", waits until it is
; let go, shows "let go" and ends with return code 'S'.
bits 16
cpu 8086
org 100h
wait_down:
        mov     ah, 02h
        int     16h
        test    al, 02h
        jz      wait_down
        mov     ah, 09h
        mov     dx, held
        int     21h
wait_up:
        mov     ah, 02h
        int     16h
        test    al, 02h
        jnz     wait_up
        mov     ah, 09h
        mov     dx, let_go
        int     21h
        mov     ax, 4C53h
        int     21h
held    db      'held', 13, 10, '$'
let_go  db      'let go', 13, 10, '$'
