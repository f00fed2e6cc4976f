; TONES.COM: plays the PC speaker's timer tones: for each count of its table it loads
; channel 2 of the timer in mode 3 (a square wave of 1,193,182 / count Hz), opens the
; gate and the speaker through port 61h bits 0 and 1, lets it sound for four ticks of
; the BIOS clock, then closes both for two ticks. The last count (40, about 29.8 kHz)
; is above hearing: it sounds as its mean, silence after the cone's coupling.
bits 16
cpu 8086
org 100h
        mov     si, counts
next:   lodsw
        or      ax, ax
        jz      done
        mov     bx, ax
        mov     al, 0B6h            ; channel 2, low then high byte, mode 3
        out     43h, al
        mov     al, bl
        out     42h, al
        mov     al, bh
        out     42h, al
        in      al, 61h
        or      al, 3
        out     61h, al
        mov     di, 4
        call    ticks
        in      al, 61h
        and     al, 0FCh
        out     61h, al
        mov     di, 2
        call    ticks
        jmp     next
done:   mov     ax, 4C00h
        int     21h

; Waits for DI changes of the BIOS tick count (INT 1Ah gives the count in CX:DX).
ticks:  push    si
        mov     ah, 0
        int     1Ah
        mov     si, dx
poll:   mov     ah, 0
        int     1Ah
        cmp     dx, si
        je      poll
        mov     si, dx
        dec     di
        jnz     poll
        pop     si
        ret

counts: dw      2712, 1193, 298, 100, 40, 0
