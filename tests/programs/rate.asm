; RATE.COM: sets the timer to 100 Hz, counts its ticks in a handler of its own from one
; second of the real-time clock (INT 1Ah service 02h) to the next, prints the count and
; ends; the count is 100 where the timer runs at the rate it is given. Between looks at
; the clock it does one of (the letter after the name):
;   H  HLT
;   B  nothing (a busy loop)
;   K  poll the keyboard with INT 16h service 01h
;   D  ask DOS for console input status (INT 21h service 0Bh)
;   C  ask DOS for a key without waiting (INT 21h service 06h, DL=FFh)
;   P  print a dot (INT 21h service 02h)
;   I  give the time slice away (INT 2Fh AX=1680h)
; It puts the timer back to 18.2 Hz and the vector back before it ends.
bits 16
cpu 8086
org 100h
        mov     si, 81h
skip:   lodsb
        cmp     al, ' '
        je      skip
        and     al, 0DFh
        mov     [mode], al
        mov     ax, 3508h
        int     21h
        mov     [old_ip], bx
        mov     [old_cs], es
        mov     ax, 2508h
        mov     dx, tick
        int     21h
        cli
        mov     al, 36h
        out     43h, al
        mov     ax, 11932
        out     40h, al
        mov     al, ah
        out     40h, al
        sti
        ; From the next change of the clock's second to the one after it.
        call    second
        mov     [start_second], dh
first:  call    pause
        call    second
        cmp     dh, [start_second]
        je      first
        mov     [start_second], dh
        mov     word [ticks], 0
count:  call    pause
        call    second
        cmp     dh, [start_second]
        je      count
        mov     ax, [ticks]
        mov     [counted], ax
        jmp     done

second: mov     ah, 02h
        int     1Ah
        ret

; One wait of the kind the mode asks for.
pause:  mov     al, [mode]
        cmp     al, 'H'
        jne     .busy
        hlt
        ret
.busy:  cmp     al, 'B'
        jne     .keys
        ret
.keys:  cmp     al, 'K'
        jne     .dos
        mov     ah, 01h
        int     16h
        ret
.dos:   cmp     al, 'D'
        jne     .direct
        mov     ah, 0Bh
        int     21h
        ret
.direct:
        cmp     al, 'C'
        jne     .print
        mov     ah, 06h
        mov     dl, 0FFh
        int     21h
        ret
.print: cmp     al, 'P'
        jne     .give
        mov     ah, 02h
        mov     dl, '.'
        int     21h
        ret
.give:  mov     ax, 1680h
        int     2Fh
        ret

done:   cli
        mov     al, 36h
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        sti
        push    ds
        mov     dx, [old_ip]
        mov     ds, [old_cs]
        mov     ax, 2508h
        int     21h
        pop     ds
        mov     ax, [counted]
        mov     bl, 10
        div     bl
        add     ah, '0'
        mov     [digits + 2], ah
        xor     ah, ah
        div     bl
        add     ax, 3030h
        mov     [digits + 1], ah
        mov     [digits], al
        mov     ah, 09h
        mov     dx, digits
        int     21h
        mov     ax, 4C00h
        int     21h

; The timer's interrupt: one more tick; the end of interrupt to the 8259 (the BIOS's
; handler, which counts at 18.2 Hz, is left out while the rate is changed).
tick:   push    ax
        inc     word [cs:ticks]
        mov     al, 20h
        out     20h, al
        pop     ax
        iret

ticks   dw      0
counted dw      0
start_second db 0
old_ip  dw      0
old_cs  dw      0
mode    db      0
digits  db      0, 0, 0, ' ticks', 13, 10, '$'
