; TIMED.COM, bare-machine form: the waits of a timed game. With AL=0 it polls INT 1Ah
; for 13 seconds (237 ticks); with AL=1 it waits with HLT; with AL=2 it polls the
; tick count at 40:6C; then it ends with INT 60h.
bits 16
cpu 8086
org 100h
        mov     cl, al
        mov     ax, 40h
        mov     es, ax
        mov     bx, [es:6Ch]
        add     bx, 237
        cmp     cl, 1
        je      halt_wait
        cmp     cl, 2
        je      tick_wait
poll:   mov     ah, 0
        int     1Ah
        cmp     dx, bx
        jne     poll
        int     60h
halt_wait:
        hlt
        cmp     [es:6Ch], bx
        jne     halt_wait
        int     60h
tick_wait:
        cmp     [es:6Ch], bx
        jne     tick_wait
        int     60h
