; FPUWAVE.COM: a small intro on the coprocessor, in text mode. It looks for a coprocessor
; as the programs of the time did (FNINIT, then FNSTSW and FNSTCW into words that hold
; 5A5Ah), draws a sine and a cosine wave with FSIN and FCOS across the screen, and writes
; rows of numbers the coprocessor worked out: rounded sines through FISTP, and packed BCD
; through FBSTP of pi, the square root of 2, log2(10) and an FPATAN, each times 10^15.
; Everything is written into video memory in rows 0-22, so that the screen can be set
; beside DOSBox's.
        org 100h
        cpu 386

start:  mov ax, 0003h           ; mode 3: an empty 80x25 screen
        int 10h
        mov ax, 0B800h
        mov es, ax
        cld

        ; Detection.
        fninit
        mov word [status], 5A5Ah
        mov word [control], 5A5Ah
        fnstsw [status]
        fnstcw [control]
        mov di, 0
        mov si, msg_fpu
        call puts
        cmp word [status], 0
        jne .none
        mov si, msg_387
        call puts
        jmp .detected
.none:  mov si, msg_none
        call puts
        jmp exit
.detected:
        mov si, msg_control
        call puts
        mov ax, [control]
        call puthex

        ; The waves: for x = 0..79, row 11 + round(9 sin(x 2pi/40)) gets '*', and
        ; row 11 + round(9 cos(x 2pi/40)) gets 'o'.
        xor cx, cx
.wave:  mov [x], cx
        fild word [x]
        fldpi
        fmulp st1, st0
        fidiv word [twenty]     ; x pi / 20
        fld st0
        fsin
        fimul word [nine]
        fistp word [y]
        mov al, '*'
        call plot
        fcos
        fimul word [nine]
        fistp word [y]
        mov al, 'o'
        call plot
        inc cx
        cmp cx, 80
        jb .wave

        ; Row 21: round(10000 sin(k pi/8)) for k = 0..8.
        mov di, 21 * 160
        xor cx, cx
.sines: mov [x], cx
        fild word [x]
        fldpi
        fmulp st1, st0
        fidiv word [eight]
        fsin
        fimul word [tenthousand]
        fistp word [y]
        mov ax, [y]
        call putdec
        mov al, ' '
        call putc
        inc cx
        cmp cx, 9
        jbe .sines

        ; Row 22: pi, sqrt 2, log2 10, 4 atan(1/1) and 100 mod 7, as packed BCD.
        mov di, 22 * 160
        fldpi
        call putbcd15
        fld1
        fadd st0, st0
        fsqrt
        call putbcd15
        fldl2t
        call putbcd15
        fld1
        fld1
        fpatan
        fimul word [four]
        call putbcd15
        fild word [seven]
        fild word [hundred]
        fprem
        fstp st1
        fbstp [bcd]
        mov al, [bcd]
        call puthex8

exit:   mov ah, 02h             ; the cursor to row 23 for what comes after
        xor bh, bh
        mov dx, 23 * 256
        int 10h
        mov ax, 4C00h
        int 21h

; ST(0) times 10^15, rounded, popped, as 16 BCD digits and a space.
putbcd15:
        fild dword [e15_low]    ; 10^15 = 1000000 * 1000000000
        fimul dword [e15_high]
        fmulp st1, st0
        fbstp [bcd]
        mov bx, 7
.digit: mov al, [bcd + bx]
        call puthex8
        dec bx
        jns .digit
        mov al, ' '
        call putc
        ret

; AL at row 11 + [y], column [x] (CX).
plot:   push ax
        mov ax, 11
        add ax, [y]
        mov bx, 160
        mul bx
        mov bx, cx
        shl bx, 1
        add bx, ax
        pop ax
        mov ah, 07h
        mov [es:bx], ax
        ret

putc:   mov ah, 07h
        stosw
        ret

puts:   lodsb
        test al, al
        jz .done
        call putc
        jmp puts
.done:  ret

puthex: push ax
        mov al, ah
        call puthex8
        pop ax
puthex8:
        push ax
        shr al, 4
        call .nibble
        pop ax
.nibble:
        and al, 0Fh
        add al, '0'
        cmp al, '9'
        jbe .out
        add al, 'A' - '9' - 1
.out:   jmp putc

; AX as a signed decimal.
putdec: test ax, ax
        jns .positive
        push ax
        mov al, '-'
        call putc
        pop ax
        neg ax
.positive:
        xor dx, dx
        mov bx, 10
        push word 0FFFFh
.split: xor dx, dx
        div bx
        push dx
        test ax, ax
        jnz .split
.write: pop ax
        cmp ax, 0FFFFh
        je .end
        add al, '0'
        call putc
        jmp .write
.end:   ret

msg_fpu:     db 'Coprocessor: ', 0
msg_387:     db '387 ', 0
msg_none:    db 'none', 0
msg_control: db 'control word ', 0
twenty:      dw 20
nine:        dw 9
eight:       dw 8
four:        dw 4
seven:       dw 7
hundred:     dw 100
tenthousand: dw 10000
e15_low:     dd 1000000
e15_high:    dd 1000000000
status:      dw 0
control:     dw 0
x:           dw 0
y:           dw 0
bcd:         times 10 db 0
