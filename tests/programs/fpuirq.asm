; FPUIRQ.COM: a coprocessor error as a program of the XT's day takes it, on INT 02h
; (which the AT's BIOS reaches from IRQ 13), printed as counts of INT 02h entries:
;   sti   a zero divide with the exception unmasked and interrupts on: entries then
;   cli   the same with interrupts off: entries before STI, and after it
;   again the error left pending (no FNCLEX in the handler) and a second divide: entries
; It needs a 386 and a coprocessor.
bits 16
cpu 386
org 100h
        xor     ax, ax
        mov     es, ax
        mov     eax, [es:02h * 4]
        mov     [old_02], eax
        cli
        mov     word [es:02h * 4], nmi
        mov     [es:02h * 4 + 2], cs
        sti

        call    divide
        call    settle
        mov     dx, sti_is
        call    print
        mov     al, [count]
        call    digit

        mov     byte [count], 0
        cli
        call    divide
        call    settle
        mov     bl, [count]
        sti
        call    settle
        mov     dx, cli_is
        call    print
        mov     al, bl
        call    digit
        mov     dx, then_is
        call    print
        mov     al, [count]
        call    digit

        mov     byte [count], 0
        mov     byte [clear], 0
        call    divide
        call    settle
        fldz
        fdivp   st1, st0
        call    settle
        mov     dx, again_is
        call    print
        mov     al, [count]
        call    digit

        fninit
        cli
        mov     eax, [old_02]
        mov     [es:02h * 4], eax
        sti
        mov     ax, 4C00h
        int     21h

; 1/0 with the zero-divide exception unmasked
divide: fninit
        fldcw   [unmask_zm]
        fld1
        fldz
        fdivp   st1, st0
        ret
; time for the interrupt to come
settle: mov     cx, 1000
.wait:  loop    .wait
        ret

nmi:    inc     byte [cs:count]
        cmp     byte [cs:clear], 0
        je      .keep
        fnclex
.keep:  iret

; AL (0-9) as a digit, printed
digit:  add     al, '0'
        mov     [digit1], al
        mov     dx, digit1
print:  mov     ah, 09h
        int     21h
        ret

sti_is          db      'sti $'
cli_is          db      13, 10, 'cli $'
then_is         db      ' then $'
again_is        db      13, 10, 'again $'
digit1          db      '0$'
unmask_zm       dw      037Bh
count           db      0
clear           db      1
old_02          dd      0
