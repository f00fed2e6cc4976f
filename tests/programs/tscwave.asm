; TSCWAVE.COM: a small intro on the coprocessor and the time-stamp counter, in text mode.
; It finds the counter as the programs of the time did (the ID flag, then CPUID's feature
; bit 4), reads it before and after a stretch of coprocessor work and writes only what does
; not hang on the machine's speed: whether the second reading is the larger. It then draws
; a Lissajous figure with FSIN and FCOS and writes rows of numbers the coprocessor worked
; out: square roots through FISTP and sines, cosines and roots as packed BCD through FBSTP
; (to 13 places, which DOSBox's coprocessor, in doubles, also gets right).
; Everything is written into video memory in rows 0-22, so that the screen can be set
; beside DOSBox's.
        org 100h
        cpu 586

start:  mov ax, 0003h           ; mode 3: an empty 80x25 screen
        int 10h
        mov ax, 0B800h
        mov es, ax
        cld
        fninit

        ; Row 0: the counter. CPUID is there when the ID flag (bit 21) can be flipped.
        xor di, di
        mov si, msg_tsc
        call puts
        pushfd
        pop eax
        mov ecx, eax
        xor eax, 1 << 21
        push eax
        popfd
        pushfd
        pop eax
        push ecx
        popfd
        xor eax, ecx
        test eax, 1 << 21
        jz .no_tsc
        mov eax, 1
        cpuid
        test dl, 1 << 4
        jz .no_tsc
        rdtsc
        mov [tsc0], eax
        mov [tsc0 + 4], edx
        mov cx, 100             ; the work timed: 100 square roots and sines
.work:  mov [x], cx
        fild word [x]
        fsqrt
        fsin
        fstp st0
        loop .work
        rdtsc
        sub eax, [tsc0]
        sbb edx, [tsc0 + 4]
        jc .falls
        or eax, edx
        jz .falls
        mov si, msg_rises
        jmp .said
.falls: mov si, msg_falls
        jmp .said
.no_tsc:
        mov si, msg_none
.said:  call puts

        ; Rows 1-20: for t = 0..199 steps of pi/100, column 40 + round(30 sin 3t) and
        ; row 11 + round(9 cos 2t) get '#'.
        xor cx, cx
.curve: mov [x], cx
        fild word [x]
        fldpi
        fmulp st1, st0
        fidiv word [hundred]    ; t
        fld st0
        fimul word [three]
        fsin
        fimul word [thirty]
        fistp word [col]
        fimul word [two]
        fcos
        fimul word [nine]
        fistp word [y]
        mov ax, 11
        add ax, [y]
        mov bx, 160
        mul bx
        mov bx, [col]
        add bx, 40
        shl bx, 1
        add bx, ax
        mov word [es:bx], 0F23h
        inc cx
        cmp cx, 200
        jb .curve

        ; Row 21: round(1000 sqrt k) for k = 1..10.
        mov di, 21 * 160
        mov cx, 1
.roots: mov [x], cx
        fild word [x]
        fsqrt
        fimul word [thousand]
        fistp word [y]
        mov ax, [y]
        call putdec
        mov al, ' '
        call putc
        inc cx
        cmp cx, 10
        jbe .roots

        ; Row 22: sin 1/2, cos 1/2, sqrt 3 and sqrt 1/2 times 10^13, as packed BCD.
        mov di, 22 * 160
        fld1
        fidiv word [two]
        fsin
        call putbcd13
        fld1
        fidiv word [two]
        fcos
        call putbcd13
        fild word [three]
        fsqrt
        call putbcd13
        fld1
        fidiv word [two]
        fsqrt
        call putbcd13

        mov ah, 02h             ; the cursor to row 23 for what comes after
        xor bh, bh
        mov dx, 23 * 256
        int 10h
        mov ax, 4C00h
        int 21h

; ST(0) times 10^13, rounded, popped, as 16 BCD digits and a space.
putbcd13:
        fild dword [e13_low]    ; 10^13 = 10000 * 1000000000
        fimul dword [e13_high]
        fmulp st1, st0
        frndint                 ; DOSBox's FBSTP cuts off the fraction instead of rounding
        fbstp [bcd]
        mov bx, 7
.digit: mov al, [bcd + bx]
        call puthex8
        dec bx
        jns .digit
        mov al, ' '
        call putc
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

; AX as an unsigned decimal.
putdec: mov bx, 10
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

msg_tsc:     db 'Time-stamp counter: ', 0
msg_rises:   db 'tsc rises', 0
msg_falls:   db 'tsc does not rise', 0
msg_none:    db 'none', 0
two:         dw 2
three:       dw 3
nine:        dw 9
thirty:      dw 30
hundred:     dw 100
thousand:    dw 1000
e13_low:     dd 10000
e13_high:    dd 1000000000
tsc0:        dd 0, 0
x:           dw 0
y:           dw 0
col:         dw 0
bcd:         times 10 db 0
