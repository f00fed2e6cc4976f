; MODES.COM: sets each video mode (some with a font of 8 or 14 lines, or 350 scan lines
; first) and records what INT 10h AH=0Fh and the BIOS data area say, 17 bytes a case:
; case, AL, AH, BH of 0Fh; BDA 49h, 4Ah-4Bh, 4Ch-4Dh, 84h, 85h-86h, 63h, 10h, 60h, 61h;
; EEh. Then it sets mode 3 and puts the records as raw bytes on the text screen, so a
; screen dump holds them.
bits 16
cpu 186
org 100h
        cld
        mov     di, table
        mov     si, cases
.next:  lodsw
        cmp     ax, 0FFFFh
        jne     .case
        jmp     .show
.case:
        push    si
        push    di
        mov     bx, ax            ; BL mode; BH 1: 1112h after, 2: 1201h before and 1112h, 3: 1111h
        cmp     bh, 2
        jne     .noscan
        mov     ax, 1201h
        push    bx
        mov     bl, 30h
        int     10h
        pop     bx
.noscan:
        xor     ah, ah
        mov     al, bl
        push    bx
        int     10h
        pop     bx
        cmp     bh, 1
        je      .font8
        cmp     bh, 2
        je      .font8
        cmp     bh, 3
        jne     .nofont
        mov     ax, 1111h
        jmp     .setfont
.font8: mov     ax, 1112h
.setfont:
        push    bx
        xor     bl, bl
        int     10h
        pop     bx
.nofont:
        pop     di
        mov     al, bl
        stosb
        mov     ah, 0Fh
        push    bx
        int     10h
        stosb                   ; AL: mode
        mov     al, ah
        stosb                   ; AH: columns
        mov     al, bh
        stosb                   ; BH: page
        pop     bx
        push    ds
        mov     ax, 40h
        mov     ds, ax
        mov     al, [49h]
        stosb
        mov     ax, [4Ah]
        stosw
        mov     ax, [4Ch]
        stosw
        mov     al, [84h]
        stosb
        mov     ax, [85h]
        stosw
        mov     al, [63h]
        stosb
        mov     al, [10h]
        stosb
        mov     al, [60h]
        stosb
        mov     al, [61h]
        stosb
        pop     ds
        mov     al, 0EEh
        stosb
        pop     si
        ; back to 400 lines for the next case
        mov     ax, 1202h
        mov     bl, 30h
        int     10h
        jmp     .next
.show:  mov     ax, 3
        int     10h
        push    es
        mov     ax, 0B800h
        mov     es, ax
        xor     di, di
        mov     si, table
        mov     cx, 2000
        rep movsw
        pop     es
        mov     ax, 4C00h
        int     21h
cases:  dw 0, 1, 2, 3, 4, 5, 6, 7, 0Dh, 0Eh, 0Fh, 10h, 11h, 12h, 13h
        dw 0103h, 0203h, 0303h, 0101h, 0FFFFh
table:  times 4000 db 0
