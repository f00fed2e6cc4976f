; STREAM.COM for blaster_bench, loaded at 2000:0100 with the way in AX; each way lasts
; about ten seconds of machine time and waits with HLT, so the host's time is the
; sound's cost (and the processor's at its interrupts):
;   0  a 44.1 kHz 16-bit stereo stream through DMA channel 5 from 30000h, auto-init,
;      blocks of 2,048 frames, acknowledged at 22Fh (215 blocks);
;   1  an FM tune: a new note at every tick of the clock on one of nine channels in
;      turn, the note before on it keyed off (182 ticks);
;   2  nothing: the machine idles, as a baseline.
; It ends with INT 60h.
bits 16
cpu 8086
org 100h
        push    cs
        pop     ds
        cmp     ax, 1
        je      fm
        cmp     ax, 2
        je      idle

stream: cli
        xor     ax, ax
        mov     es, ax
        mov     word [es:0Fh * 4], irq
        mov     [es:0Fh * 4 + 2], cs
        in      al, 21h
        and     al, 7Fh
        out     21h, al
        mov     dx, 226h
        mov     al, 1
        out     dx, al
        xor     al, al
        out     dx, al
        mov     dx, 22Eh
rwait:  in      al, dx
        test    al, 80h
        jz      rwait
        mov     dx, 22Ah
        in      al, dx
        mov     al, 05h             ; channel 5: masked, flip-flop, auto-init read
        out     0D4h, al
        out     0D8h, al
        mov     al, 59h
        out     0D6h, al
        xor     al, al              ; word address 8000h, page 2: 30000h
        out     0C4h, al
        mov     al, 80h
        out     0C4h, al
        mov     al, 02h
        out     8Bh, al
        mov     ax, 8191            ; 8,192 words: two blocks
        out     0C6h, al
        mov     al, ah
        out     0C6h, al
        mov     al, 01h
        out     0D4h, al
        mov     si, cmds
        mov     cx, 7
next:   lodsb
        call    dspw
        loop    next
        sti
swait:  hlt
        cmp     word [count], 215
        jb      swait
        mov     al, 0D9h
        call    dspw
        int     60h

irq:    push    ax
        push    dx
        mov     dx, 22Fh
        in      al, dx
        inc     word [cs:count]
        mov     al, 20h
        out     20h, al
        pop     dx
        pop     ax
        iret

dspw:   push    ax
        mov     dx, 22Ch
dww:    in      al, dx
        test    al, 80h
        jnz     dww
        pop     ax
        out     dx, al
        ret

; Register AH of the FM chip gets AL.
fmw:    push    dx
        mov     dx, 388h
        xchg    al, ah
        out     dx, al
        inc     dx
        mov     al, ah
        out     dx, al
        pop     dx
        ret

fm:     sti
        xor     bx, bx              ; the channel's operators: an organ-like patch
patch:  mov     ah, [ops + bx]
        mov     al, 21h
        add     ah, 20h
        call    fmw
        mov     ah, [ops + bx]
        add     ah, 40h
        mov     al, 10h
        test    bl, 1
        jz      level
        xor     al, al
level:  call    fmw
        mov     ah, [ops + bx]
        add     ah, 60h
        mov     al, 0F2h
        call    fmw
        mov     ah, [ops + bx]
        add     ah, 80h
        mov     al, 24h
        call    fmw
        inc     bx
        cmp     bx, 18
        jb      patch
        mov     cx, 182
        xor     bx, bx              ; channel
        mov     di, 300             ; F-number
tune:   mov     ah, 0B0h
        add     ah, bl
        mov     al, 10h             ; key off, block 4
        call    fmw
        mov     ax, di
        mov     ah, 0A0h
        add     ah, bl
        call    fmw
        mov     ax, di
        mov     al, ah
        and     al, 3
        or      al, 30h             ; key on, block 4
        mov     ah, 0B0h
        add     ah, bl
        call    fmw
        add     di, 37
        cmp     di, 900
        jb      fmchan
        sub     di, 600
fmchan: inc     bl
        cmp     bl, 9
        jb      fmtick
        xor     bl, bl
fmtick: call    tick
        loop    tune
        int     60h

idle:   sti
        mov     cx, 182
iwait:  call    tick
        loop    iwait
        int     60h

; Waits for the BIOS tick count at 40:6Ch to change.
tick:   push    es
        mov     ax, 40h
        mov     es, ax
        mov     ax, [es:6Ch]
twait:  hlt
        cmp     ax, [es:6Ch]
        je      twait
        pop     es
        ret

; 44,100 Hz; B6h: 16-bit auto-init; 30h: stereo signed; 4,096 samples a block.
cmds:   db      41h, 0ACh, 44h, 0B6h, 30h, 0FFh, 0Fh
; The operator offsets of channels 0-8, modulator then carrier.
ops:    db      0, 3, 1, 4, 2, 5, 8, 11, 9, 12, 10, 13, 16, 19, 17, 20, 18, 21
count:  dw      0
