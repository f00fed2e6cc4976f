; BEEP.COM: the speaker at 1000.2 Hz (timer channel 2, mode 3, count 1193) until a key
; is pressed, then silent, and waits for a second key before it ends. Keys typed before
; each wait (the menu's Enter) are dropped first. It writes through the BIOS, as the
; magazine pipes its entries' standard output.
bits 16
cpu 8086
org 100h
        mov     si, playing
        call    write
        mov     al, 0B6h                ; channel 2, low then high byte, mode 3
        out     43h, al
        mov     ax, 1193
        out     42h, al
        mov     al, ah
        out     42h, al
        in      al, 61h
        or      al, 3                   ; gate 2 and the speaker on
        out     61h, al
        call    wait_key
        in      al, 61h
        and     al, 0FCh
        out     61h, al
        mov     si, quiet
        call    write
        call    wait_key
        mov     ax, 4C00h
        int     21h

; Writes the text at SI, up to a 0, by BIOS teletype.
write:  lodsb
        or      al, al
        jz      .done
        mov     ah, 0Eh
        xor     bx, bx
        int     10h
        jmp     write
.done:  ret

wait_key:
        mov     ah, 1
        int     16h
        jz      .wait
        xor     ah, ah
        int     16h
        jmp     wait_key
.wait:  xor     ah, ah
        int     16h
        ret

playing db      'Beeping at 1000.2 Hz: a key stops it.', 13, 10, 0
quiet   db      'Quiet now: a key ends it.', 13, 10, 0
