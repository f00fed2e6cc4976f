; FADE.COM: a text screen whose light grey (DAC entry 7) and bright white (3Fh) fade to
; black and back through the DAC ports, a step each vertical retrace, until a key.
bits 16
cpu 186
org 100h
        mov     ah, 09h
        mov     dx, text
        int     21h
        xor     bx, bx                  ; level 0-63, then down
        mov     si, 1                   ; direction
step:   mov     dx, 3DAh
.end:   in      al, dx
        test    al, 8
        jnz     .end
.start: in      al, dx
        test    al, 8
        jz      .start
        add     bx, si
        cmp     bx, 63
        jb      .set
        neg     si
.set:   mov     dx, 3C8h
        mov     al, 7
        out     dx, al
        inc     dx
        mov     al, bl
        shr     al, 1
        out     dx, al
        out     dx, al
        out     dx, al
        dec     dx
        mov     al, 3Fh
        out     dx, al
        inc     dx
        mov     al, bl
        out     dx, al
        out     dx, al
        out     dx, al
        mov     ah, 01h
        int     16h
        jz      step
        xor     ah, ah
        int     16h
        mov     ax, 4C00h
        int     21h
text    db      'A palette fade in text mode: light grey and ', 0Dh, 0Ah
        db      'bright white fade through the DAC.', 0Dh, 0Ah, '$'
