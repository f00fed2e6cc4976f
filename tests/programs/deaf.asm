; DEAF.COM: leaves the PC's interrupt hardware as a careless entry might, then ends.
; The command tail's first letter says how:
;   k  the keyboard disabled (controller command ADh)
;   c  command byte 44h: IRQ 1 off
;   m  every interrupt line masked
;   e  IRQ 0 handled once without an EOI, the vector put back
;   h  INT 08h hooked with a handler that sends its EOI, left hooked at the end
;   s  IRQ 8-15 masked, and IRQ 13 (a coprocessor error) handled once without an EOI
;      to either controller, its vector left hooked
;   anything else (t, or no tail: as a magazine entry) a timer handler that never
;      returns (cli; jmp $), entered while the program waits for a key: only the host's
;      break key ends it, and the vector stays hooked
bits 16
cpu 8086
org 100h
        cmp     byte [80h], 2
        jb      trap
        mov     al, [82h]
        cmp     al, 'k'
        je      disable
        cmp     al, 'c'
        je      command
        cmp     al, 'm'
        je      mask
        cmp     al, 'e'
        je      no_eoi
        cmp     al, 'h'
        je      hooked
        cmp     al, 's'
        je      slave
        jmp     trap
disable:
        mov     al, 0ADh
        out     64h, al
        jmp     done
command:
        mov     al, 60h
        out     64h, al
        mov     al, 44h
        out     60h, al
        jmp     done
mask:
        mov     al, 0FFh
        out     21h, al
        jmp     done
no_eoi:
        xor     ax, ax
        mov     es, ax
        cli
        mov     ax, [es:20h]
        mov     [old], ax
        mov     ax, [es:22h]
        mov     [old+2], ax
        mov     word [es:20h], count
        mov     [es:22h], cs
        sti
.wait:  cmp     byte [ticks], 0
        je      .wait
        cli
        mov     ax, [old]
        mov     [es:20h], ax
        mov     ax, [old+2]
        mov     [es:22h], ax
        sti
        jmp     done
slave:
        xor     ax, ax
        mov     es, ax
        cli
        mov     word [es:75h * 4], no_eoi_13
        mov     [es:75h * 4 + 2], cs
        sti
        fninit
        fldcw   [unmask_zm]
        fld1
        fldz
        fdivp   st1, st0
.wait:  cmp     byte [ticks], 0
        je      .wait
        fninit
        mov     al, 0FFh
        out     0A1h, al
        jmp     done
no_eoi_13:
        mov     byte [cs:ticks], 1
        iret
trap:
        xor     ax, ax
        mov     es, ax
        cli
        mov     word [es:20h], hang
        mov     [es:22h], cs
        sti
        mov     ah, 0
        int     16h
        jmp     done
hooked:
        xor     ax, ax
        mov     es, ax
        cli
        mov     word [es:20h], tick
        mov     [es:22h], cs
        sti
.wait:  cmp     byte [ticks], 0
        je      .wait
done:
        mov     ax, 4C00h
        int     21h

count:  inc     byte [cs:ticks]
        iret
hang:   cli
.spin:  jmp     .spin
tick:   inc     byte [cs:ticks]
        push    ax
        mov     al, 20h
        out     20h, al
        pop     ax
        iret

ticks:  db      0
old:    dd      0
unmask_zm: dw    037Bh
