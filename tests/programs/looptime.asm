; LOOPTIME.COM: times a busy delay loop of 160 x 65,536 LOOP iterations by the BIOS
; tick, as games of the 8088's time paced themselves, and prints the ticks it took
; ("ticks 63"); the return code is the count's low byte.
bits 16
cpu 8086
org 100h
        call    tick                    ; start on a tick's edge
        mov     si, dx
.edge:  call    tick
        cmp     dx, si
        je      .edge
        mov     si, dx
        mov     bx, 160
.outer: xor     cx, cx
.inner: loop    .inner
        dec     bx
        jnz     .outer
        call    tick
        sub     dx, si
        mov     [count], dx
        mov     ah, 09h
        mov     dx, label
        int     21h
        mov     ax, [count]
        call    decimal
        mov     ah, 09h
        mov     dx, crlf
        int     21h
        mov     al, [count]
        mov     ah, 4Ch
        int     21h

; DX: the BIOS tick count's low word.
tick:   xor     ah, ah
        int     1Ah
        ret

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

count   dw      0
label   db      'ticks $'
crlf    db      13, 10, '$'
