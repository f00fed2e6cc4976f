; PROBES.COM: the places where the differential test steps around Unicorn, each run
; once and printed, so that the virtual PC and DOSBox can be compared on them:
;   limit  what a word read at offset FFFF does: "INT 0D" on the 286 and later, or the
;          word read: "read 5612" where it wraps inside the segment, "read 3412" where
;          it runs on past the segment's end
;   shld   SHLD [mem],EDX,CL by 13: the doubleword and CF
;   enter  ENTER 8,1 with a 32-bit operand and SP 0: the frame pointer saved, and EBP
;   bswap  BSWAP AX (a 16-bit operand) on EAX 12345678h, or "INT 06" on the 386
; It needs a 386 or later.
bits 16
cpu 486
org 100h
        ; limit: DS:FFFF holds 12h, DS:0000 56h, and the byte after DS:FFFF 34h
        cli
        xor     ax, ax
        mov     es, ax
        mov     eax, [es:0Dh * 4]
        mov     [old_0d], eax
        mov     word [es:0Dh * 4], fault_0d
        mov     [es:0Dh * 4 + 2], cs
        mov     ax, cs
        add     ax, 1000h
        mov     ds, ax
        mov     byte [0FFFFh], 12h
        mov     byte [0], 56h
        add     ax, 1000h
        mov     es, ax
        mov     byte [es:0], 34h
        mov     ax, 0
read_at:
        mov     ax, [0FFFFh]            ; 3 bytes, which the fault's handler skips
        push    cs
        pop     ds
        mov     [word_read], ax
        xor     ax, ax
        mov     es, ax
        mov     eax, [old_0d]
        mov     [es:0Dh * 4], eax
        sti
        mov     dx, limit_is
        call    print
        mov     dx, fault_text
        cmp     byte [faulted], 0
        jne     limit_done
        mov     dx, read_text
        call    print
        mov     ax, [word_read]
        call    hex16
        mov     dx, digits4
limit_done:
        call    print
        call    newline

        ; shld
        mov     dword [value], 9ABCDEF0h
        mov     edx, 12345678h
        mov     cl, 13
        clc
        shld    [value], edx, cl
        pushf
        pop     bx
        mov     dx, shld_is
        call    print
        mov     eax, [value]
        call    hex32
        mov     dx, cf_is
        call    print
        mov     ax, bx
        and     ax, 1
        add     al, '0'
        mov     [digit1], al
        mov     dx, digit1
        call    print
        call    newline

        ; enter: a stack segment of its own, with room below it
        cli
        mov     [old_sp], sp
        mov     ax, cs
        add     ax, 3000h
        mov     ss, ax
        xor     esp, esp
        mov     ebp, 0ABCD1234h
        mov     dword [ss:0FFF8h], 0
        o32 enter 8, 1
        mov     edi, ebp
        mov     eax, [ss:0FFF8h]
        mov     bx, cs
        mov     ss, bx
        mov     sp, [old_sp]
        sti
        push    eax
        mov     dx, enter_is
        call    print
        pop     eax
        call    hex32
        mov     dx, ebp_is
        call    print
        mov     eax, edi
        call    hex32
        call    newline

        ; bswap: a 386 raises INT 6 for it
        cli
        xor     ax, ax
        mov     es, ax
        mov     eax, [es:06h * 4]
        mov     [old_06], eax
        mov     word [es:06h * 4], invalid_06
        mov     [es:06h * 4 + 2], cs
        mov     eax, 12345678h
        db      0Fh, 0C8h               ; BSWAP AX
        mov     ebx, [old_06]
        mov     [es:06h * 4], ebx
        sti
        push    eax
        mov     dx, bswap_is
        call    print
        pop     eax
        cmp     byte [invalid], 0
        jne     no_bswap
        call    hex32
        jmp     bswap_done
no_bswap:
        mov     dx, invalid_text
        call    print
bswap_done:
        call    newline
        mov     ax, 4C00h
        int     21h

; INT 0Dh: note it and go on after the 3-byte read
fault_0d:
        push    bp
        mov     bp, sp
        add     word [bp + 2], 3
        mov     byte [cs:faulted], 1
        pop     bp
        iret

; INT 6: note it and go on after the 2-byte BSWAP
invalid_06:
        push    bp
        mov     bp, sp
        add     word [bp + 2], 2
        mov     byte [cs:invalid], 1
        pop     bp
        iret

print:  mov     ah, 09h
        int     21h
        ret
newline:
        mov     dx, crlf
        jmp     print
; EAX as eight hex digits, printed
hex32:  push    eax
        shr     eax, 16
        call    hex16
        mov     dx, digits4
        call    print
        pop     eax
        call    hex16
        mov     dx, digits4
        jmp     print
; AX as four hex digits at digits4
hex16:  push    bx
        push    cx
        push    di
        mov     di, digits4
        mov     cx, 4
.next:  rol     ax, 4
        mov     bx, ax
        and     bx, 0Fh
        mov     bl, [hex_digits + bx]
        mov     [di], bl
        inc     di
        loop    .next
        pop     di
        pop     cx
        pop     bx
        ret

limit_is        db      'limit $'
fault_text      db      'INT 0D$'
read_text       db      'read $'
shld_is         db      'shld $'
cf_is           db      ' CF $'
enter_is        db      'enter $'
ebp_is          db      ' EBP $'
bswap_is        db      'bswap $'
crlf            db      13, 10, '$'
digits4         db      '0000$'
digit1          db      '0$'
hex_digits      db      '0123456789ABCDEF'
faulted         db      0
invalid         db      0
invalid_text    db      'INT 06$'
old_06          dd      0
word_read       dw      0
old_sp          dw      0
old_0d          dd      0
value           dd      0
