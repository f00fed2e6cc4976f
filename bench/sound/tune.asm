; TUNE.COM: a scale up and down on the PC speaker, a note every two ticks of the BIOS
; clock, for 180 ticks (about ten seconds), then ends. With Q after the name the timer
; is programmed just the same but the speaker stays off, for the cost without sound.
bits 16
cpu 8086
org 100h
        mov     si, 81h
skip:   lodsb
        cmp     al, ' '
        je      skip
        and     al, 0DFh
        mov     bl, 3
        cmp     al, 'Q'
        jne     .sound
        mov     bl, 1               ; the gate only
.sound: mov     [speaker], bl
        mov     di, 90              ; notes
        xor     bp, bp
note:   mov     bx, bp
        and     bx, 15
        shl     bx, 1
        mov     ax, [counts + bx]
        mov     dx, ax
        mov     al, 0B6h
        out     43h, al
        mov     al, dl
        out     42h, al
        mov     al, dh
        out     42h, al
        in      al, 61h
        and     al, 0FCh
        or      al, [speaker]
        out     61h, al
        mov     cx, 2
        call    ticks
        inc     bp
        dec     di
        jnz     note
        in      al, 61h
        and     al, 0FCh
        out     61h, al
        mov     ax, 4C00h
        int     21h

; Waits for CX changes of the BIOS tick count.
ticks:  mov     ah, 0
        push    cx
        int     1Ah
        pop     cx
        mov     si, dx
.poll:  mov     ah, 0
        push    cx
        int     1Ah
        pop     cx
        cmp     dx, si
        je      .poll
        mov     si, dx
        loop    .poll
        ret

speaker: db     3
counts: dw      4560, 4063, 3620, 3417, 3044, 2712, 2416, 2280
        dw      2280, 2416, 2712, 3044, 3417, 3620, 4063, 4560
