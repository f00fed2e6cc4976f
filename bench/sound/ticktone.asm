; TICKTONE.COM: three speaker tones through channel 2 of the timer (mode 3), each nine
; timer ticks long (about 0.49 s) after five ticks of silence, then "interrupts N": the
; timer interrupts it counted from the first tone's start to the end of the last gap.
; Pitches: 1193182 Hz / count, so 440.1, 1000.2 and 261.7 Hz.
bits 16
cpu 8086
org 100h
        mov     ax, 3508h
        int     21h
        mov     [old8], bx
        mov     [old8 + 2], es
        mov     dx, tick
        mov     ax, 2508h
        int     21h
        mov     cx, 5
        call    wait_ticks
        mov     word [count], 0
        mov     si, counts
.next:  lodsw
        or      ax, ax
        jz      .done
        mov     bx, ax
        mov     al, 0B6h                ; channel 2, low then high byte, mode 3, binary
        out     43h, al
        mov     al, bl
        out     42h, al
        mov     al, bh
        out     42h, al
        in      al, 61h
        or      al, 3                   ; gate 2 and the speaker on
        out     61h, al
        mov     cx, 9
        call    wait_ticks
        in      al, 61h
        and     al, 0FCh
        out     61h, al
        mov     cx, 5
        call    wait_ticks
        jmp     .next
.done:  push    ds
        lds     dx, [old8]
        mov     ax, 2508h
        int     21h
        pop     ds
        mov     dx, label
        mov     ah, 9
        int     21h
        mov     ax, [count]
        call    print_number
        mov     dx, crlf
        mov     ah, 9
        int     21h
        mov     ax, 4C00h
        int     21h

; Waits for CX more timer interrupts.
wait_ticks:
        mov     di, [count]
        add     di, cx
.wait:  sti
        hlt
        cmp     [count], di
        jne     .wait
        ret

; Prints AX in decimal.
print_number:
        mov     bx, 10
        xor     cx, cx
.digit: xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     .digit
.out:   pop     dx
        add     dl, '0'
        mov     ah, 2
        int     21h
        loop    .out
        ret

tick:   inc     word [cs:count]
        jmp     far [cs:old8]

counts  dw      2711, 1193, 4560, 0
count   dw      0
old8    dd      0
label   db      'interrupts $'
crlf    db      13, 10, '$'
