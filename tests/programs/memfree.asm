; MEMFREE.COM: how much conventional memory a program finds. Prints the size of its own
; block as DOS gave it (PSP:0002 less the PSP's segment), then shrinks itself to 40h
; paragraphs and prints the largest block service 48h could give, both in paragraphs:
;   block 9D7C free 9D3B
; It writes to standard error, so that the line shows on the console when a pipe takes
; standard output (the magazine runs its entries so).
bits 16
cpu 8086
org 100h
        mov     ax, [2]                 ; the top of the block, from the PSP
        mov     bx, cs
        sub     ax, bx
        mov     di, block_digits
        call    hex4
        mov     sp, 3FEh                ; the stack inside what is kept
        mov     ah, 4Ah                 ; shrink to 40h paragraphs (1 KiB)
        mov     bx, 40h
        push    cs
        pop     es
        int     21h
        mov     ah, 48h                 ; ask for everything: BX says the largest
        mov     bx, 0FFFFh
        int     21h
        mov     ax, bx
        mov     di, free_digits
        call    hex4
        mov     ah, 40h                 ; write to standard error
        mov     bx, 2
        mov     cx, line_end - line
        mov     dx, line
        int     21h
        mov     ax, 4C00h
        int     21h

; AX as four hex digits at DI.
hex4:   mov     cx, 4
.digit: push    cx
        mov     cl, 4
        rol     ax, cl
        pop     cx
        mov     bl, al
        and     bl, 0Fh
        add     bl, '0'
        cmp     bl, '9'
        jbe     .store
        add     bl, 'A' - '0' - 10
.store: mov     [di], bl
        inc     di
        loop    .digit
        ret

line            db      'block '
block_digits    db      '0000 free '
free_digits     db      '0000', 13, 10
line_end:
