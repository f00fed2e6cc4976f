; DMAPROBE.COM: the DMA controllers' registers written and read back, printed so that
; the virtual PC and DOSBox can be compared:
;   ch1     channel 1's address and count after writing 1234h and 5678h
;   addr    channels 0-7's addresses after writing n*1111h+0102h to channel n
;   count   their counts after writing n*1111h+0304h
;   page    the page registers 80h-8Fh after writing 90h+n to port 80h+n
;   ff      channel 2's address read after one low byte was written: the flip-flop
;   tc      channel 3's status bits after a block transfer of 4 bytes started by a
;           software request (the status first, then again: terminal count is cleared
;           by the read), and its address and count after it
; It leaves every channel but the cascade masked, as the BIOS has them, and puts the
; page registers back.
bits 16
cpu 386
org 100h
        cli
        ; mask every channel but the cascade
        mov     al, 0Fh
        out     0Fh, al
        mov     al, 0Eh
        out     0DEh, al

        out     0Ch, al                 ; the flip-flop to the low byte
        mov     ax, 1234h
        out     02h, al
        mov     al, ah
        out     02h, al
        mov     ax, 5678h
        out     03h, al
        mov     al, ah
        out     03h, al
        mov     dx, ch1_is
        call    print
        mov     dx, 02h
        call    read16
        call    hex16
        mov     dx, 03h
        call    read16
        call    hex16
        call    newline

        ; every channel's address and count
        xor     si, si
.write: mov     ax, si
        imul    ax, 1111h
        add     ax, 0102h
        mov     dx, si
        call    channel_port
        call    write16
        add     ax, 0202h
        add     dx, bx                  ; the count's port
        call    write16
        inc     si
        cmp     si, 8
        jb      .write
        mov     dx, addr_is
        call    print
        xor     si, si
.addr:  mov     dx, si
        call    channel_port
        call    read16
        call    hex16
        inc     si
        cmp     si, 8
        jb      .addr
        call    newline
        mov     dx, count_is
        call    print
        xor     si, si
.count: mov     dx, si
        call    channel_port
        add     dx, bx
        call    read16
        call    hex16
        inc     si
        cmp     si, 8
        jb      .count
        call    newline

        ; the page registers, each written with its port's number plus 10h
        mov     dx, 80h
        mov     di, saved_pages
.save:  in      al, dx
        mov     [di], al
        inc     di
        mov     al, dl
        add     al, 10h
        out     dx, al
        inc     dx
        cmp     dx, 90h
        jb      .save
        mov     dx, page_is
        call    print
        mov     dx, 80h
.pages: in      al, dx
        push    dx
        call    hex8
        mov     dx, space
        call    print
        pop     dx
        inc     dx
        cmp     dx, 90h
        jb      .pages
        mov     dx, 80h
        mov     si, saved_pages
.back:  mov     al, [si]
        out     dx, al
        inc     si
        inc     dx
        cmp     dx, 90h
        jb      .back
        call    newline

        ; the flip-flop: a low byte written, then a read gives the high byte
        out     0Ch, al
        mov     al, 0ABh
        out     04h, al
        mov     dx, ff_is
        call    print
        in      al, 04h
        call    hex8
        out     0Ch, al
        call    newline

        ; a software request on channel 3: block mode, address increment, verify
        in      al, 08h                 ; old terminal counts cleared
        out     0Ch, al
        mov     al, 00h
        out     06h, al
        out     06h, al
        mov     al, 03h
        out     07h, al
        xor     al, al
        out     07h, al
        mov     al, 83h                 ; block, increment, no auto-init, verify, ch 3
        out     0Bh, al
        mov     al, 07h                 ; request channel 3
        out     09h, al
        mov     dx, tc_is
        call    print
        in      al, 08h
        call    hex8
        mov     dx, space
        call    print
        in      al, 08h
        call    hex8
        mov     dx, space
        call    print
        mov     dx, 06h
        call    read16
        call    hex16
        mov     dx, 07h
        call    read16
        call    hex16
        mov     al, 03h                 ; the request off again
        out     09h, al
        call    newline
        sti
        mov     ax, 4C00h
        int     21h

; DX = the channel (0-7): DX its address port, BX the step to its count port
channel_port:
        cmp     dx, 4
        jae     .word
        shl     dx, 1
        mov     bx, 1
        ret
.word:  sub     dx, 4
        shl     dx, 2
        add     dx, 0C0h
        mov     bx, 2
        ret
; AX to port DX, low byte first
write16:
        push    ax
        out     0Ch, al
        out     0D8h, al
        pop     ax
        push    ax
        out     dx, al
        mov     al, ah
        out     dx, al
        pop     ax
        ret
; AX from port DX, low byte first
read16: out     0Ch, al
        out     0D8h, al
        in      al, dx
        mov     ah, al
        in      al, dx
        xchg    al, ah
        ret
newline:
        mov     dx, crlf
        jmp     print
; AX as four hex digits and a space
hex16:  push    ax
        mov     al, ah
        call    hex8
        pop     ax
        call    hex8
        mov     dx, space
        jmp     print
; AL as two hex digits, printed
hex8:   push    bx
        mov     bl, al
        shr     bl, 4
        and     bx, 0Fh
        mov     bl, [hex_digits + bx]
        mov     [digits2], bl
        mov     bl, al
        and     bx, 0Fh
        mov     bl, [hex_digits + bx]
        mov     [digits2 + 1], bl
        pop     bx
        mov     dx, digits2
print:  mov     ah, 09h
        int     21h
        ret

ch1_is          db      'ch1 $'
addr_is         db      'addr $'
count_is        db      'count $'
page_is         db      'page $'
ff_is           db      'ff $'
tc_is           db      'tc $'
space           db      ' $'
crlf            db      13, 10, '$'
digits2         db      '00$'
hex_digits      db      '0123456789ABCDEF'
saved_pages     times 16 db 0
