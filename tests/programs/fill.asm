; FILL.COM: creates the file its command tail names and writes 1000-byte blocks to it
; until the disk is full. Return code 0 when the disk said so as DOS does, with a
; short write (carry clear, AX below CX); 1 when the create failed, 2 when a write
; failed with an error instead.
bits 16
cpu 8086
org 100h
        mov     si, 81h                 ; the tail, without its leading blanks
.skip:  lodsb
        cmp     al, ' '
        je      .skip
        lea     dx, [si-1]
.find:  cmp     al, 0Dh                 ; the name ends at the CR
        je      .end
        cmp     al, ' '
        je      .end
        lodsb
        jmp     .find
.end:   mov     byte [si-1], 0
        mov     ah, 3Ch
        xor     cx, cx
        int     21h
        mov     bl, 1
        jc      fail
        mov     bx, ax
again:  mov     ah, 40h
        mov     cx, 1000
        mov     dx, block
        int     21h
        jc      error
        cmp     ax, cx
        je      again
        mov     ax, 4C00h
        int     21h
error:  mov     bl, 2
fail:   mov     al, bl
        mov     ah, 4Ch
        int     21h

block   times 1000 db 'f'
