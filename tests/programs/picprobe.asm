; PICPROBE.COM: both interrupt controllers as a program finds them and programs them,
; printed so that the virtual PC and DOSBox can be compared:
;   start   the masks (21h, A1h) as the BIOS left them
;   init    the masks right after each controller's ICW1-ICW4 (the data sheet: cleared)
;   masks   the masks read back after writing 5Ah and A5h
;   irq13   a coprocessor error through IRQ 13 (INT 75h hooked): how many came, the
;           in-service registers (slave, master) inside the handler before and after
;           its EOIs, and the slave's requests there after the write to F0h
; It needs a 386 and a coprocessor; it leaves the controllers as it found them.
bits 16
cpu 386
org 100h
        cli
        in      al, 21h
        mov     [master_mask], al
        in      al, 0A1h
        mov     [slave_mask], al
        mov     dx, start_is
        call    print
        mov     al, [master_mask]
        mov     ah, [slave_mask]
        call    pair

        ; Both controllers as the AT's BIOS programs them: edge-triggered, cascaded on
        ; IRQ 2, vectors 08h and 70h, 8086 mode.
        mov     al, 11h
        out     20h, al
        mov     al, 08h
        out     21h, al
        mov     al, 04h
        out     21h, al
        mov     al, 01h
        out     21h, al
        in      al, 21h
        mov     bl, al
        mov     al, 11h
        out     0A0h, al
        mov     al, 70h
        out     0A1h, al
        mov     al, 02h
        out     0A1h, al
        mov     al, 01h
        out     0A1h, al
        in      al, 0A1h
        mov     ah, al
        mov     al, bl
        push    ax
        mov     al, 0FFh                ; nothing gets through while this prints
        out     21h, al
        out     0A1h, al
        mov     dx, init_is
        call    print
        pop     ax
        call    pair

        mov     al, 5Ah
        out     21h, al
        mov     al, 0A5h
        out     0A1h, al
        in      al, 21h
        mov     bl, al
        in      al, 0A1h
        mov     ah, al
        mov     al, bl
        push    ax
        mov     al, [master_mask]
        and     al, 0FBh                ; the cascade open
        out     21h, al
        mov     al, [slave_mask]
        and     al, 0DFh                ; IRQ 13 open
        out     0A1h, al
        mov     dx, masks_is
        call    print
        pop     ax
        call    pair

        ; A zero divide with the exception unmasked: the coprocessor's error reaches
        ; IRQ 13, whose handler is ours.
        xor     ax, ax
        mov     es, ax
        mov     eax, [es:75h * 4]
        mov     [old_75], eax
        mov     word [es:75h * 4], irq13
        mov     [es:75h * 4 + 2], cs
        sti
        fninit
        fldcw   [unmask_zm]
        fld1
        fldz
        fdivp   st1, st0
        mov     cx, 1000
wait13: loop    wait13
        fninit
        cli
        mov     eax, [old_75]
        mov     [es:75h * 4], eax
        mov     al, [master_mask]
        out     21h, al
        mov     al, [slave_mask]
        out     0A1h, al
        sti
        mov     dx, irq13_is
        call    print
        mov     al, [count13]
        call    hex8
        mov     dx, isr_is
        call    print
        mov     al, [isr_slave]
        mov     ah, [isr_master]
        call    pair_inline
        mov     dx, after_is
        call    print
        mov     al, [after_slave]
        mov     ah, [after_master]
        call    pair_inline
        mov     dx, irr_is
        call    print
        mov     al, [irr_slave]
        call    hex8
        mov     dx, crlf
        call    print
        mov     ax, 4C00h
        int     21h

irq13:  push    ax
        mov     al, 0Bh
        out     0A0h, al
        out     20h, al
        in      al, 0A0h
        mov     [cs:isr_slave], al
        in      al, 20h
        mov     [cs:isr_master], al
        xor     al, al
        out     0F0h, al
        mov     al, 0Ah
        out     0A0h, al
        in      al, 0A0h
        mov     [cs:irr_slave], al
        mov     al, 20h
        out     0A0h, al
        out     20h, al
        mov     al, 0Bh
        out     0A0h, al
        out     20h, al
        in      al, 0A0h
        mov     [cs:after_slave], al
        in      al, 20h
        mov     [cs:after_master], al
        mov     al, 0Ah
        out     0A0h, al
        out     20h, al
        inc     byte [cs:count13]
        fnclex
        pop     ax
        iret

; AL and AH as two hex bytes and a new line
pair:   call    pair_inline
        mov     dx, crlf
        jmp     print
pair_inline:
        push    ax
        call    hex8
        mov     dx, space
        call    print
        pop     ax
        mov     al, ah
        jmp     hex8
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

start_is        db      'start $'
init_is         db      'init $'
masks_is        db      'masks $'
irq13_is        db      'irq13 $'
isr_is          db      ' isr $'
after_is        db      ' after $'
irr_is          db      ' irr $'
space           db      ' $'
crlf            db      13, 10, '$'
digits2         db      '00$'
hex_digits      db      '0123456789ABCDEF'
unmask_zm       dw      037Bh
master_mask     db      0
slave_mask      db      0
count13         db      0
isr_slave       db      0
isr_master      db      0
after_slave     db      0
after_master    db      0
irr_slave       db      0
old_75          dd      0
