; A program as NASM builds it with no "cpu" line: 32-bit registers and arithmetic, MOVZX
; and MOVSX, SHLD, BSF, SETcc and a conditional jump too far for a short one (NASM makes
; it the 386's 0F 8x form). It prints its results as hex, one per line, and ends.
        org     100h

start:
        mov     eax, 12345678h
        mov     ebx, 9ABCDEF0h
        add     eax, ebx
        call    print_eax               ; ACF13568
        imul    eax, ebx
        call    print_eax               ; 32-bit product, low half
        movzx   eax, byte [byte_value]
        call    print_eax               ; 000000F0
        movsx   eax, word [word_value]
        call    print_eax               ; FFFF8001
        mov     eax, 12345678h
        shld    eax, ebx, 8
        call    print_eax               ; 3456789A
        bsf     eax, ebx
        call    print_eax               ; 00000004
        xor     eax, eax
        cmp     ebx, 80000000h
        seta    al
        call    print_eax               ; 00000001
        mov     ecx, 3
        xor     eax, eax
count:  add     eax, ecx
        loop    count
        test    eax, eax
        jnz     far_away                ; beyond a short jump's reach
        mov     dx, failed
        jmp     finish

        times   200 nop

far_away:
        call    print_eax               ; 00000006
        mov     dx, done
finish: mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

; Prints EAX as eight hex digits and a line break.
print_eax:
        push    eax
        mov     cx, 8
.digit: rol     eax, 4
        push    eax
        and     al, 0Fh
        add     al, '0'
        cmp     al, '9'
        jbe     .put
        add     al, 'A' - '9' - 1
.put:   mov     dl, al
        mov     ah, 02h
        int     21h
        pop     eax
        loop    .digit
        mov     dx, newline
        mov     ah, 09h
        int     21h
        pop     eax
        ret

byte_value:     db      0F0h
word_value:     dw      8001h
newline:        db      13, 10, '$'
done:           db      'DONE', 13, 10, '$'
failed:         db      'FAILED', 13, 10, '$'
