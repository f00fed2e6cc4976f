; PWM.COM: plays a 248.6 Hz sine through the PC speaker as pulse widths at a 15.9 kHz
; carrier (75 timer clocks a pulse), two ways in turn, 8000 pulses (half a second) each:
; first by hand, port 61h bit 1 on and off with channel 2's gate closed (its output
; then stays high); then by channel 2 in mode 0, reloaded at each pulse with the
; pulse's low part, bit 1 held on. Timing comes from channel 0, set to mode 2 at the
; BIOS's own rate (it counts down by one), read through the counter latch.
bits 16
cpu 8086
org 100h
kPeriod equ     75
        cli
        mov     al, 34h             ; channel 0, low then high byte, mode 2, count 65536
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        sti
        ; Channel 2 in mode 3 with the gate closed: its output holds high.
        mov     al, 0B6h
        out     43h, al
        mov     al, 2
        out     42h, al
        xor     al, al
        out     42h, al
        in      al, 61h
        and     al, 0FCh
        mov     [port_b], al
        call    now
        mov     [start], ax
        ; --- bit 1 by hand ---
        mov     cx, 8000
        xor     bx, bx
hand:   mov     dl, [wave + bx]
        xor     dh, dh              ; DX: clocks high this pulse
        mov     al, [port_b]
        or      al, 2
        out     61h, al
.high:  call    elapsed
        cmp     ax, dx
        jb      .high
        mov     al, [port_b]
        out     61h, al
.low:   call    elapsed
        cmp     ax, kPeriod
        jb      .low
        sub     word [start], kPeriod   ; the count runs down
        inc     bx
        and     bx, 63
        dec     cx
        jnz     hand
        ; --- channel 2 in mode 0, gate open, speaker on ---
        mov     al, 0B0h            ; channel 2, low then high byte, mode 0
        out     43h, al
        mov     al, [port_b]
        or      al, 3
        out     61h, al
        mov     cx, 8000
        xor     bx, bx
oneshot:
        mov     al, kPeriod
        sub     al, [wave + bx]     ; the low part comes first, until the count runs out
        out     42h, al
        xor     al, al
        out     42h, al
.wait:  call    elapsed
        cmp     ax, kPeriod
        jb      .wait
        sub     word [start], kPeriod   ; the count runs down
        inc     bx
        and     bx, 63
        dec     cx
        jnz     oneshot
        mov     al, [port_b]
        out     61h, al
        ; The BIOS's square wave on channel 0 again.
        cli
        mov     al, 36h
        out     43h, al
        xor     al, al
        out     40h, al
        out     40h, al
        sti
        mov     ax, 4C00h
        int     21h

; AX: channel 0's count now.
now:    xor     al, al
        out     43h, al
        in      al, 40h
        mov     ah, al
        in      al, 40h
        xchg    al, ah
        ret

; AX: clocks since [start].
elapsed:
        call    now
        neg     ax
        add     ax, [start]
        ret

port_b: db      0
start:  dw      0
; 37.5 + 30 sin(2 pi n / 64), rounded: the clocks high of each pulse, 64 pulses a cycle
; (1,193,182 / 75 / 64 = 248.6 Hz).
wave:
        db      38, 40, 43, 46, 49, 52, 54, 57, 59, 61, 62, 64, 65, 66, 67, 67
        db      68, 67, 67, 66, 65, 64, 62, 61, 59, 57, 54, 52, 49, 46, 43, 40
        db      38, 35, 32, 29, 26, 23, 21, 18, 16, 14, 13, 11, 10, 9, 8, 8
        db      8, 8, 8, 9, 10, 11, 13, 14, 16, 18, 21, 23, 26, 29, 32, 35
