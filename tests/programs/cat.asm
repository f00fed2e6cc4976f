; CAT.COM: copies standard input to standard output through handles 0 and 1 until a
; read gives no bytes. Return code 0, or 1 when a read or write fails.
bits 16
cpu 8086
org 100h
again:  mov     ah, 3Fh
        xor     bx, bx
        mov     cx, 512
        mov     dx, buffer
        int     21h
        jc      fail
        test    ax, ax
        jz      done
        mov     cx, ax
        mov     ah, 40h
        mov     bx, 1
        mov     dx, buffer
        int     21h
        jc      fail
        jmp     again
done:   mov     ax, 4C00h
        int     21h
fail:   mov     ax, 4C01h
        int     21h

buffer:
