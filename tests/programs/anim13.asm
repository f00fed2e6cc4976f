; ANIM13.COM: mode 13h, a colour pattern with a white square that moves once a frame
; (waiting for the vertical retrace), until a key is pressed; then mode 3 again.
bits 16
cpu 186
org 100h
        mov     ax, 0013h
        int     10h
        mov     ax, 0A000h
        mov     es, ax
        xor     bp, bp                  ; frame count
frame:  xor     di, di
        xor     dx, dx                  ; y
.row:   xor     cx, cx                  ; x
.col:   mov     ax, cx
        add     ax, dx
        and     al, 7Fh
        add     al, 20h
        mov     bx, bp
        shl     bx, 1
        and     bx, 0FFh
        cmp     cx, bx
        jb      .put
        add     bx, 32
        cmp     cx, bx
        jae     .put
        cmp     dx, 84
        jb      .put
        cmp     dx, 116
        jae     .put
        mov     al, 0Fh
.put:   stosb
        inc     cx
        cmp     cx, 320
        jne     .col
        inc     dx
        cmp     dx, 200
        jne     .row
        mov     dx, 3DAh
.end:   in      al, dx                  ; wait for the retrace to end, then to start
        test    al, 8
        jnz     .end
.start: in      al, dx
        test    al, 8
        jz      .start
        inc     bp
        mov     ah, 01h
        int     16h
        jz      frame
        xor     ah, ah
        int     16h
        mov     ax, 0003h
        int     10h
        mov     ax, 4C00h
        int     21h
