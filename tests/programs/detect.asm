; DETECT.COM: finds the processor and the coprocessor with the routines programs of the
; time used, and prints what it found, one line each:
;   cpu 8086 | 80186 | 80286 | 80386 | 80486 | Pentium
;   cpuid GenuineIntel 0435    (only where the ID flag can be changed)
;   fpu none | present
; FLAGS bits 12-15 stay set on the 8086 and 80186, which the shift count tells apart (the
; 80186 takes it modulo 32); the 286 keeps them clear in real mode; the 386 cannot set
; AC (EFLAGS bit 18); a 486 that can change ID (bit 21) has CPUID, whose family tells the
; Pentium. FNINIT and FNSTSW store a zero status word only where a coprocessor is.
bits 16
org 100h
        pushf
        pop     si                      ; FLAGS as they came, put back at the end
        mov     ax, si
        and     ax, 0FFFh
        push    ax
        popf
        pushf
        pop     ax
        and     ax, 0F000h
        cmp     ax, 0F000h
        jne     not_86
        mov     cl, 33
        mov     ax, 1
        shl     ax, cl
        mov     dx, name_8086
        test    ax, ax
        jz      have_cpu
        mov     dx, name_80186
        jmp     have_cpu
not_86:
        mov     ax, si
        or      ax, 0F000h
        push    ax
        popf
        pushf
        pop     ax
        test    ax, 0F000h
        mov     dx, name_80286
        jz      have_cpu
        mov     dx, name_80386
        mov     ebx, 40000h
        call    flips
        jz      have_cpu
        mov     dx, name_80486
        mov     ebx, 200000h
        call    flips
        jz      have_cpu
        mov     byte [has_cpuid], 1
        xor     eax, eax
        cpuid
        mov     [vendor], ebx
        mov     [vendor + 4], edx
        mov     [vendor + 8], ecx
        mov     eax, 1
        cpuid
        mov     [signature], ax
        mov     dx, name_80486
        shr     ax, 8
        and     al, 0Fh
        cmp     al, 5
        jb      have_cpu
        mov     dx, name_pentium
have_cpu:
        push    si
        popf
        push    dx
        mov     dx, cpu_is
        mov     ah, 09h
        int     21h
        pop     dx
        mov     ah, 09h
        int     21h
        cmp     byte [has_cpuid], 0
        je      coprocessor
        mov     dx, cpuid_is
        mov     ah, 09h
        int     21h
        mov     dx, vendor
        mov     ah, 09h
        int     21h
        mov     ax, [signature]
        mov     di, digits
        mov     cx, 4
hex:    rol     ax, 4
        mov     bx, ax
        and     bx, 0Fh
        mov     bl, [hex_digits + bx]
        mov     [di], bl
        inc     di
        loop    hex
        mov     dx, space
        mov     ah, 09h
        int     21h
coprocessor:
        fninit
        mov     word [status], 5A5Ah
        fnstsw  [status]
        mov     dx, fpu_none
        cmp     byte [status], 0
        jne     have_fpu
        fnstcw  [control]
        mov     ax, [control]
        and     ax, 103Fh
        cmp     ax, 3Fh
        jne     have_fpu
        mov     dx, fpu_present
have_fpu:
        mov     ah, 09h
        int     21h
        mov     ax, 4C00h
        int     21h

; ZF is set when the EFLAGS bits in EBX cannot be changed; EFLAGS are put back.
flips:
        pushfd
        pop     eax
        mov     ecx, eax
        xor     eax, ebx
        push    eax
        popfd
        pushfd
        pop     eax
        push    ecx
        popfd
        xor     eax, ecx
        test    eax, ebx
        ret

cpu_is          db      'cpu $'
name_8086       db      '8086', 13, 10, '$'
name_80186      db      '80186', 13, 10, '$'
name_80286      db      '80286', 13, 10, '$'
name_80386      db      '80386', 13, 10, '$'
name_80486      db      '80486', 13, 10, '$'
name_pentium    db      'Pentium', 13, 10, '$'
cpuid_is        db      'cpuid $'
vendor          db      '            $'
space           db      ' '
digits          db      '0000', 13, 10, '$'
fpu_none        db      'fpu none', 13, 10, '$'
fpu_present     db      'fpu present', 13, 10, '$'
hex_digits      db      '0123456789ABCDEF'
has_cpuid       db      0
signature       dw      0
status          dw      0
control         dw      0
