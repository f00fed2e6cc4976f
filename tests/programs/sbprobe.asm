; SBPROBE.COM: finds and plays the Sound Blaster and its FM chip the way the programs
; of the time did. The first letter of the command line picks what it does:
;   (none) prints the BLASTER variable, resets the DSP at 226h (AAh at 22Ah), asks its
;          version (E1h) and runs the AdLib timer test at 388h (status E0h-masked 00h
;          after the reset, C0h once timer 1 ran its 80 us), naming OPL3 or OPL2 by the
;          status's low bits;
;   P      plays a 1 KiB buffer of 8-bit samples, sixteen periods of a 64-sample sine
;          (171.7 Hz), at 10,989 Hz through DMA channel 1, auto-initialised, with a DSP
;          block of half the buffer (1Ch), for eight interrupts on IRQ 7, then exits
;          auto-init (DAh) and ends after the ninth;
;   W      the same with 2 KiB of 16-bit signed stereo frames, the sine on the left and
;          its negative on the right (344.5 Hz), at 22,050 Hz through DMA channel 5
;          (B6h, 30h: 16-bit auto-init, stereo signed), acknowledged at 22Fh;
;   F      the timer test, then A (440 Hz) on FM channel 0 for nine ticks of the clock.
; It prints the interrupts it counted.
bits 16
cpu 8086
org 100h
        mov     si, 81h
skip:   lodsb
        cmp     al, ' '
        je      skip
        and     al, 0DFh
        cmp     al, 'P'
        je      play8
        cmp     al, 'W'
        je      play16
        cmp     al, 'F'
        je      fmnote

detect: call    blaster
        call    reset
        jc      nodsp
        mov     al, 0E1h
        call    dspw
        call    dspr
        mov     bl, al
        call    dspr
        mov     bh, al
        mov     dx, msg_dsp
        call    print
        mov     al, bl
        add     al, '0'
        call    putc
        mov     al, '.'
        call    putc
        mov     al, bh
        aam
        add     ax, '00'
        xchg    al, ah
        call    putc
        mov     al, ah
        call    putc
        call    crlf
        jmp     fmdet
nodsp:  mov     dx, msg_nodsp
        call    print
fmdet:  call    fmtest
        jmp     exit

; --- Playback ----------------------------------------------------------------------
play8:  call    reset
        jc      fail
        mov     word [handler], irq8
        call    setup
        mov     dx, 16
fill8:  mov     si, sine8
        mov     cx, 64
        rep movsb
        dec     dx
        jnz     fill8
        mov     al, 05h             ; mask channel 1, clear the flip-flop
        out     0Ah, al
        out     0Ch, al
        mov     al, 59h             ; single, auto-initialise, read, channel 1
        out     0Bh, al
        mov     ax, [lin_lo]
        out     02h, al
        mov     al, ah
        out     02h, al
        mov     al, [lin_page]
        out     83h, al
        mov     ax, 1023
        out     03h, al
        mov     al, ah
        out     03h, al
        mov     al, 01h
        out     0Ah, al
        mov     si, cmd8
        call    dspmany
        mov     al, 0DAh
        call    wait8
        mov     al, 05h
        out     0Ah, al
        jmp     finish

play16: call    reset
        jc      fail
        mov     word [handler], irq16
        call    setup
        mov     dx, 8
fill16: mov     si, sine16
        mov     cx, 64
f16:    lodsw
        stosw
        neg     ax
        stosw
        loop    f16
        dec     dx
        jnz     fill16
        mov     al, 05h             ; mask channel 5, clear the flip-flop
        out     0D4h, al
        out     0D8h, al
        mov     al, 59h             ; single, auto-initialise, read, channel 5
        out     0D6h, al
        mov     ax, [lin_lo]        ; the word address: the byte address over two
        mov     bl, [lin_page]
        shr     bl, 1
        rcr     ax, 1
        out     0C4h, al
        mov     al, ah
        out     0C4h, al
        mov     al, [lin_page]
        out     8Bh, al
        mov     ax, 1023            ; words
        out     0C6h, al
        mov     al, ah
        out     0C6h, al
        mov     al, 01h
        out     0D4h, al
        mov     si, cmd16
        call    dspmany
        mov     al, 0D9h
        call    wait8
        mov     al, 05h
        out     0D4h, al

finish: mov     al, 0D3h
        call    dspw
        mov     al, [old_mask]
        out     21h, al
        push    ds
        lds     dx, [old_vector]
        mov     ax, 250Fh
        int     21h
        pop     ds
        mov     dx, msg_irqs
        call    print
        mov     ax, [count]
        call    putdec
        call    crlf
exit:   mov     ax, 4C00h
        int     21h
fail:   mov     dx, msg_nodsp
        call    print
        mov     ax, 4C01h
        int     21h

; Hooks IRQ 7 (INT 0Fh) with [handler], unmasks it, and points ES:DI at a buffer of
; 2 KiB that no 64 KiB page boundary crosses, its address in lin_lo and lin_page.
setup:  mov     ax, 350Fh
        int     21h
        mov     [old_vector], bx
        mov     [old_vector + 2], es
        mov     dx, [handler]
        mov     ax, 250Fh
        int     21h
        in      al, 21h
        mov     [old_mask], al
        and     al, 7Fh
        out     21h, al
        mov     ax, cs
        mov     cl, 4
        shl     ax, cl
        add     ax, area
        neg     ax
        and     ax, 2047
        mov     di, area
        add     di, ax
        mov     ax, cs
        mov     bx, ax
        mov     cl, 4
        shl     ax, cl
        mov     cl, 12
        shr     bx, cl
        add     ax, di
        adc     bx, 0
        mov     [lin_lo], ax
        mov     [lin_page], bl
        push    cs
        pop     es
        cld
        ret

; Waits for eight interrupts, sends AL (exit auto-init), and waits for the ninth.
wait8:  sti
w8:     hlt
        cmp     word [count], 8
        jb      w8
        call    dspw
w9:     hlt
        cmp     word [count], 9
        jb      w9
        ret

irq8:   push    ax
        push    dx
        mov     dx, 22Eh
        in      al, dx
        jmp     irqend
irq16:  push    ax
        push    dx
        mov     dx, 22Fh
        in      al, dx
irqend: inc     word [cs:count]
        mov     al, 20h
        out     20h, al
        pop     dx
        pop     ax
        iret

; --- The DSP -------------------------------------------------------------------------
; Resets it: CF set when no AAh comes.
reset:  mov     dx, 226h
        mov     al, 1
        out     dx, al
        mov     cx, 8
rdelay: in      al, dx
        loop    rdelay
        xor     al, al
        out     dx, al
        mov     cx, 1000
rwait:  mov     dx, 22Eh
        in      al, dx
        test    al, 80h
        jnz     rgot
        loop    rwait
        stc
        ret
rgot:   mov     dx, 22Ah
        in      al, dx
        cmp     al, 0AAh
        je      rok
        stc
        ret
rok:    clc
        ret

dspw:   push    ax
        mov     dx, 22Ch
dww:    in      al, dx
        test    al, 80h
        jnz     dww
        pop     ax
        out     dx, al
        ret

dspr:   mov     dx, 22Eh
        mov     cx, 0FFFFh
drw:    in      al, dx
        test    al, 80h
        jnz     drr
        loop    drw
drr:    mov     dx, 22Ah
        in      al, dx
        ret

; Writes the bytes at SI, a count first.
dspmany:
        lodsb
        mov     cl, al
        xor     ch, ch
dmnext: lodsb
        push    cx
        call    dspw
        pop     cx
        loop    dmnext
        ret

; --- The FM chip ---------------------------------------------------------------------
; Register AH gets AL, with the waits the chip's documentation asks after each port.
fmw:    push    cx
        mov     dx, 388h
        xchg    al, ah
        out     dx, al
        mov     cx, 6
fmwa:   in      al, dx
        loop    fmwa
        inc     dx
        mov     al, ah
        out     dx, al
        dec     dx
        mov     cx, 35
fmwb:   in      al, dx
        loop    fmwb
        pop     cx
        ret

fmtest: mov     ax, 0460h
        call    fmw
        mov     ax, 0480h
        call    fmw
        in      al, dx
        mov     bl, al
        mov     ax, 02FFh
        call    fmw
        mov     ax, 0421h
        call    fmw
        mov     cx, 1000
fmwait: in      al, dx
        loop    fmwait
        in      al, dx
        mov     bh, al
        mov     ax, 0460h
        call    fmw
        mov     ax, 0480h
        call    fmw
        mov     dx, msg_nofm
        test    bl, 0E0h
        jnz     fmsay
        mov     al, bh
        and     al, 0E0h
        cmp     al, 0C0h
        jne     fmsay
        mov     dx, msg_opl3
        test    bh, 06h
        jz      fmsay
        mov     dx, msg_opl2
fmsay:  call    print
        ret

fmnote: call    fmtest
        mov     si, note
fmnext: lodsw
        or      ax, ax
        jz      fmheld
        call    fmw
        jmp     fmnext
fmheld: mov     di, 9
        call    ticks
        mov     ax, 0B012h          ; key off
        call    fmw
        mov     di, 2
        call    ticks
        jmp     exit

; Waits for DI changes of the BIOS tick count.
ticks:  mov     ah, 0
        int     1Ah
        mov     si, dx
tpoll:  mov     ah, 0
        int     1Ah
        cmp     dx, si
        je      tpoll
        mov     si, dx
        dec     di
        jnz     tpoll
        ret

; --- Output --------------------------------------------------------------------------
; Prints the BLASTER variable of the environment, or that there is none.
blaster:
        mov     es, [2Ch]
        xor     di, di
bvar:   cmp     byte [es:di], 0
        je      bnone
        mov     si, name
        mov     cx, 8
        push    di
        repe cmpsb
        pop     bx
        je      bfound
        mov     di, bx
bend:   inc     di
        cmp     byte [es:di - 1], 0
        jne     bend
        jmp     bvar
bfound: mov     dx, name
        mov     ah, 40h
        mov     bx, 1
        mov     cx, 8
        int     21h
bput:   mov     al, [es:di]
        or      al, al
        jz      bdone
        call    putc
        inc     di
        jmp     bput
bdone:  call    crlf
        ret
bnone:  mov     dx, msg_noblaster
        call    print
        ret

print:  mov     ah, 9
        int     21h
        ret
putc:   push    ax
        push    dx
        mov     dl, al
        mov     ah, 2
        int     21h
        pop     dx
        pop     ax
        ret
crlf:   mov     al, 13
        call    putc
        mov     al, 10
        call    putc
        ret
; AX in decimal.
putdec: mov     bx, 10
        xor     cx, cx
pdiv:   xor     dx, dx
        div     bx
        push    dx
        inc     cx
        or      ax, ax
        jnz     pdiv
pout:   pop     ax
        add     al, '0'
        call    putc
        loop    pout
        ret

name:           db      'BLASTER='
msg_noblaster:  db      'BLASTER none', 13, 10, '$'
msg_dsp:        db      'DSP $'
msg_nodsp:      db      'DSP none', 13, 10, '$'
msg_opl3:       db      'FM OPL3', 13, 10, '$'
msg_opl2:       db      'FM OPL2', 13, 10, '$'
msg_nofm:       db      'FM none', 13, 10, '$'
msg_irqs:       db      'IRQs $'
; Speaker on, 10,989 Hz (time constant A5h), blocks of 512 bytes, auto-init 8-bit.
cmd8:           db      7, 0D1h, 40h, 0A5h, 48h, 0FFh, 01h, 1Ch
; 22,050 Hz, then B6h: 16-bit auto-init, 30h: stereo signed, 512 samples a block.
cmd16:          db      7, 41h, 56h, 22h, 0B6h, 30h, 0FFh, 01h
; A 440 Hz sine on channel 0's carrier, sustained, keyed on last.
note:           dw      2021h, 2321h, 403Fh, 4300h, 60F0h, 63F0h, 800Fh, 830Fh
                dw      0C031h, 0A044h, 0B032h, 0
; 128 + 100 sin(2 pi i / 64), and 20000 sin(2 pi i / 64).
sine8:
                db      128, 138, 148, 157, 166, 175, 184, 191, 199, 205, 211, 216, 220, 224, 226, 228
                db      228, 228, 226, 224, 220, 216, 211, 205, 199, 191, 184, 175, 166, 157, 148, 138
                db      128, 118, 108, 99, 90, 81, 72, 65, 57, 51, 45, 40, 36, 32, 30, 28
                db      28, 28, 30, 32, 36, 40, 45, 51, 57, 65, 72, 81, 90, 99, 108, 118
sine16:
                dw      0, 1960, 3902, 5806, 7654, 9428, 11111, 12688
                dw      14142, 15460, 16629, 17638, 18478, 19139, 19616, 19904
                dw      20000, 19904, 19616, 19139, 18478, 17638, 16629, 15460
                dw      14142, 12688, 11111, 9428, 7654, 5806, 3902, 1960
                dw      0, -1960, -3902, -5806, -7654, -9428, -11111, -12688
                dw      -14142, -15460, -16629, -17638, -18478, -19139, -19616, -19904
                dw      -20000, -19904, -19616, -19139, -18478, -17638, -16629, -15460
                dw      -14142, -12688, -11111, -9428, -7654, -5806, -3902, -1960
handler:        dw      0
count:          dw      0
old_vector:     dd      0
old_mask:       db      0
lin_lo:         dw      0
lin_page:       db      0
area:
