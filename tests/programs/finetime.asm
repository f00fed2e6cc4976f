; FINETIME.COM: what a program sees of time inside one BIOS tick. From the start of a
; tick to the start of the next it reads, over and over, one of:
;   C  channel 0's count (latched, low then high byte)
;   S  the same, with 24 NOPs between reads
;   R  the refresh bit of port 61h (bit 4)
;   V  the display-off bit of the VGA's status at 3DAh (bit 0)
; and prints "CHANGES READS": how many reads saw another value than the read before,
; and how many reads there were (the first read counts as a change). A W after the letter waits for a key before the end.
bits 16
cpu 8086
org 100h
        mov     si, 81h
skip:   lodsb
        cmp     al, ' '
        je      skip
        and     al, 0DFh
        mov     [mode], al
        lodsb
        and     al, 0DFh
        mov     [wait_key], al
        sti
        mov     ax, 40h
        mov     es, ax
        ; The start of a tick: the count at 40:6C moves.
        mov     dx, [es:6Ch]
start:  cmp     [es:6Ch], dx
        je      start
        mov     dx, [es:6Ch]
        mov     al, [mode]
        cmp     al, 'S'
        je      slow
        cmp     al, 'R'
        je      refresh
        cmp     al, 'V'
        je      status

counts: mov     al, 0
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        add     word [reads], 1
        adc     word [reads + 2], 0
        cmp     ax, bx
        je      .same
        mov     bx, ax
        add     word [changes], 1
        adc     word [changes + 2], 0
.same:  cmp     [es:6Ch], dx
        je      counts
        jmp     report

slow:   mov     al, 0
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        add     word [reads], 1
        adc     word [reads + 2], 0
        cmp     ax, bx
        je      .same
        mov     bx, ax
        add     word [changes], 1
        adc     word [changes + 2], 0
.same:  times 24 nop
        cmp     [es:6Ch], dx
        je      slow
        jmp     report

refresh:
        in      al, 61h
        and     al, 10h
        add     word [reads], 1
        adc     word [reads + 2], 0
        cmp     al, bl
        je      .same
        mov     bl, al
        add     word [changes], 1
        adc     word [changes + 2], 0
.same:  cmp     [es:6Ch], dx
        je      refresh
        jmp     report

status: mov     cx, dx
        mov     dx, 3DAh
.read:  in      al, dx
        and     al, 1
        add     word [reads], 1
        adc     word [reads + 2], 0
        cmp     al, bl
        je      .same
        mov     bl, al
        add     word [changes], 1
        adc     word [changes + 2], 0
.same:  cmp     [es:6Ch], cx
        je      .read

report: mov     ax, [changes]
        mov     dx, [changes + 2]
        call    print
        mov     dl, ' '
        mov     ah, 02h
        int     21h
        mov     ax, [reads]
        mov     dx, [reads + 2]
        call    print
        mov     ah, 09h
        mov     dx, crlf
        int     21h
        cmp     byte [wait_key], 'W'
        jne     .end
        mov     ah, 08h
        int     21h
.end:   mov     ax, 4C00h
        int     21h

; Prints DX:AX in decimal.
print:  mov     bx, 10
        xor     cx, cx
.digit: mov     di, ax
        mov     ax, dx
        xor     dx, dx
        div     bx
        xchg    ax, di
        div     bx
        push    dx
        inc     cx
        mov     dx, di
        or      di, ax
        jnz     .digit
.out:   pop     dx
        add     dl, '0'
        mov     ah, 02h
        int     21h
        loop    .out
        ret

crlf    db      13, 10, '$'
mode    db      0
wait_key db     0
changes dd      0
reads   dd      0
